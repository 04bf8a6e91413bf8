// The Windows entry point: dunar.exe [host options] PROGRAM-FILE [-Q] [-option] [names...]
//
// The arguments arrive in UTF-16 and go to the shared front-end (src/cli)
// in UTF-8, the host's text on every system; the Windows system layer turns
// paths back into UTF-16 at the system calls.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "app/run.h"
#include "cli/front_end.h"
#include "sys/win_system.h"
#include "sys/win_text.h"

int wmain(int argc, wchar_t** argv) {
  // The front-end's help and version go through the C library: no CR added.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) texts.push_back(dunar::narrow(argv[i]));
  std::vector<char*> utf8;
  for (std::string& t : texts) utf8.push_back(t.data());
  utf8.push_back(nullptr);

  dunar::FrontEnd front;
  if (!front.start(argc, utf8.data())) {
    std::fflush(stdout);
    return front.status();
  }
  auto host = std::make_unique<dunar::WinSystem>(front.programFile(), front.settings());
  auto run = std::make_unique<dunar::Run>();
  front.attach(*run, *host);
  dunar::runProgram(*run, *host, front.programArgc(), front.programArgv());
}
