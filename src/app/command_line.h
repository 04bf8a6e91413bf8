// Turning the command line into RunOptions: the quiet switch, the one option
// argument and the names.
#pragma once

#include "app/run.h"

namespace dunar {

// True when the first argument is the quiet switch: exactly "-" and "Q" as
// its first two characters.
bool isQuietSwitch(const char* arg);

// Parses the option argument (upper-cased in place). -L, an unknown letter, G
// without a password, or an argument that does not fit its area end the run
// with the usage texts and status 1.
void parseOptionArgument(Run& run, char* arg);

// Sorts the remaining arguments into the target directory and the patterns.
void classifyNames(Run& run, int argc, char** args);

// Replaces every backslash by "/", in place.
void toForwardSlashes(char* text);

// Prints the letter's text and the usage tail, then ends the run with status 1.
[[noreturn]] void usageExit(Run& run, bool lOption);

}  // namespace dunar
