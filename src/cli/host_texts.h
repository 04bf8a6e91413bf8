// The host's own texts: the help (also the usage shown when PROGRAM-FILE is
// missing) and the version line.
#pragma once

namespace dunar {

extern const char kHostHelp[];
extern const char kHostVersion[];  // "dunar <version>\n"

}  // namespace dunar
