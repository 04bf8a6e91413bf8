#include "cli/json_output.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "sys/host_files.h"
#include "sys/host_notice.h"

namespace dunar {

JsonOutput::JsonOutput(int fd, const char* file, Services& sys)
    : fd_(fd), sys_(sys), json_(&JsonOutput::take, this, file, &sys) {}

void JsonOutput::archiveStart(const Run& run, const char* comment) { json_.archiveStart(run, comment); }

void JsonOutput::entryBegins(const Run& run) { json_.entryBegins(run); }

void JsonOutput::entry(const Run& run, Verdict verdict) { json_.entry(run, verdict); }

void JsonOutput::usageShown(UsageText which) { json_.usageShown(which); }

void JsonOutput::end(int status, const char* first, const char* second) {
  if (status > failureStatus_) failureStatus_ = status;
  json_.end(status, first, second);
}

// The report hands over its parts at the end of each call, so writing each
// one out at once flushes after every entry.
void JsonOutput::take(void* self, const char* bytes, std::size_t n) {
  auto* out = static_cast<JsonOutput*>(self);
  errno = 0;
  if (writeAll(out->fd_, reinterpret_cast<const std::uint8_t*>(bytes), n) == static_cast<long>(n)) return;
  const int reason = errno != 0 ? errno : ENOSPC;
  notice({"cannot write the JSON report: ", std::strerror(reason)});
  out->sys_.terminate(out->failureStatus_);
}

}  // namespace dunar
