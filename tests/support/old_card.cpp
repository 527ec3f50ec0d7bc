#include "old_card.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace testing_support {

namespace {

// The two tables exactly as the firmware has always made them.
constexpr char kRomTable[] =
    "DROP TABLE IF EXISTS rom;"
    "CREATE TABLE rom(id INTEGER PRIMARY KEY, type TEXT, name TEXT, file_path TEXT, "
    "image_path TEXT, created_at INTEGER DEFAULT (strftime('%s', 'now')), updated_at INTEGER);"
    "CREATE UNIQUE INDEX rom_id_index ON rom(id);";
constexpr char kPlayActivityTable[] =
    "DROP TABLE IF EXISTS play_activity;"
    "CREATE TABLE play_activity(rom_id INTEGER, play_time INTEGER, "
    "created_at INTEGER DEFAULT (strftime('%s', 'now')), updated_at INTEGER);"
    "CREATE INDEX play_activity_rom_id_index ON play_activity(rom_id);";

// System folders as players name them, and files in the naming of the
// public game lists.
struct Shelf {
  const char* folder;
  const char* files[8];
};
const Shelf kShelves[] = {
    {"Game Boy Advance (GBA)",
     {"Pokemon - Emerald Version (USA, Europe).gba", "Metroid Fusion (USA).gba",
      "Mother 3 (Japan) (En) (Translated).gba", "Castlevania - Aria of Sorrow (USA).gba",
      "Advance Wars (USA) (Rev 1).gba", "Golden Sun (USA, Europe).gba",
      "Pokémon Mystery Dungeon - Red Rescue Team (USA, Australia).gba", nullptr}},
    {"Sony PlayStation (PS)",
     {"Final Fantasy VII (USA) (Disc 1).chd", "Final Fantasy VII (USA) (Disc 2).chd",
      "Castlevania - Symphony of the Night (USA).chd", "Metal Gear Solid (USA) (Disc 1).chd",
      "Tony Hawk's Pro Skater 2 (USA).chd", "Suikoden II (USA).m3u", "Crash Bandicoot (USA).chd", nullptr}},
    {"Super Nintendo Entertainment System (SFC)",
     {"Chrono Trigger (USA).sfc", "Super Mario World (USA).sfc",
      "Legend of Zelda, The - A Link to the Past (USA).sfc", "Seiken Densetsu 3 (Japan).sfc",
      "Super Metroid (Japan, USA) (En).sfc", "ドラゴンクエストV 天空の花嫁 (Japan).sfc", nullptr}},
    {"Sega Genesis (MD)",
     {"Sonic The Hedgehog 2 (World) (Rev A).md", "Streets of Rage 2 (USA).md", "Gunstar Heroes (USA).md",
      "Phantasy Star IV (USA).md", nullptr}},
    {"Game Boy (GB)",
     {"Tetris (World) (Rev 1).gb", "Pokemon - Red Version (USA, Europe) (SGB Enhanced).gb",
      "Super Mario Land 2 - 6 Golden Coins (USA, Europe) (Rev 2).gb", "Kirby's Dream Land (USA, Europe).gb",
      nullptr}},
    {"Game Boy Color (GBC)",
     {"Legend of Zelda, The - Link's Awakening DX (USA, Europe) (Rev 2) (SGB Enhanced).gbc",
      "Pokémon - Version Cristal (France).gbc", nullptr}},
    {"Nintendo Entertainment System (FC)",
     {"Super Mario Bros. 3 (USA) (Rev 1).nes", "Mega Man 2 (USA).nes", "Dr. Mario (World) (Rev 1).nes",
      "Castlevania III - Dracula's Curse (USA).nes", nullptr}},
    {"PC Engine (PCE)", {"Bomberman '93 (USA).pce", "Ys I & II (Japan).chd", nullptr}},
    {"Arcade (FBN)", {"mslugx.zip", "sfiii3.zip", nullptr}},
    {"Pico-8 (PICO)", {"Jet Pig.p8.png", "Celeste Classic.p8.png", nullptr}},
};

// What a big shelf adds to a name: other releases of the same game.
const char* const kVariants[] = {"",          " (Europe) (En,Fr,De,Es,It)", " (Japan)", " (Rev 2)",
                                 " (Beta)",   " (Proto)",                   " (Demo)",  " [Hack]",
                                 " (Virtual Console)"};

// A small deterministic generator: the same seed, the same card.
class Dice {
 public:
  explicit Dice(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int64_t upTo(int64_t bound) { return bound <= 0 ? 0 : static_cast<int64_t>(next() % bound); }

 private:
  uint32_t state_;
};

[[noreturn]] void fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "old card: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no connection");
  std::abort();
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

struct GameFile {
  std::string path;  // relative to the games root
  std::string name;  // the file name without its last extension
};

std::vector<GameFile> gameFiles(int count) {
  std::vector<const Shelf*> shelves;
  std::vector<const char*> files;
  for (const Shelf& shelf : kShelves) {
    for (const char* const* file = shelf.files; *file != nullptr; ++file) {
      shelves.push_back(&shelf);
      files.push_back(*file);
    }
  }
  std::vector<GameFile> games;
  for (int i = 0; i < count; ++i) {
    const size_t base = static_cast<size_t>(i) % files.size();
    const size_t round = static_cast<size_t>(i) / files.size();
    std::string file = files[base];
    const size_t dot = file.find('.', file.rfind(')') == std::string::npos ? 0 : file.rfind(')'));
    std::string stem = file.substr(0, dot);
    const std::string extension = file.substr(dot);
    if (round > 0) {
      stem += kVariants[round % (sizeof kVariants / sizeof kVariants[0])];
      if (round >= sizeof kVariants / sizeof kVariants[0]) stem += " (Alt " + std::to_string(round) + ")";
    }
    // The firmware names a game by its file name without the last extension.
    const std::string fileName = stem + extension;
    games.push_back({std::string(shelves[base]->folder) + "/" + fileName, fileName.substr(0, fileName.rfind('.'))});
  }
  return games;
}

void insertGames(sqlite3* db, const std::vector<GameFile>& games, bool nullFields) {
  for (size_t i = 0; i < games.size(); ++i) {
    // One game the firmware registered without a name.
    const bool noName = nullFields && i == games.size() / 2;
    char* sql = sqlite3_mprintf("INSERT INTO rom(type, name, file_path, image_path) VALUES(%Q, %Q, %Q, %Q);", "",
                                noName ? nullptr : games[i].name.c_str(), games[i].path.c_str(), "");
    exec(db, sql);
    sqlite3_free(sql);
  }
}

// The game of session `i`: the favourite's share first, then every game in turn
// with some chance.
int64_t gameOf(const OldCardShape& shape, Dice& dice, int64_t favourite) {
  if (shape.favouriteSessions > 0 && dice.upTo(shape.sessions) < shape.favouriteSessions) return favourite;
  return 1 + dice.upTo(shape.games);
}

}  // namespace

// In a child that dies before its commit: a change of every session whose
// pages spill into the file (a cache of a few pages), so the journal stays
// hot and the file half changed.
void leaveHotJournal(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) _exit(2);
    sqlite3_exec(db, "PRAGMA cache_size=2; BEGIN; UPDATE play_activity SET play_time = play_time + 1;", nullptr,
                 nullptr, nullptr);
    _exit(0);  // no commit, no close: a kill
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "old card: the killed writer failed\n");
    std::abort();
  }
}

OldCardFacts makeOldCard(const std::string& path, const OldCardShape& shape) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    fail(db, "open");
  }
  exec(db, kRomTable);
  exec(db, kPlayActivityTable);
  exec(db, "BEGIN;");
  const std::vector<GameFile> games = gameFiles(shape.games);
  insertGames(db, games, shape.nullFields);

  OldCardFacts facts;
  facts.favouriteId = 1 + static_cast<int64_t>(games.size()) / 3;
  facts.favouritePath = games[static_cast<size_t>(facts.favouriteId - 1)].path;
  const int64_t last = shape.lastStart != 0 ? shape.lastStart : static_cast<int64_t>(std::time(nullptr)) - 86400;
  const int64_t span = last - shape.firstStart;
  Dice dice(shape.seed);
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) VALUES(?1, ?2, ?3, ?4);",
                         -1, &insert, nullptr) != SQLITE_OK) {
    fail(db, "prepare");
  }
  const int everyOpen = shape.openSessions > 0 ? shape.sessions / shape.openSessions : 0;
  for (int i = 0; i < shape.sessions; ++i) {
    // Rows in the order they were played, as a card fills.
    const int64_t start = shape.firstStart + span * i / shape.sessions + dice.upTo(3600);
    const bool open = everyOpen > 0 && i % everyOpen == everyOpen / 2 && facts.openSessions < shape.openSessions;
    // Most sessions last minutes to hours; some only seconds.
    const int64_t length = dice.upTo(10) == 0 ? dice.upTo(60) : 60 + dice.upTo(7200);
    const bool noStart = shape.nullFields && i == 1;
    const bool noGame = shape.nullFields && i == 2;
    const int64_t game = gameOf(shape, dice, facts.favouriteId);
    noGame ? sqlite3_bind_null(insert, 1) : sqlite3_bind_int64(insert, 1, game);
    open ? sqlite3_bind_null(insert, 2) : sqlite3_bind_int64(insert, 2, length);
    noStart ? sqlite3_bind_null(insert, 3) : sqlite3_bind_int64(insert, 3, start);
    open ? sqlite3_bind_null(insert, 4) : sqlite3_bind_int64(insert, 4, start + length);
    if (sqlite3_step(insert) != SQLITE_DONE) fail(db, "insert");
    sqlite3_reset(insert);
    ++facts.sessions;
    if (open) {
      ++facts.openSessions;
    } else {
      facts.closedSeconds += length;
    }
  }
  sqlite3_finalize(insert);
  exec(db, "COMMIT;");
  sqlite3_close(db);
  if (shape.hotJournal) leaveHotJournal(path);
  return facts;
}

}  // namespace testing_support
