/*
 * Builds the host's help and version texts as compile-time constants. Adjacent string literals
 * join into one array, and the macros below splice in the pieces that differ between Windows and
 * other hosts: the printer, the example target path and where the manual is. The build must define
 * DUNAR_VERSION, or compilation stops at the #error.
 */
#include "cli/host_texts.h"

#ifndef DUNAR_VERSION
#error "DUNAR_VERSION comes from the build (the project's version)"
#endif

// What differs between the hosts: the printer, a target in the system's
// own paths, where the manual is.
#ifdef _WIN32
#define DUNAR_HELP_PRINTER "the default printer (one raw job)"
// Each "\\" in the literal prints as one backslash, so the example reads D:\G\. The second line is
// indented 31 columns to line up with the other examples' descriptions, and it ends in "\n"
// because the macro stands between whole lines of kHostHelp.
#define DUNAR_HELP_TARGET_EXAMPLE                  \
  "  dunar GAMES.EXE -N D:\\G\\ *.DOC\n"          \
  "                               extract the newer *.DOC entries into D:\\G\n"
// Spliced into the help's last line after "The manual: ".
#define DUNAR_HELP_MANUAL "dunar-manual.txt beside dunar.exe"
#else
// Spliced after "Printed entries go to "; the text only describes the default and chooses nothing.
#define DUNAR_HELP_PRINTER "the print spooler (lp -s)"
// The pattern is quoted so the shell passes *.DOC as it is, for the program's own DOS matching,
// and does not expand it.
#define DUNAR_HELP_TARGET_EXAMPLE             \
  "  dunar GAMES.EXE -N /tmp/g/ '*.DOC'\n" \
  "                               extract the newer *.DOC entries into /tmp/g\n"
// The manual as a man page, shown where the Windows build names a text file.
#define DUNAR_HELP_MANUAL "man dunar"
#endif

namespace dunar {

// The first line is the program's own synopsis; scripts look for it.
const char kHostHelp[] =
    "Usage: dunar PROGRAM-FILE [-Q] [-option] [names...]\n"
    "       dunar [host options] [-Q] [-option] [--] PROGRAM-FILE [names...]\n"
    "\n"
    "Unpacks the ARC archive appended to a self-extracting MS-DOS program file\n"
    "(PROGRAM-FILE; a bare ARC archive works too), the way running that program\n"
    "on MS-DOS did. Everything after PROGRAM-FILE is that program's own command\n"
    "line. -Q and the option may also come before PROGRAM-FILE; a PROGRAM-FILE\n"
    "whose name begins with \"-\" is given as ./-NAME or after \"--\".\n"
    "\n"
    "Host options, before PROGRAM-FILE:\n"
    "  --charset=auto|utf8|raw  code page 437 in names, patterns, passwords and\n"
    "              output: auto (the default) converts names and arguments, and\n"
    "              output on a UTF-8 terminal; utf8 converts all output too;\n"
    "              raw converts nothing\n"
    "  --json      a JSON report of the run on standard output, instead of the\n"
    "              program's texts\n"
    "  -h, --help  this text\n"
    "  --version   the version\n"
    "\n"
    "  -Q          quiet: no messages (first, capital Q)\n"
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
    "Names: a target directory (a name with \"/\", \"\\\" or \":\", or an existing\n"
    "directory) and up to 24 DOS patterns with \"?\" and \"*\": \"*\" alone is a\n"
    "name without extension, \"*.*\" selects every entry.\n"
    "Printed entries go to " DUNAR_HELP_PRINTER ", or to the program named by\n"
    "DUNAR_PRINTER_COMMAND, run without arguments.\n"
    "\n"
    "Examples:\n"
    "  dunar GAMES.EXE              extract into the current directory\n"
    "  dunar -V GAMES.EXE           list the archive\n"
    DUNAR_HELP_TARGET_EXAMPLE
    "\n"
    "Exit status: 0 all well, 1 an entry failed or nothing selected, 3 program\n"
    "file not found, 5 damaged archive, 7 disk full. Hints on standard error.\n"
    "The manual: " DUNAR_HELP_MANUAL "\n";

// DUNAR_VERSION must expand to a string literal, or this concatenation does not compile.
const char kHostVersion[] = "dunar " DUNAR_VERSION "\n";

}  // namespace dunar
