// The host entry point: dunar PROGRAM-FILE [-Q] [-option] [names...]
//
// PROGRAM-FILE stands where MS-DOS put the program's own path; everything
// after it is the program's command line, handed over untouched.
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/run.h"
#include "sys/host_system.h"

namespace {

constexpr char kHelp[] =
    "Usage: dunar PROGRAM-FILE [-Q] [-option] [names...]\n"
    "\n"
    "Unpacks the ARC archive appended to a self-extracting MS-DOS program file\n"
    "(PROGRAM-FILE), the way running that program on MS-DOS did. Everything after\n"
    "PROGRAM-FILE is that program's own command line.\n"
    "\n"
    "  -Q          quiet: no messages (first argument only, capital Q)\n"
    "\n"
    "One option, after -Q if given; letters in either case:\n"
    "  -E, -X      extract (the default)\n"
    "  -N          extract only entries newer than the existing files\n"
    "  -R          replace existing files without asking\n"
    "  -T          test: decode and check every entry, write nothing\n"
    "  -C, -CM     show the entries on standard output (-CM: a screen at a time)\n"
    "  -P, -PA, -PB  print the entries (-PA: cooked, -PB: raw, no page feed)\n"
    "  -V          list the archive\n"
    "  -L          show the program's notes\n"
    "  -Gtext      the password of a garbled archive; G and the password may\n"
    "              follow any option letter, as in -TGtext\n"
    "Names: a target directory (a name with \"/\" or \":\", or an existing\n"
    "directory) and up to 24 entry-name patterns with \"?\" and \"*\".\n"
    "Printed entries go to the print spooler (lp -s), or to the program named by\n"
    "DUNAR_PRINTER_COMMAND, run without arguments.\n"
    "\n"
    "Examples:\n"
    "  dunar GAMES.EXE              extract into the current directory\n"
    "  dunar GAMES.EXE -V           list the archive\n"
    "  dunar GAMES.EXE -N /tmp/g/ '*.DOC'\n"
    "                               extract the newer *.DOC entries into /tmp/g\n"
    "\n"
    "Exit status: 0 all well, 1 an entry failed or nothing selected, 3 program\n"
    "file not found, 5 damaged archive, 7 disk full.\n"
    "\n"
    "  dunar --help      this text\n"
    "  dunar --version   the version\n";

constexpr char kVersion[] = "dunar 1.0.0\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kHelp, stderr);
    return 1;
  }
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::fputs(kVersion, stdout);
    return 0;
  }
  dunar::HostSystem host(argv[1]);
  auto run = std::make_unique<dunar::Run>();
  dunar::runProgram(*run, host, argc - 2, argv + 2);
}
