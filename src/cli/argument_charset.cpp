#include "cli/argument_charset.h"

#include "app/command_line.h"
#include "sys/cp437.h"
#include "sys/host_files.h"

namespace dunar {

namespace {

// Pure ASCII converts to itself; so does any text that cannot be converted.
void toCodePage(std::string& arg) {
  std::string converted(arg.size() + 1, '\0');  // never longer than its UTF-8 form
  if (!utf8ToCp437(arg.c_str(), converted.data(), converted.size())) return;
  converted.resize(std::char_traits<char>::length(converted.c_str()));
  arg = std::move(converted);
}

}  // namespace

bool isTargetDirectory(const std::string& name) {
  if (name.find_first_of(":/\\") != std::string::npos) return true;
  return isDirectory(name.c_str());
}

void convertProgramArguments(std::vector<std::string>& args, Charset charset) {
  if (charset == Charset::Raw) return;
  std::size_t next = 0;
  // The same tests as the program's own: a quiet switch is "-Q" and anything
  // behind it, an option begins with "-" or the host's switch character.
  if (next < args.size() && isQuietSwitch(args[next].c_str())) ++next;
  if (next < args.size() && (args[next][0] == '-' || args[next][0] == hostSwitchCharacter()))
    toCodePage(args[next++]);
  for (; next < args.size(); ++next)
    if (!isTargetDirectory(args[next])) toCodePage(args[next]);
}

}  // namespace dunar
