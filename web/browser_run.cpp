/*
 * Runs the program once on a new Run whose messages reach report; a BrowserExit thrown by the run
 * gives the returned status.
 */
#include "browser_run.h"

#include <memory>

#include "app/run.h"

namespace dunar {

int runInBrowser(BrowserSystem& sys, Report* report, int argc, char** args) {
  auto run = std::make_unique<Run>();
  run->msg.report = report;
  try {
    runProgram(*run, sys, argc, args);
  } catch (const BrowserExit& e) {
    return e.status;
  }
}

}  // namespace dunar
