// Settings workload: the menu writes a settings file whose lines change from
// round to round (not in canonical form), then quoril runs as the firmware
// runs it and rewrites the file in canonical form.
//
// Judged at each crash point:
//   - whole: while quoril runs, a direct reader finds the file as the menu
//     left it (old) or as quoril made it (new);
//   - durable: once quoril has returned, the file is the new one;
//   - recoverable: quoril's next start on that card answers the settings of
//     the round (never the defaults, even where the settings file itself
//     were lost and only a temporary file held them) and leaves a whole old
//     or new file;
//   - writable: neither the direct read nor quoril's next start makes the
//     driver set the card read-only.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "card_paths.h"
#include "checker.h"
#include "recorder.h"

namespace powercut {
namespace {

constexpr char kFolder[] = SHARED_USERDATA_DIR;
constexpr char kSettingsPath[] = SHARED_USERDATA_DIR "/kavusettings.txt";
constexpr char kTemporaryPrefix[] = ".kavusettings.txt.";
constexpr char kQuoril[] = "/usr/bin/quoril";
// Where the planted in-place writer lets quoril write before copying.
constexpr char kScratchFolder[] = "/tmp/settings-writer";

// The menu's file of one round: a line that is no setting (so quoril always
// rewrites), and values and a line length that change, so the file's size
// and cluster chain change too.
std::string menuSettingsText(int round) {
  std::string text = "# menu, round " + std::to_string(round) + "\n";
  text += "radius=" + std::to_string(round % 25) + "\n";
  text += "showclock=" + std::to_string(round % 2) + "\n";
  text += "palette=Theme " + std::to_string(round) + "\n";
  text += "fn1action=" + std::string(static_cast<size_t>((round * 37) % 240), 'a' + round % 26) + "\n";
  text += "screentimeout=" + std::to_string(30 + round) + "\n";
  return text;
}

testing_support::EnvChanges settingsFolderEnv(const char* folder) {
  return {{"SHARED_USERDATA_PATH", std::string(folder)}};
}

// One quoril run as the firmware runs it: its JSON, and the file it left.
int runQuoril(const std::string& writer, std::string& json, std::string& written) {
  if (writer == "inplace") {
    // Planted fault: the same bytes, written over the old file in place.
    makeFolders(kScratchFolder);
    const testing_support::ProcessResult run = runWithMergedOutput(kQuoril, settingsFolderEnv(kScratchFolder));
    json = run.out;
    std::string bytes;
    testing_support::readFile(std::string(kScratchFolder) + "/kavusettings.txt", &bytes);
    if (!writeFileInPlace(kSettingsPath, bytes)) return 1;
    written = bytes;
    return shellStatus(run);
  }
  const testing_support::ProcessResult run = runWithMergedOutput(kQuoril, settingsFolderEnv(kFolder));
  json = run.out;
  testing_support::readFile(kSettingsPath, &written);
  return shellStatus(run);
}

int recordSettings(StepRecorder& recorder, const Options& options) {
  const int rounds = static_cast<int>(options.number("rounds", 20));
  const std::string writer = options.get("writer", "quoril");
  const int setup = recorder.begin("prep", "folders", kFolder);
  makeFolders(kFolder);
  recorder.end(setup, 0);
  for (int round = 0; round < rounds; ++round) {
    const std::string old = menuSettingsText(round);
    const int prep = recorder.begin("prep", "menu-writes", std::to_string(round));
    writeFileInPlace(kSettingsPath, old);
    syncFolder(kFolder);
    recorder.end(prep, 0, {{"text", old}});

    const int call = recorder.begin("call", "quoril", std::to_string(round), {{"old", old}});
    std::string json, written;
    const int status = runQuoril(writer, json, written);
    recorder.end(call, status, {{"new", written}, {"json", json}});
    if (status != 0) fprintf(stderr, "quoril ended with status %d in round %d\n", status, round);
  }
  return 0;
}

// quoril's answer without its "[CFG] ..." message lines.
std::string jsonDocumentOf(const std::string& output) {
  const size_t start = output.find('{');
  return start == std::string::npos ? "" : output.substr(start);
}

// Runs quoril on the card as its next start would, and tells whether it
// answered the round's settings and left a whole file of the round (old or
// new).
bool quorilRestores(const Step& call, bool running, std::string& detail) {
  const testing_support::ProcessResult run = runWithMergedOutput(kQuoril, settingsFolderEnv(kFolder));
  std::string after;
  const bool readable = testing_support::readFile(kSettingsPath, &after);
  const bool fileWhole = readable && (after == call.fields.at("new") ||
                                      (running && after == call.fields.at("old")));
  // quoril's messages may differ (a card turned read-only cannot be
  // written); the settings it answers may not.
  const bool answersRestored = jsonDocumentOf(run.out) == jsonDocumentOf(call.fields.at("json"));
  if (!answersRestored) {
    detail += run.out.find("loading defaults") != std::string::npos
                  ? "; quoril answers the defaults"
                  : "; quoril answers other settings";
  } else if (!fileWhole) {
    detail += "; quoril leaves the file neither old nor new";
  }
  return fileWhole && answersRestored;
}

std::string describeFile(bool present, const std::string& bytes, const Step& call) {
  if (!present) return "settings file unreadable or missing";
  if (bytes.empty()) return "settings file empty";
  if (call.fields.count("old") && bytes == call.fields.at("old")) return "settings file old";
  if (bytes == call.fields.at("new")) return "settings file new";
  return "settings file damaged (" + std::to_string(bytes.size()) + " bytes)";
}

// The temporary files beside the settings file, by their entries only:
// reading one that a cut left half made can make the driver set the card
// read-only, which quoril's next start (run after) would then meet through
// no doing of its own.
std::string describeTemporaryFiles() {
  DIR* folder = opendir(kFolder);
  if (folder == nullptr) return "";
  std::string found;
  while (const dirent* entry = readdir(folder)) {
    if (strncmp(entry->d_name, kTemporaryPrefix, strlen(kTemporaryPrefix)) != 0) continue;
    struct stat st;
    const std::string path = std::string(kFolder) + "/" + entry->d_name;
    if (stat(path.c_str(), &st) == 0) {
      found += std::string(found.empty() ? "" : ", ") + entry->d_name + " of " + std::to_string(st.st_size) + " bytes";
    }
  }
  closedir(folder);
  return found.empty() ? "" : "; temporary files: " + found;
}

Verdict checkSettings(const Timeline&, const StepContext& context) {
  Verdict verdict;
  const bool running = context.running != nullptr;
  const Step& call = running ? *context.running : *context.lastReturned;
  std::string bytes;
  const bool present = testing_support::readFile(kSettingsPath, &bytes);
  const bool isNew = present && bytes == call.fields.at("new");
  const bool isOld = present && running && bytes == call.fields.at("old");
  verdict.directReaderWhole = isNew || isOld;
  verdict.detail = describeFile(present, bytes, call);
  noteReadOnly(verdict, "the direct read of kavusettings.txt");
  verdict.detail += describeTemporaryFiles();
  if (!running) verdict.undoneAfterReturn = !isNew;
  verdict.lostForGood = !quorilRestores(call, running, verdict.detail);
  noteReadOnly(verdict, "quoril's next start");
  return verdict;
}

}  // namespace
}  // namespace powercut

int main(int argc, char** argv) {
  return powercut::workloadMain(argc, argv, "settings", powercut::recordSettings, powercut::checkSettings);
}
