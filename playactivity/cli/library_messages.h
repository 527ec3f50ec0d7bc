// The library prints its failure reports ("DB is not open", a statement that
// does not compile, "Error: no active rom") on standard output, where they
// would mix with the answer that a script reads. While a LibraryMessages
// lives, standard output goes to a memory file instead; finish() (or the
// process's exit, for the library calls that end the process) writes what was
// caught to standard error.
#pragma once

namespace playactivity_cli {

class LibraryMessages {
 public:
  LibraryMessages();
  ~LibraryMessages();
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // Gives standard output back. True when the library printed anything, which
  // it does only when something failed.
  bool finish();
};

}  // namespace playactivity_cli
