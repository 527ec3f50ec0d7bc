// The card's files by name: which kind fsck's findings are about, and which
// of them must keep their cluster chain in every state.
#include <gtest/gtest.h>

#include <string>

#include "card_files.h"

namespace powercut {
namespace {

// One row: a path from the card's root, the kind fileKindOf must give it, and whether that kind
// must keep its chain.
struct FileCase {
  const char* path;
  const char* kind;
  bool keepsItsChain;
};

TEST(CardFiles, EachFileHasItsKindAndOnlyTheNamedFilesMustKeepTheirChain) {
  // The rows include near misses. Letter case does not matter, so "Game_Logs.SQLite" is still a
  // database. The ending does: "game_logs.sqlite-journal" must keep its chain, but
  // "game_logs.sqlite.damaged-journal" counts as a copy and need not.
  const FileCase cases[] = {
      {"/kavusettings.txt", "settings_file", true},
      {"/KAVUSETTINGS.TXT", "settings_file", true},
      {"/.kavusettings.txt.3f2a.tmp", "settings_temporary", false},
      {"/.userdata/shared/game_logs.sqlite", "database", true},
      {"/.userdata/shared/battery_logs.sqlite", "database", true},
      {"/.userdata/shared/Game_Logs.SQLite", "database", true},
      {"/.userdata/shared/game_logs.sqlite-journal", "database_journal", true},
      {"/.userdata/shared/battery_logs.sqlite-journal", "database_journal", true},
      {"/.userdata/shared/.game_logs.sqlite.3f2a.tmp", "creation_temporary", false},
      {"/.userdata/shared/.game_logs.sqlite.3f2a.tmp-journal", "creation_journal", false},
      {"/.userdata/shared/.game_logs.sqlite.lock", "creation_lock", false},
      {"/.userdata/shared/game_logs.sqlite.damaged", "database_copy", false},
      {"/.userdata/shared/game_logs.sqlite.grow.tmp", "database_copy", false},
      {"/.userdata/shared/game_logs.sqlite.damaged-journal", "database_copy", false},
      {"/Roms/Game Boy (GB)/Game 1.gb", "other", false},
      {"/Other card/game_logs_a.sqlite", "other", false},
  };
  for (const FileCase& c : cases) {
    // Adds the path to a failure message, which would otherwise not say which row failed.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileKindOf(c.path), c.kind);
    // The chain rule is asked of the kind, not the path, so a wrong kind can fail both checks.
    EXPECT_EQ(mustKeepItsChain(fileKindOf(c.path)), c.keepsItsChain);
  }
}

}  // namespace
}  // namespace powercut
