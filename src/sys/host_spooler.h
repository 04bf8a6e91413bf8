// The standard printer on the host: the system print spooler ("lp -s"), or
// the program named by DUNAR_PRINTER_COMMAND (run without arguments), started
// at the first printed byte with a pipe as its standard input.
//
// Printing fails when the spooler cannot be started, stops reading before it
// has all its input, ends with a non-zero status or is killed. Standard error
// then says why, once for the run, the rest of the printer output is dropped,
// and `failed` tells the host to end the run with a status of at least 1.
// The program itself goes on as if everything had been printed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace dunar {

struct HostSpooler {
  enum class State : std::uint8_t { NotStarted, Running, Ended };
  State state = State::NotStarted;
  bool failed = false;  // printing failed in this run; standard error has said why
  int input = -1;       // write end of the spooler's standard input, non-blocking
  // The host's own copy of the read end: the pipe outlives the spooler, so
  // what it left unread can be counted, and a write never meets a closed pipe.
  int readEnd = -1;
  pid_t pid = -1;
};

// Sends n bytes to the spooler, starting it first if needed; drops them once
// printing has failed. Waits while the spooler is slower than the program.
void spool(HostSpooler& spooler, const std::uint8_t* from, std::size_t n);

// Ends the spooler's input and waits for it, then checks how it ended.
void endSpooler(HostSpooler& spooler);

}  // namespace dunar
