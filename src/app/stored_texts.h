// The program's four long fixed texts. They are kept scrambled in the
// program and unscrambled only while printed: a small linear congruential
// generator drives a shuffle of the stored bytes and a per-byte offset.
#pragma once

#include "app/messages.h"

namespace dunar {

enum class StoredText { Startup, Usage, LOption, UsageTail };

// Prints one text to the message channel.
void printStoredText(Messages& m, StoredText which);

}  // namespace dunar
