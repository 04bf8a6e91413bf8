#include "cli/front_end.h"

#include <cstdio>

#include "app/run.h"
#include "cli/argument_charset.h"
#include "cli/host_texts.h"
#include "sys/host_notice.h"

namespace dunar {

bool FrontEnd::start(int argc, char** argv) {
  command_ = readHostCommand(argc, argv);
  switch (command_.action) {
    case HostAction::Help:
      std::fputs(kHostHelp, stdout);
      status_ = 0;
      return false;
    case HostAction::Version:
      std::fputs(kHostVersion, stdout);
      status_ = 0;
      return false;
    case HostAction::Usage:
      std::fputs(kHostHelp, stderr);
      status_ = 1;
      return false;
    case HostAction::Error:
      notice({command_.error.c_str()});
      status_ = 1;
      return false;
    case HostAction::Run:
      break;
  }
  convertProgramArguments(command_.programArgs, command_.settings.charset);
  argv_.clear();
  for (std::string& a : command_.programArgs) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  hintProgramFile(command_.programFile);
  return true;
}

void FrontEnd::attach(Run& run) {
  hints_ = std::make_unique<HintReport>(run, command_.programFile);
  if (command_.json) json_ = std::make_unique<JsonOutput>(kStdOut, command_.programFile);
  reports_ = std::make_unique<ReportPair>(hints_.get(), json_.get());
  run.msg.report = reports_.get();
}

}  // namespace dunar
