// Replacing a file through a temporary file of the running boot's, and
// creating a database that way: what earlier boots left is never touched and
// stays bounded, what this boot left is cleared, and a database that appears
// while a creator builds its schema is never replaced. A name given by a
// person is followed to the regular file it means, and nothing else is
// replaced.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "card_paths.h"
#include "database_file.h"
#include "process.h"
#include "replacement_file.h"
#include "scratch.h"
#include "sqlite_owners.h"
#include "write_all.h"

namespace fw {
void PrintTo(NameLeadsTo leadsTo, std::ostream* out) {
  *out << (leadsTo == NameLeadsTo::RegularFile ? "RegularFile"
           : leadsTo == NameLeadsTo::OtherFile ? "OtherFile"
                                              : "Error");
}
}  // namespace fw

namespace {

namespace ts = testing_support;

const std::string kFolder = CARD_ROOT "/replace";
const std::string kTarget = kFolder + "/settings.txt";
const std::string kTemporaryBase = kFolder + "/.settings.txt.tmp";

std::string ownBoot() {
  char tag[9];
  EXPECT_TRUE(fw::bootTag(tag));
  return tag;
}

// A boot tag that is not the running boot's.
std::string otherBoot(int n) {
  char tag[9];
  snprintf(tag, sizeof tag, "%08x", 0x0badf000u + static_cast<unsigned>(n));
  return tag == ownBoot() ? "ffffffff" : tag;
}

std::string temporaryOf(const std::string& boot) { return kFolder + "/.settings.txt." + boot + ".tmp"; }

struct Identity {
  ino_t inode;
  timespec modified;
  bool operator==(const Identity& o) const {
    return inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

Identity identityOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim};
}

bool replaceWith(const std::string& bytes) {
  fw::ReplacementFile file = fw::ReplacementFile::lockFolder(kTarget.c_str(), kTemporaryBase.c_str(), 0644);
  if (!file.valid()) return false;
  return write(file.fd(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
         file.commit();
}

class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ts::resetCard();
    ts::makeDirs(kFolder);
    ts::writeFile(kTarget, "old\n");
  }
};

TEST(BootTag, IsTheKernelsBootIdShortened) {
  std::string id;
  ASSERT_TRUE(ts::readFile("/proc/sys/kernel/random/boot_id", &id));
  EXPECT_EQ(ownBoot(), id.substr(0, 8));
}

TEST(TemporaryNames, AreTheStemWithABootTagAndTheirSideFiles) {
  const struct {
    const char* name;
    bool temporary;
    const char* boot;
  } cases[] = {
      {".settings.txt.0123abcd.tmp", true, "0123abcd"},
      {".settings.txt.0123abcd.tmp-journal", true, "0123abcd"},
      {".settings.txt.tmp", true, ""},  // the one name of earlier versions
      {"settings.txt", false, ""},
      {".settings.txt.0123abc.tmp", false, ""},    // a tag is 8 hex digits
      {".settings.txt.0123ABCD.tmp", false, ""},   // lower case, as the kernel writes it
      {".settings.txt.0123abcd.tmpx", false, ""},
      {".settings.txt.0123abcd", false, ""},
      {".settings.txtx.0123abcd.tmp", false, ""},
      {".other.txt.0123abcd.tmp", false, ""},
  };
  for (const auto& c : cases) {
    char boot[9];
    EXPECT_EQ(fw::isTemporaryOf(c.name, ".settings.txt.tmp", boot), c.temporary) << c.name;
    if (c.temporary) {
      EXPECT_STREQ(boot, c.boot) << c.name;
    }
  }
}

TEST_F(ReplacementFileTest, ReplacesTheFileAndLeavesNothingBeside) {
  ASSERT_TRUE(replaceWith("new\n"));
  EXPECT_EQ(ts::readFileOrDie(kTarget), "new\n");
  EXPECT_EQ(ts::folderEntries(kFolder), std::set<std::string>{"settings.txt"});
}

// A kill leaves this boot's temporary file: this kernel has known it whole
// all along, so the next writer removes it and writes afresh.
TEST_F(ReplacementFileTest, ALeftoverOfThisBootIsStartedAfresh) {
  ts::writeFile(temporaryOf(ownBoot()), "half of an earlier attempt");
  ASSERT_TRUE(replaceWith("new\n"));
  EXPECT_EQ(ts::readFileOrDie(kTarget), "new\n");
  EXPECT_EQ(ts::folderEntries(kFolder), std::set<std::string>{"settings.txt"});
}

// What an earlier boot left may name clusters the card never allocated:
// it is never opened, truncated, removed or renamed over.
TEST_F(ReplacementFileTest, LeftoversOfEarlierBootsAreNeverTouched) {
  const std::string leftovers[] = {temporaryOf(otherBoot(1)), temporaryOf(otherBoot(1)) + "-journal",
                                   kTemporaryBase};
  for (const std::string& path : leftovers) ts::writeFile(path, "left by a cut: " + path);
  Identity before[3];
  for (int i = 0; i < 3; ++i) before[i] = identityOf(leftovers[i]);

  ASSERT_TRUE(replaceWith("new\n"));
  EXPECT_EQ(ts::readFileOrDie(kTarget), "new\n");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ts::readFileOrDie(leftovers[i]), "left by a cut: " + leftovers[i]);
    EXPECT_TRUE(identityOf(leftovers[i]) == before[i]) << leftovers[i];
  }
  EXPECT_EQ(ts::folderEntries(kFolder).size(), 4u);
}

// However many boots a cut left a temporary file in (one a year, over
// years), the next writer still replaces the file, and leaves them as they are.
TEST_F(ReplacementFileTest, LeftoversOfManyEarlierBootsNeverBlockAWrite) {
  for (const int boots : {1, 4, 5, 24}) {
    SetUp();
    for (int boot = 1; boot <= boots; ++boot) {
      ts::writeFile(temporaryOf(otherBoot(boot)), "x");
      ts::writeFile(temporaryOf(otherBoot(boot)) + "-journal", "y");
    }
    const std::set<std::string> leftovers = ts::folderEntries(kFolder);
    ASSERT_TRUE(replaceWith("new\n")) << boots << " boots";
    EXPECT_EQ(ts::readFileOrDie(kTarget), "new\n");
    EXPECT_EQ(ts::folderEntries(kFolder), leftovers) << boots << " boots";
  }
}

TEST_F(ReplacementFileTest, AnUncommittedReplacementRemovesOnlyItsOwnTemporaryFile) {
  ts::writeFile(temporaryOf(otherBoot(1)), "x");
  {
    fw::ReplacementFile file = fw::ReplacementFile::lockFolder(kTarget.c_str(), kTemporaryBase.c_str(), 0644);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(file.temporaryPath(), temporaryOf(ownBoot()));
    EXPECT_TRUE(ts::pathExists(file.temporaryPath()));
  }
  EXPECT_EQ(ts::readFileOrDie(kTarget), "old\n");
  EXPECT_EQ(ts::folderEntries(kFolder),
            (std::set<std::string>{"settings.txt", ".settings.txt." + otherBoot(1) + ".tmp"}));
}

// Another program makes the file while a creator holds its turn: the
// creator's rename must not replace it.
TEST_F(ReplacementFileTest, CommitUnlessExistsNeverReplacesAFileThatAppeared) {
  ts::removeAll(kTarget);
  const std::string lock = kFolder + "/.settings.txt.lock";
  {
    fw::ReplacementFile file =
        fw::ReplacementFile::lockSeparately(kTarget.c_str(), kTemporaryBase.c_str(), lock.c_str());
    ASSERT_TRUE(file.valid());
    ts::writeFile(file.temporaryPath(), "the creator's\n");
    ts::writeFile(kTarget, "made meanwhile\n");
    EXPECT_EQ(file.commitUnlessExists(), fw::ReplacementFile::Outcome::TargetExists);
  }
  EXPECT_EQ(ts::readFileOrDie(kTarget), "made meanwhile\n");
  EXPECT_EQ(ts::folderEntries(kFolder), std::set<std::string>{"settings.txt"});

  ts::removeAll(kTarget);
  fw::ReplacementFile next = fw::ReplacementFile::lockSeparately(kTarget.c_str(), kTemporaryBase.c_str(), lock.c_str());
  ASSERT_TRUE(next.valid());
  ts::writeFile(next.temporaryPath(), "the creator's\n");
  EXPECT_EQ(next.commitUnlessExists(), fw::ReplacementFile::Outcome::Committed);
  EXPECT_EQ(ts::readFileOrDie(kTarget), "the creator's\n");
}

// --- The regular file that a name leads to ---

const std::string kPage = kFolder + "/page.html";
const std::string kElsewhere = CARD_ROOT "/elsewhere";

// The kind of file at `path` (S_IFMT bits, links not followed), 0 for none.
mode_t kindAt(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

void makeLink(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

// Temporary files in the folders that the cases use.
std::set<std::string> temporaryFilesLeft() {
  std::set<std::string> left;
  for (const std::string& folder : {kFolder, kElsewhere, std::string("/dev")}) {
    for (const std::string& name : ts::folderEntries(folder)) {
      if (name.find(".tmp") != std::string::npos) left.insert(folder + "/" + name);
    }
  }
  return left;
}

TEST_F(ReplacementFileTest, ANameIsFollowedToTheRegularFileItMeansAndNothingElseIsReplaced) {
  using Leads = fw::NameLeadsTo;
  const std::string real = kElsewhere + "/real.html";
  const struct {
    const char* what;
    bool linksOrPipes;    // exFAT has neither
    void (*make)();       // what lies at the name (and beyond it)
    std::string name;     // the name given
    Leads leadsTo;
    std::string written;  // the file that takes the new contents
    int error;            // errno for Leads::Error
  } cases[] = {
      {"a regular file", false, [] { ts::writeFile(kPage, "old\n"); }, kPage, Leads::RegularFile, kPage, 0},
      {"nothing yet", false, [] {}, kPage, Leads::RegularFile, kPage, 0},
      {"a link to a file in another folder", true,
       [] {
         ts::writeFile(kElsewhere + "/real.html", "old\n");
         makeLink("../elsewhere/real.html", kPage);
       },
       kPage, Leads::RegularFile, real, 0},
      {"a chain of links, relative then absolute", true,
       [] {
         ts::writeFile(kElsewhere + "/real.html", "old\n");
         makeLink("next.html", kPage);
         makeLink(kElsewhere + "/real.html", kFolder + "/next.html");
       },
       kPage, Leads::RegularFile, real, 0},
      {"a dangling link into an existing folder", true, [] { makeLink("../elsewhere/real.html", kPage); },
       kPage, Leads::RegularFile, real, 0},
      {"links that go round", true,
       [] {
         makeLink("other.html", kPage);
         makeLink("page.html", kFolder + "/other.html");
       },
       kPage, Leads::Error, "", ELOOP},
      {"a FIFO", true, [] { ASSERT_EQ(mkfifo(kPage.c_str(), 0644), 0); }, kPage, Leads::OtherFile, "", 0},
      {"a folder", false, [] { ts::makeDirs(kPage); }, kPage, Leads::OtherFile, "", 0},
      {"a character device", false, [] {}, "/dev/full", Leads::OtherFile, "", 0},
      {"a link to a character device", true, [] { makeLink("/dev/full", kPage); }, kPage, Leads::OtherFile,
       "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.linksOrPipes && ts::cardIsExfat()) continue;
    ts::resetCard();
    ts::makeDirs(kFolder);
    ts::makeDirs(kElsewhere);
    c.make();
    const mode_t kindBefore = kindAt(c.name);

    {
      fw::NameLeadsTo leadsTo;
      errno = 0;
      fw::ReplacementFile file = fw::ReplacementFile::lockRegularFile(c.name.c_str(), 0644, leadsTo);
      const int error = errno;
      ASSERT_EQ(leadsTo, c.leadsTo);
      if (c.leadsTo == Leads::Error) {
        EXPECT_EQ(error, c.error);
      }
      // Only what is meant to be replaced ever is: never /dev/full.
      if (c.leadsTo == Leads::RegularFile) {
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(fw::writeAll(file.fd(), "new\n"));
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(ts::readFileOrDie(c.written), "new\n");
      } else {
        EXPECT_FALSE(file.valid());
      }
    }
    if (kindBefore != 0) {
      EXPECT_EQ(kindAt(c.name), kindBefore) << "what lies at the name keeps its kind";
    }
    EXPECT_EQ(temporaryFilesLeft(), std::set<std::string>{});
  }
}

// --- A database's creation ---

const std::string kDatabase = kFolder + "/made.sqlite";
const std::string kDatabaseTemporary = kFolder + "/.made.sqlite.tmp";
const std::string kDatabaseLock = kFolder + "/.made.sqlite.lock";

// A schema whose first batch takes its time (a second or more), so another
// program can make the database meanwhile.
const char* const kSlowSchema[] = {
    "CREATE TABLE slow AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
    "WHERE i < 3000000) SELECT SUM(i) AS total FROM n;",
    "CREATE TABLE creator(x);",
};

fw::DatabaseFile slowDatabase() {
  return {kFolder.c_str(), 0755, kDatabase.c_str(), kDatabaseTemporary.c_str(),
          kDatabaseLock.c_str(), kSlowSchema, 2};
}

int countRows(const std::string& path, const std::string& sql) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  fw::Connection db(raw);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return -1;
  const int count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  return count;
}

bool waitFor(const std::string& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ts::pathExists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(ReplacementFileTest, ADatabaseThatAppearsWhileACreatorBuildsItsSchemaKeepsItsRows) {
  const std::string creatorsTemporary = kFolder + "/.made.sqlite." + ownBoot() + ".tmp";
  const pid_t creator = ts::startChild([] {
    sqlite3* db = fw::openDatabase(slowDatabase(), nullptr);
    const bool opened = db != nullptr;
    sqlite3_close(db);
    return opened ? 0 : 1;
  });
  ASSERT_TRUE(waitFor(creatorsTemporary));
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(kDatabase.c_str(), &raw), SQLITE_OK);
    fw::Connection other(raw);
    ASSERT_EQ(sqlite3_exec(other.get(), "CREATE TABLE mine(x); INSERT INTO mine VALUES(1), (2);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  ASSERT_TRUE(ts::pathExists(creatorsTemporary)) << "the schema was built before the other database appeared";
  EXPECT_EQ(ts::reap(creator).exitStatus, 0) << "the creator opens the database that is there";

  EXPECT_EQ(countRows(kDatabase, "SELECT COUNT(*) FROM mine"), 2);
  EXPECT_EQ(countRows(kDatabase, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'creator'"), 0);
  // The other program's database had no journal: the open gave it a whole one.
  EXPECT_EQ(ts::folderEntries(kFolder),
            (std::set<std::string>{"settings.txt", "made.sqlite", "made.sqlite-journal"}));
}

// The creation of a database leaves the database and its journal, grown to
// its room, and nothing else; a journal of an earlier boot's creation is
// left alone.
TEST_F(ReplacementFileTest, ACreatedDatabaseGetsItsJournalAndEarlierBootsLeftoversStay) {
  const char* const schema[] = {"CREATE TABLE t(x);"};
  const fw::DatabaseFile file = {kFolder.c_str(), 0755, kDatabase.c_str(), kDatabaseTemporary.c_str(),
                                 kDatabaseLock.c_str(), schema, 1};
  const std::string earlier = kFolder + "/.made.sqlite." + otherBoot(1) + ".tmp-journal";
  ts::writeFile(earlier, "a journal a cut left");
  sqlite3* db = fw::openDatabase(file, nullptr);
  ASSERT_NE(db, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(ts::folderEntries(kFolder),
            (std::set<std::string>{"settings.txt", "made.sqlite", "made.sqlite-journal",
                                   ".made.sqlite." + otherBoot(1) + ".tmp-journal"}));
  struct stat st {};
  ASSERT_EQ(stat((kDatabase + "-journal").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 64 * 1024);
  EXPECT_EQ(ts::readFileOrDie(earlier), "a journal a cut left");
}

// A cut in the first creation's rename can leave the database's name on an
// empty file (its entry written before its clusters were named) and the
// creator's lock file beside it. That is no database: the next open makes it
// afresh over it, whatever empty journal lies beside it. An empty file that
// no creator left (no lock file) is opened as it is, without tables, and a
// file with bytes in it is never replaced.
TEST_F(ReplacementFileTest, AnEmptyFileACutCreatorLeftIsMadeAfresh) {
  const char* const schema[] = {"CREATE TABLE t(x);"};
  const fw::DatabaseFile file = {kFolder.c_str(), 0755, kDatabase.c_str(), kDatabaseTemporary.c_str(),
                                 kDatabaseLock.c_str(), schema, 1};
  ts::writeFile(kDatabase, "");
  {
    sqlite3* plain = fw::openDatabase(file, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(sqlite3_exec(plain, "INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(plain);
  }
  ts::writeFile(kDatabaseLock, "");
  ts::writeFile(kDatabase + "-journal", "");
  sqlite3* db = fw::openDatabase(file, nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(countRows(kDatabase, "SELECT COUNT(*) FROM t"), 1);
  struct stat st {};
  ASSERT_EQ(stat((kDatabase + "-journal").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 64 * 1024);
  EXPECT_EQ(ts::folderEntries(kFolder), (std::set<std::string>{"settings.txt", "made.sqlite", "made.sqlite-journal"}));

  // Made again: the rows stay.
  db = fw::openDatabase(file, nullptr);
  ASSERT_NE(db, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(countRows(kDatabase, "SELECT COUNT(*) FROM t"), 1);
}

}  // namespace
