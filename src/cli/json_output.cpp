#include "cli/json_output.h"

#include <cstdint>
#include <cstring>

#include "sys/host_files.h"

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
  const std::size_t n = used_;
  used_ = 0;
  if (n == 0 || failed_) return;
  failed_ = writeAll(fd_, reinterpret_cast<const std::uint8_t*>(buffer_), n) != static_cast<long>(n);
}

}  // namespace dunar
