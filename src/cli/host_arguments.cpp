/*
 * Splits the host command line at PROGRAM-FILE. Leading arguments with a single "-" are kept for
 * the program, except "-h". Those starting with "--" must be full host options or the command
 * fails. The first other argument, or the one after "--", is PROGRAM-FILE, and everything after it
 * is appended unchanged.
 */
#include "cli/host_arguments.h"

#include <cstring>

namespace dunar {

namespace {

constexpr char kCharsetOption[] = "--charset=";

bool readCharset(const char* value, Charset* charset) {
  if (std::strcmp(value, "auto") == 0) {
    *charset = Charset::Auto;
  } else if (std::strcmp(value, "utf8") == 0) {
    *charset = Charset::Utf8;
  } else if (std::strcmp(value, "raw") == 0) {
    *charset = Charset::Raw;
  } else {
    return false;
  }
  return true;
}

// A command carrying only its message; action Error makes the front end print it and exit with
// status 1.
HostCommand failure(std::string error) {
  HostCommand c;
  c.action = HostAction::Error;
  c.error = std::move(error);
  return c;
}

}  // namespace

HostCommand readHostCommand(int argc, char** argv) {
  HostCommand c;
  std::vector<std::string> leading;
  int i = 1;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    // A lone "-" has '\0' as its second character, so it joins the leading arguments.
    if (a[0] != '-') break;
    if (a[1] != '-') {
      if (std::strcmp(a, "-h") == 0) {
        c.action = HostAction::Help;
        return c;
      }
      leading.emplace_back(a);  // the program's quiet switch or option
      continue;
    }
    // Skipping the "--" makes the next argument PROGRAM-FILE even when it begins with "-".
    if (a[2] == '\0') {  // "--"
      ++i;
      break;
    }
    if (std::strcmp(a, "--help") == 0) {
      c.action = HostAction::Help;
      return c;
    }
    if (std::strcmp(a, "--version") == 0) {
      c.action = HostAction::Version;
      return c;
    }
    if (std::strcmp(a, "--json") == 0) {
      c.json = true;
      c.settings.discardStandardOutput = true;
    } else if (std::strncmp(a, kCharsetOption, sizeof kCharsetOption - 1) == 0) {
      // The value is whatever follows the ten-character prefix: "--charset=utf8" gives "utf8", and
      // "--charset=" gives an empty value that readCharset rejects.
      const char* value = a + sizeof kCharsetOption - 1;
      if (!readCharset(value, &c.settings.charset))
        return failure(std::string("unknown character set \"") + value + "\" in " + a + " (auto, utf8 or raw)");
    } else if (std::strcmp(a, "--charset") == 0) {
      return failure("--charset needs a value: --charset=auto, --charset=utf8 or --charset=raw");
    } else {
      return failure(std::string("unknown option ") + a + " (dunar --help lists the options)");
    }
  }
  // Without PROGRAM-FILE the leading program arguments are dropped and only the usage text
  // follows.
  if (i >= argc) {
    c.action = HostAction::Usage;
    return c;
  }
  c.programFile = argv[i];
  c.programArgs = std::move(leading);
  // Later hints check only the arguments from this index on for misplaced host options.
  c.leadingArgs = c.programArgs.size();
  for (++i; i < argc; ++i) c.programArgs.emplace_back(argv[i]);
  return c;
}

bool isHostOption(const char* arg) {
  for (const char* option : {"-h", "--help", "--version", "--json", "--charset"})
    if (std::strcmp(arg, option) == 0) return true;
  return std::strncmp(arg, kCharsetOption, sizeof kCharsetOption - 1) == 0;
}

}  // namespace dunar
