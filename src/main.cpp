// The host entry point: dunar [host options] PROGRAM-FILE [-Q] [-option] [names...]
//
// PROGRAM-FILE stands where MS-DOS put the program's own path; the front-end
// (src/cli) reads what comes before it and hands the program its own
// command line.
#include <memory>

#include "app/run.h"
#include "cli/front_end.h"
#include "sys/host_system.h"

int main(int argc, char** argv) {
  dunar::FrontEnd front;
  if (!front.start(argc, argv)) return front.status();
  dunar::HostSystem host(front.programFile(), front.settings());
  auto run = std::make_unique<dunar::Run>();
  front.attach(*run, host);
  dunar::runProgram(*run, host, front.programArgc(), front.programArgv());
}
