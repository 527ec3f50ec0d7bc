// Battery workload: the battery monitor's use of the battery-log library,
// round after round: open the database (the first open creates
// battery_logs.sqlite), look up a new device (registering it), record a
// battery reading with the monitor's own statement on the library's handle,
// look up a known device, close.
//
// Judged at each crash point, on the database as the library's next open
// finds it:
//   durable:     every device that a returned lookup registered and every
//                reading that a returned statement recorded is there;
//   recoverable: the file opens through the library, is sound, has its schema,
//                holds a state the workload passed through (no device twice),
//                the library's answers agree with plain SQL, and a lookup of a
//                new device works and is kept. A database whose creation had
//                not returned may be absent;
//   writable:    neither that open nor the next use makes the driver set the
//                card read-only.
//
// As "battery-handle", the same program keeps one handle open for the whole
// run, as a monitor that never closes it: readings long enough that a page
// fills every few of them, inserted one at a time on the handle, so that the
// file's reserve (the guest build's is a few pages) runs low again and again,
// and every other round an open and a lookup of a new device in another
// process. Every other time a reading leaves the reserve low, another such
// open comes right then and renews the file while the handle lives; else the
// handle's next statement renews it itself. Then one statement deletes all
// but the last round's readings (at full length more pages than a journal of
// 64 KiB holds), and a few more readings take the freed pages. An insert or
// a delete that failed changed nothing. Judged the same way; a returned
// delete must stay done.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "battery_log.h"
#include "card_paths.h"
#include "checker.h"
#include "db_checks.h"
#include "recorder.h"

namespace powercut {
namespace {

constexpr char kDatabasePath[] = SHARED_USERDATA_DIR "/battery_logs.sqlite";
constexpr char kJournalPath[] = SHARED_USERDATA_DIR "/battery_logs.sqlite-journal";
constexpr char kFreshSerial[] = "NEVER-SEEN-BEFORE";

struct BatteryCall {
  std::string op;      // open, lookup, lookup_elsewhere, record, delete, close
  std::string serial;  // for lookup and record; for delete, the highest id it deletes
  int rc = 0;          // a record or a delete that failed changed nothing
};

std::string serialOf(int number) { return "HH" + std::to_string(1000 + number * 7); }

std::vector<BatteryCall> batteryScript(int rounds) {
  std::vector<BatteryCall> calls;
  for (int round = 0; round < rounds; ++round) {
    calls.push_back({"open", ""});
    calls.push_back({"lookup", serialOf(round)});
    calls.push_back({"record", serialOf(round)});
    calls.push_back({"lookup", serialOf(round / 2)});
    calls.push_back({"close", ""});
  }
  return calls;
}

// A reading's device text long enough that four readings fill a page.
std::string longSerialOf(int number) {
  std::string serial = serialOf(number) + "-";
  serial.resize(900, 'r');
  return serial;
}

constexpr int kReadingsPerRound = 4;

std::vector<BatteryCall> handleScript(int rounds) {
  std::vector<BatteryCall> calls{{"open", ""}};
  for (int round = 0; round < rounds; ++round) {
    for (int reading = 0; reading < kReadingsPerRound; ++reading) {
      calls.push_back({"record", longSerialOf(round * kReadingsPerRound + reading)});
    }
    if (round % 2 == 1) calls.push_back({"lookup_elsewhere", serialOf(round)});
  }
  // The old readings in bulk: all but the last round's.
  calls.push_back({"delete", std::to_string((rounds - 1) * kReadingsPerRound)});
  for (int reading = 0; reading < kReadingsPerRound; ++reading) {
    calls.push_back({"record", longSerialOf(rounds * kReadingsPerRound + reading)});
  }
  calls.push_back({"close", ""});
  return calls;
}

ino_t databaseInode() {
  struct stat st {};
  return stat(kDatabasePath, &st) == 0 ? st.st_ino : 0;
}

// Another process's open, lookup and close, while this one holds its handle.
int lookUpElsewhere(const std::string& serial) {
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    sqlite3* db = open_battery_log_db();
    if (db == nullptr) _exit(1);
    get_best_session_time(db, serial.c_str());
    _exit(close_battery_log_db(db) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readingInsert(const std::string& serial, int level) {
  return "INSERT INTO bat_activity(device_serial, bat_level, duration, is_charging) VALUES('" + serial +
         "', " + std::to_string(level) + ", 60, 0);";
}

// One call of the script on the monitor's handle `db`; its result.
int runCall(const BatteryCall& call, sqlite3*& db, int& level) {
  if (call.op == "open") {
    db = open_battery_log_db();
    return db == nullptr;
  }
  if (call.op == "lookup") return get_best_session_time(db, call.serial.c_str());
  if (call.op == "lookup_elsewhere") return lookUpElsewhere(call.serial);
  if (call.op == "record") {
    return sqlite3_exec(db, readingInsert(call.serial, level--).c_str(), nullptr, nullptr, nullptr);
  }
  if (call.op == "delete") {
    return sqlite3_exec(db, ("DELETE FROM bat_activity WHERE id <= " + call.serial + ";").c_str(), nullptr,
                        nullptr, nullptr);
  }
  const int rc = close_battery_log_db(db);
  db = nullptr;
  return rc;
}

// True when the database has fewer free pages than the guest build's
// reserve, which renews at that many: asked on a reading connection of its
// own, which writes nothing and renews nothing.
bool reserveIsLow() {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(kDatabasePath, &raw, SQLITE_OPEN_READONLY, nullptr);
  std::vector<Row> rows;
  const bool read = queryRows(raw, "PRAGMA freelist_count;", rows) && !rows.empty();
  sqlite3_close(raw);
  const long minimum = BATTERY_DATABASE_RESERVE_PAGES > 0 ? BATTERY_DATABASE_RESERVE_PAGES : 256;
  return read && std::stol(rows[0][0]) < minimum;
}

int recordBattery(StepRecorder& recorder, const Options& options) {
  const int setup = recorder.begin("prep", "folders", SHARED_USERDATA_DIR);
  makeFolders(SHARED_USERDATA_DIR);
  recorder.end(setup, 0);
  sqlite3* db = nullptr;
  int level = 100;
  const int rounds = static_cast<int>(options.number("rounds", 10));
  const bool handle = options.get("workload") == "battery-handle";
  // New files at the name while the handle lives, by who made them; every
  // other time a reading leaves the reserve low, another process's open
  // comes first and renews it, else the handle's next statement does.
  int renewedByTheHandle = 0, replacedElsewhere = 0, lowReserves = 0;
  for (const BatteryCall& scripted : handle ? handleScript(rounds) : batteryScript(rounds)) {
    std::vector<BatteryCall> calls{scripted};
    for (size_t i = 0; i < calls.size(); ++i) {
      const BatteryCall call = calls[i];
      const int step = recorder.begin("call", call.op, call.serial);
      const ino_t before = databaseInode();
      const int rc = runCall(call, db, level);
      recorder.end(step, rc);
      if (before != 0 && databaseInode() != before) {
        ++(call.op == "lookup_elsewhere" ? replacedElsewhere : renewedByTheHandle);
      }
      if (handle && call.op == "record" && reserveIsLow() && lowReserves++ % 2 == 1) {
        calls.push_back({"lookup_elsewhere", serialOf(1000 + lowReserves)});
      }
    }
  }
  if (handle) {
    printf("battery-handle: the file renewed %d times by the handle's statements, %d by other opens\n",
           renewedByTheHandle, replacedElsewhere);
  }
  return 0;
}

// --- The model ---

struct Reading {
  long id;
  std::string serial;
  bool operator==(const Reading& o) const { return id == o.id && serial == o.serial; }
};

struct BatteryModel {
  std::vector<std::string> devices;  // device_specifics id i + 1
  std::vector<Reading> readings;     // by id
  bool operator==(const BatteryModel& o) const { return devices == o.devices && readings == o.readings; }
};

bool holds(const BatteryModel& model, const Reading& reading) {
  for (const Reading& r : model.readings) {
    if (r == reading) return true;
  }
  return false;
}

BatteryModel afterCall(BatteryModel model, const BatteryCall& call) {
  if (call.op == "lookup" || call.op == "lookup_elsewhere") {
    bool known = false;
    for (const std::string& device : model.devices) known = known || device == call.serial;
    if (!known) model.devices.push_back(call.serial);
  } else if (call.op == "record" && call.rc == 0) {
    // SQLite's next rowid: one past the highest, 1 in an empty table.
    model.readings.push_back({model.readings.empty() ? 1 : model.readings.back().id + 1, call.serial});
  } else if (call.op == "delete" && call.rc == 0) {
    const long highest = std::stol(call.serial);
    std::vector<Reading> kept;
    for (const Reading& r : model.readings) {
      if (r.id > highest) kept.push_back(r);
    }
    model.readings = kept;
  }
  return model;
}

bool readModel(sqlite3* db, BatteryModel& model, std::string& problem) {
  std::vector<Row> devices, readings;
  if (!queryRows(db, "SELECT id, device_serial, best_session FROM device_specifics ORDER BY id;", devices) ||
      !queryRows(db, "SELECT id, device_serial FROM bat_activity ORDER BY id;", readings)) {
    problem = std::string("cannot read the tables: ") + sqlite3_errmsg(db);
    return false;
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i][0] != std::to_string(i + 1) || devices[i][2] != "0") {
      problem = "device rows are not as registered";
      return false;
    }
    model.devices.push_back(devices[i][1]);
  }
  for (const Row& reading : readings) model.readings.push_back({std::stol(reading[0]), reading[1]});
  return true;
}

// What a returned call did that the card no longer holds: a registration or
// a reading lost (`running`, the state after the call running at the cut,
// may have deleted readings), or readings that a returned delete deleted
// back again (`deletedByReturned`).
std::string lostReturnedWork(const BatteryModel& expected, const BatteryModel& running,
                             const std::vector<Reading>& deletedByReturned, const BatteryModel& found) {
  for (size_t i = 0; i < expected.devices.size(); ++i) {
    if (i >= found.devices.size() || found.devices[i] != expected.devices[i]) {
      return "the registration of device " + expected.devices[i] + " is lost";
    }
  }
  for (const Reading& reading : expected.readings) {
    if (holds(running, reading) && !holds(found, reading)) {
      return "reading " + std::to_string(reading.id) + " is lost";
    }
  }
  for (const Reading& reading : deletedByReturned) {
    if (holds(found, reading)) {
      return "reading " + std::to_string(reading.id) + ", deleted by a returned call, is back";
    }
  }
  return "";
}

// The readings that some state up to `expected` held and `expected` does
// not: what returned deletes deleted.
std::vector<Reading> deletedBy(const std::vector<BatteryModel>& history, size_t returnedCalls) {
  std::vector<Reading> deleted;
  for (size_t i = 0; i < returnedCalls; ++i) {
    for (const Reading& reading : history[i].readings) {
      bool listed = false;
      for (const Reading& d : deleted) listed = listed || d == reading;
      if (!listed && !holds(history[returnedCalls], reading)) deleted.push_back(reading);
    }
  }
  return deleted;
}

std::string answersDisagree(sqlite3* db, const BatteryModel& found) {
  for (const std::string& serial : found.devices) {
    std::vector<Row> rows;
    queryRows(db, "SELECT best_session FROM device_specifics WHERE device_serial = '" + serial +
                      "' ORDER BY id LIMIT 1;", rows);
    if (rows.empty() || std::to_string(get_best_session_time(db, serial.c_str())) != rows[0][0]) {
      return "best session of " + serial + " disagrees with SQL";
    }
  }
  return "";
}

std::string nextUseFails() {
  sqlite3* db = open_battery_log_db();
  if (db == nullptr) return "the next open fails";
  get_best_session_time(db, kFreshSerial);
  std::vector<Row> rows;
  queryRows(db, std::string("SELECT COUNT(*) FROM device_specifics WHERE device_serial = '") + kFreshSerial + "';",
            rows);
  close_battery_log_db(db);
  if (rows.empty() || rows[0][0] != "1") return "a new device is not registered by the next lookup";
  return "";
}

Verdict checkBattery(const Timeline& timeline, const StepContext& context) {
  Verdict verdict;
  std::vector<BatteryModel> history{BatteryModel{}};
  size_t returnedCalls = 0;
  bool running = false;
  for (const Step& step : timeline.steps) {
    if (step.role != "call") continue;
    history.push_back(afterCall(history.back(), {step.op, step.arg, step.rc}));
    returnedCalls += step.returnedBefore(context.crashPoint);
    running = running || step.runningAt(context.crashPoint);
  }
  const BatteryModel& expected = history[returnedCalls];
  const size_t highest = returnedCalls + (running ? 1 : 0);

  verdict.detail = std::string("db ") + describeFile(kDatabasePath) +
                   (fileExists(kJournalPath) ? ", journal " + describeFile(kJournalPath) : "");
  if (!fileExists(kDatabasePath) && returnedCalls == 0) {
    verdict.detail += "; absent while being created";
  } else {
    sqlite3* db = open_battery_log_db();
    const std::string integrity = db == nullptr ? "does not open" : integrityOf(db);
    BatteryModel found;
    std::string problem;
    bool unreadable = true;
    if (integrity != "ok") {
      problem = "integrity_check: " + integrity;
    } else if (!hasTables(db, {"bat_activity", "device_specifics", "bat_activity_device_SN_index",
                               "device_specifics_index"})) {
      problem = "schema missing";
    } else if (readModel(db, found, problem)) {
      unreadable = false;
      const std::string lost =
          lostReturnedWork(expected, history[highest], deletedBy(history, returnedCalls), found);
      verdict.undoneAfterReturn = !lost.empty();
      if (!lost.empty()) verdict.detail += "; " + lost;
      bool passedThrough = false;
      for (size_t i = 0; i <= highest; ++i) passedThrough = passedThrough || history[i] == found;
      problem = passedThrough ? answersDisagree(db, found)
                              : "holds a state the workload never passed through (" +
                                    std::to_string(found.devices.size()) + " devices, " +
                                    std::to_string(found.readings.size()) + " readings)";
    }
    close_battery_log_db(db);
    addDatabaseProblem(verdict, problem, unreadable && returnedCalls > 0);
  }
  noteReadOnly(verdict, "the library's open and reads");
  addNextUseFailure(verdict, nextUseFails());
  noteReadOnly(verdict, "the next open and lookup");
  return verdict;
}

}  // namespace
}  // namespace powercut

int main(int argc, char** argv) {
  return powercut::workloadMain(argc, argv, "battery", powercut::recordBattery, powercut::checkBattery);
}
