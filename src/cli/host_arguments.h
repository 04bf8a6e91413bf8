// The host's command line: host options, and the program's quiet switch and
// option, may stand before PROGRAM-FILE; what follows it is the program's own
// command line, untouched.
//
//   dunar [--charset=auto|utf8|raw] [--json] [-Q] [-option] [--] PROGRAM-FILE [args...]
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/host_settings.h"

namespace dunar {

enum class HostAction : std::uint8_t {
  Run,      // run the program
  Help,     // --help or -h: the help text on standard output, status 0
  Version,  // --version: the version on standard output, status 0
  Usage,    // no PROGRAM-FILE: the help text on standard error, status 1
  Error,    // a host option that is unknown or lacks its value, status 1
};

struct HostCommand {
  HostAction action = HostAction::Run;
  HostSettings settings;              // --charset; --json discards the program's output
  bool json = false;                  // --json: a JSON report on standard output
  const char* programFile = nullptr;  // Run: the argument that names it
  // Run: the program's command line, without its name: the leading
  // arguments that began with a single "-", in their order, then everything
  // after PROGRAM-FILE.
  std::vector<std::string> programArgs;
  std::size_t leadingArgs = 0;  // Run: how many of programArgs stood before PROGRAM-FILE
  std::string error;  // Error: what was wrong, for standard error
};

// Reads argv[1..argc-1]. Host options are recognised only before
// PROGRAM-FILE, and only in full: "--" ends them, any other argument that
// begins with "--" and is not one of them is an error. The first argument
// that does not begin with "-" (or the one after "--") is PROGRAM-FILE.
HostCommand readHostCommand(int argc, char** argv);

// True for an argument that is a host option before PROGRAM-FILE (-h, --help,
// --version, --json, --charset and --charset=...), whatever its value.
bool isHostOption(const char* arg);

}  // namespace dunar
