// The card's files that the programs and the libraries write, told apart by
// name: which of them fsck's findings are about, and which of them a state
// must keep whole.
#pragma once

#include <string>

namespace powercut {

// True when `text` names one of the card's files that the programs and the
// libraries write (their temporary files, journals, locks and copies
// included).
bool namesProjectFile(const std::string& text);

// What kind of the card's files `path` is: settings_file, settings_temporary,
// database, database_journal, creation_temporary, creation_journal,
// creation_lock, database_copy (a file beside a database under a name of its
// own, visible: a copy kept or one being made), or other.
std::string fileKindOf(const std::string& path);

// True for the files that every later run opens by their names: the settings
// file, a database and a database's journal. Their directory entry and their
// cluster chain must agree in every state; a temporary file of a write under
// way may disagree, since nothing opens it again.
bool mustKeepItsChain(const std::string& kind);

// True for a line of fsck's output that every cut card shows and nothing
// needs: the checkers' banners and summaries, their code page notes, and the
// marks of a volume that was mounted when the power went (the dirty flag,
// which the boot sector's backup lacks, and a stale free-cluster hint).
bool isFsckChatter(const std::string& line);

}  // namespace powercut
