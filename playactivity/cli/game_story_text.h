// `playactivity game PATH|TITLE`: one title's story (the core's
// game_story.h), for people or as one JSON document.
#pragma once

#include "command_line.h"

namespace playactivity_cli {

// Writes the story of the title that invocation.path names on standard
// output; an unknown or ambiguous title is a failure with its reason on
// standard error. Returns the exit status.
int runGameStory(const Invocation& invocation);

}  // namespace playactivity_cli
