// The standard printer on Windows: one raw job (the spooler's RAW data type)
// on the default printer, or the program named by DUNAR_PRINTER_COMMAND (run
// without arguments, a pipe as its standard input), started at the first
// printed byte.
//
// Printing fails when there is no default printer, the job or the program
// cannot be started, a write is refused (the program stopped reading), the
// job cannot be ended, or the program ends with a non-zero status. Standard
// error then says why, once for the run, the rest of the printer output is
// dropped, and `failed` tells the host to end the run with a status of at
// least 1. The program itself goes on as if everything had been printed.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace dunar {

struct WinSpooler {
  enum class State : std::uint8_t { NotStarted, Running, Ended };
  State state = State::NotStarted;
  bool failed = false;        // printing failed in this run; standard error has said why
  HANDLE printer = nullptr;   // the default printer, with a job started on it
  HANDLE input = nullptr;     // the printer command's standard input (the pipe's write end)
  HANDLE process = nullptr;   // the printer command
};

// Sends n bytes to the printer, starting the job or the command first if
// needed; drops them once printing has failed.
void spool(WinSpooler& spooler, const std::uint8_t* from, std::size_t n);

// Ends the job, or the command's input and waits for it, and checks how it
// ended.
void endSpooler(WinSpooler& spooler);

}  // namespace dunar
