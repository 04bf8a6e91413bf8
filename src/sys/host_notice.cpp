#include "sys/host_notice.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace dunar {

void notice(std::initializer_list<const char*> parts) {
  char head[] = "dunar: ";
  char newline[] = "\n";
  iovec pieces[kMostNoticeParts + 2];
  int count = 0;
  pieces[count++] = {head, sizeof head - 1};
  for (const char* part : parts) {
    if (count == kMostNoticeParts + 1) break;
    pieces[count++] = {const_cast<char*>(part), std::strlen(part)};
  }
  pieces[count++] = {newline, sizeof newline - 1};
  (void)writev(STDERR_FILENO, pieces, count);
}

}  // namespace dunar
