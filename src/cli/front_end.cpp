/*
 * Sets up a run in two steps. start reads the host command line, and for help, version, usage or a
 * wrong option writes its text, sets the exit status and returns false. For a run it fills the
 * settings, then builds a null-terminated argument vector that points into the converted
 * arguments. attach must follow start: it builds the hints, the optional JSON report and the pair
 * that feeds both, and hands that pair to the run.
 */
#include "cli/front_end.h"

#include <cstdio>

#include "app/command_line.h"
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
  const std::vector<std::string>& args = command_.programArgs;
  // Under --json nobody sees a question: each takes the safe answer.
  command_.settings.keysEnded = command_.json;
  command_.settings.questionsHidden = !args.empty() && isQuietSwitch(args[0].c_str());
  hintHostOptionsAfterProgramFile(command_.programFile, args, command_.leadingArgs);
  // The copy is taken before conversion so the hints can quote arguments as the user typed them;
  // argv_ points into command_.programArgs, which must not be resized afterwards.
  typed_ = args;
  convertProgramArguments(command_.programArgs, command_.settings.charset);
  argv_.clear();
  for (std::string& a : command_.programArgs) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  hintProgramFile(command_.programFile);
  return true;
}

void FrontEnd::attach(Run& run, Services& sys) {
  hints_ = std::make_unique<HintReport>(run, command_.programFile, typed_, argv_.data());
  if (command_.json) json_ = std::make_unique<JsonOutput>(kStdOut, command_.programFile, sys);
  reports_ = std::make_unique<ReportPair>(hints_.get(), json_.get());
  run.msg.report = reports_.get();
}

}  // namespace dunar
