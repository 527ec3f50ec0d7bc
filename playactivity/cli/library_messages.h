// The library prints its failure reports ("DB is not open", a statement that
// does not compile, "Error: no active rom") on standard output, where they
// would mix with the answer that a script reads. While a LibraryMessages
// lives, standard output goes to a memory file instead; finish() (or the
// process's exit, for the library calls that end the process) writes what was
// caught to standard error, ended with a line end when the library's last
// message has none ("DB is not open" has none).
#pragma once

namespace playactivity_cli {

// Runs after the caught messages were passed on, when there were any.
using AfterMessages = void (*)();
// Runs first, when there were any: true when it told the failure in a line
// of its own that takes the messages' place (they are then dropped).
using InsteadOfMessages = bool (*)();

class LibraryMessages {
 public:
  // `afterMessages` (may be null) also runs when the library ends the
  // process, so that the program can add a line of its own there too.
  explicit LibraryMessages(AfterMessages afterMessages = nullptr, InsteadOfMessages insteadOfMessages = nullptr);
  ~LibraryMessages();
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // Gives standard output back. True when the library printed anything, which
  // it does only when something failed.
  bool finish();
  // After finish(): the messages were dropped for the program's own line.
  bool toldInstead() const;
};

}  // namespace playactivity_cli
