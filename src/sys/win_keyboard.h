// Keys and the break key on Windows.
//
// A key comes from the console when standard input is one: its input mode is
// set for the read (no echo, no line editing, Ctrl-C as a character), the
// type-ahead is discarded first, and the mode is put back after. The key's
// character is taken in code page 437, as the program compares it. From a
// pipe or file, a key is the next byte; its end is kKeyEnd.
//
// Ctrl-C and Ctrl-Break reach the break handler: the console's input mode
// and the printer byte are put back, a new copy still pending for an
// existing file is deleted, and the process ends with the status
// Windows gives a process ended by Ctrl-C (0xC000013A). The state the
// handler needs is process-wide: one Windows system per process installs it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "sys/win_replace.h"

namespace dunar {

// Reads one key (see above): 0..255 or kKeyEnd. A Ctrl-C typed at the
// console runs the break sequence.
int readWindowsKey();

// Installs the handler for Ctrl-C and Ctrl-Break; at a break, *printerMode
// is set back to savedPrinterMode before the process ends.
void installWindowsBreak(volatile LONG* printerMode, std::uint8_t savedPrinterMode);

// The new copy in replacement slot `slot` that a break deletes (nullptr: none).
void breakRemoves(int slot, const wchar_t* temp);

// Puts back the console's input mode if a key read has it changed; for
// every way the process ends.
void restoreConsoleInput();

}  // namespace dunar
