// The lines the library prints on standard output when the database fails
// it, handed to the core by every exported function that opens or prepares.
#pragma once

#include "database.h"

namespace playactivity {

extern const FailureReport kLibraryLines;

}  // namespace playactivity
