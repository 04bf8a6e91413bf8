// The user types in UTF-8; the program compares patterns and passwords with
// the archive's code-page-437 bytes. This turns the arguments that are
// compared into the code page, before the run.
#pragma once

#include <string>
#include <vector>

#include "sys/host_settings.h"

namespace dunar {

// args: the program's command line as HostCommand::programArgs holds it. Finds
// its parts as the program does: a first argument "-Q..." is the quiet
// switch, then an argument beginning with "-" is the option (the password
// after its G), the rest are names. The option and every pattern whose
// characters all exist in code page 437 are converted; anything else (the
// quiet switch, target directories, text that is not UTF-8 or holds a
// character the code page lacks) stays as typed. Raw converts nothing.
void convertProgramArguments(std::vector<std::string>& args, Charset charset);

// A name the program takes as its target directory: one with ":", "/" or
// "\", or one that names an existing directory.
bool isTargetDirectory(const std::string& name);

}  // namespace dunar
