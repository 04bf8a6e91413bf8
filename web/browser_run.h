// The page's driver: one run of the program over the browser's system.
#pragma once

#include "app/report.h"
#include "sys/browser_system.h"

namespace dunar {

// Runs the program over the system with its own arguments (code page 437
// bytes, modified in place), telling report (may be nullptr), and gives the
// run's exit status. Whatever else the report throws passes through.
int runInBrowser(BrowserSystem& sys, Report* report, int argc, char** args);

}  // namespace dunar
