// The host front-end: turns the host's command line into a run of the
// program. It reads the host options, moves the program's leading switch and
// option behind PROGRAM-FILE, converts typed patterns and passwords to the
// archive's code page, checks the program file, and gives the run its
// reports (the hints on standard error, and the JSON report for --json).
//
//   FrontEnd front;
//   if (!front.start(argc, argv)) return front.status();
//   HostSystem host(front.programFile(), front.settings());
//   front.attach(run, host);
//   runProgram(run, host, front.programArgc(), front.programArgv());
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/hints.h"
#include "cli/host_arguments.h"
#include "cli/json_output.h"
#include "cli/report_pair.h"

namespace dunar {

struct Run;
class Services;

class FrontEnd {
 public:
  // Reads the command line. False when the process ends here with status():
  // help, version, usage, or a wrong host option (each written out already).
  // True for a run: the program's argument vector is then built, and standard
  // error has said why the program file cannot be read, if it cannot.
  bool start(int argc, char** argv);
  int status() const { return status_; }

  const char* programFile() const { return command_.programFile; }
  HostSettings settings() const { return command_.settings; }
  int programArgc() const { return static_cast<int>(command_.programArgs.size()); }
  // The program may change these texts in place (it upper-cases them).
  char** programArgv() { return argv_.data(); }

  // Gives the run its report; this object must outlive the run. sys is the
  // run's system: the JSON report ends the run through it when it cannot be
  // written.
  void attach(Run& run, Services& sys);

 private:
  HostCommand command_;
  int status_ = 0;
  std::vector<std::string> typed_;  // command_.programArgs as typed, before any conversion
  std::vector<char*> argv_;         // into command_.programArgs, then a null pointer
  std::unique_ptr<HintReport> hints_;
  std::unique_ptr<JsonOutput> json_;
  std::unique_ptr<ReportPair> reports_;
};

}  // namespace dunar
