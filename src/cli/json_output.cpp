#include "cli/json_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dunar {

JsonOutput::JsonOutput(int fd, const char* file) : fd_(fd), json_(&JsonOutput::take, this, file) {}

void JsonOutput::archiveStart(const Run& run, const char* comment) { json_.archiveStart(run, comment); }

void JsonOutput::entry(const Run& run, Verdict verdict) { json_.entry(run, verdict); }

void JsonOutput::end(int status, const char* first, const char* second) {
  json_.end(status, first, second);
  flush();
}

void JsonOutput::take(void* self, const char* bytes, std::size_t n) {
  auto* out = static_cast<JsonOutput*>(self);
  while (n > 0) {
    if (out->used_ == kBufferSize) out->flush();
    std::size_t room = kBufferSize - out->used_;
    std::size_t k = n < room ? n : room;
    std::memcpy(out->buffer_ + out->used_, bytes, k);
    out->used_ += k;
    bytes += k;
    n -= k;
  }
}

void JsonOutput::flush() {
  const char* at = buffer_;
  std::size_t left = used_;
  used_ = 0;
  while (left > 0 && !failed_) {
    ssize_t n = ::write(fd_, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace dunar
