// One line on standard error, for what a user needs besides the
// program's own output: "dunar: ", the parts, a line end, in one write (a
// line longer than 1 KB in several).
// Standard output is never touched. A failed write is ignored: there is
// nowhere left to say it. When standard error is a terminal, control bytes in
// the parts (a name from an archive) are shown as their pictures, or "?".
#pragma once

#include <initializer_list>

namespace dunar {

// At most kMostNoticeParts parts are written; more are dropped.
constexpr int kMostNoticeParts = 8;

void notice(std::initializer_list<const char*> parts);

// What every host says at the first key read on a terminal when the quiet
// switch hides the program's questions (HostSettings::questionsHidden).
constexpr char kHiddenQuestionNotice[] =
    "a question hidden by -Q awaits a key (an existing file: y replaces it, n keeps it; -R replaces without asking)";

}  // namespace dunar
