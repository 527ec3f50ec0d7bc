// quoril: prints the user settings as JSON, the whole record or one key.
#include <stdio.h>
#include <string.h>

#include "json_output.h"
#include "settings.h"

namespace {

constexpr char kUsage[] = "usage: quoril <key>";

bool isHelp(const char* arg) { return strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0; }

// Whatever stdio still holds must reach standard output: a full card or a
// closed pipe fails the program rather than leaving a cut answer that looks
// whole. quoril writes nothing but standard output, so the status alone says
// so.
int finishOutput(int status) { return fflush(stdout) != 0 || ferror(stdout) ? 1 : status; }

}  // namespace

int main(int argc, char** argv) {
  CFG_init();

  quoril::TextBuffer out;
  if (argc >= 2) {
    if (isHelp(argv[1])) {
      puts(kUsage);
      return finishOutput(0);
    }
    if (argc > 2) {
      printf("Error: Invalid argument '%s'\n", argv[1]);
      puts(kUsage);
      return finishOutput(1);
    }
    quoril::appendJsonAnswer(settings, argv[1], out);
  } else {
    quoril::appendJsonDocument(settings, out);
  }
  const std::string_view text = out.view();
  fwrite(text.data(), 1, text.size(), stdout);
  return finishOutput(0);
}
