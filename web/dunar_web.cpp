// The page's entry points: a C interface over runs of the program on the
// browser's system. The page (or a Node script) opens a file once, then runs
// the program over it as often as it likes, each time with the program's own
// arguments, and hears of the run while it goes, through the functions of
// Module.pageEvents (see page_events below):
//
//   head(json, n, archiveStart)    the report's head, once the start is chosen
//   entry(index, resume, length, packedSize, verdict, json, n, line, n)
//                                  one entry done; json is its part of the
//                                  report (inside the range asked for, else
//                                  empty), line its listing line (-V)
//   output(bytes, n)               standard output, where asked for
//   file(name, bytes, n, date, time, verdict, index)
//                                  a file the run wrote, where asked for
//   progress(position)             the program file is read up to here
//   read(position, into, n)        a file opened by dunar_open_reader: see
//                                  there
//   end(status, json, n, text, n, walked, recognised, headersRead)
//                                  the rest of the report and the program's
//                                  own text (its first and last parts)
//
// Pointers are into the module's memory and valid during the call. The head,
// the entries' parts and the rest put together are the JSON report of the
// run (cli/json_report.h). An entry's resume is the offset where the walk
// looks for the next header: a run over the file from there (a window) finds
// the entries that follow, so the page reaches any entry by its position, and
// a window begins at the archive's start for the first.
//
// Strings the page passes in are UTF-8; the program's arguments and the
// opened file's name reach the program in code page 437, as an MS-DOS user
// typed them. Names and texts go back as UTF-8.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/run.h"
#include "browser_run.h"
#include "cli/json_report.h"
#include "io/archive_reader.h"
#include "sys/browser_system.h"
#include "sys/cp437.h"

// clang-format off
EM_JS(void, page_head, (const char* json, std::size_t n, std::uint32_t start), {
  Module.pageEvents.head(json, n, start);
});
EM_JS(void, page_entry, (std::uint32_t index, std::uint32_t resume, std::uint32_t length, std::uint32_t packed,
                         int verdict, const char* json, std::size_t n, const char* line, std::size_t lineLength), {
  Module.pageEvents.entry(index, resume, length, packed, verdict, json, n, line, lineLength);
});
EM_JS(void, page_output, (const std::uint8_t* bytes, std::size_t n), {
  Module.pageEvents.output(bytes, n);
});
EM_JS(void, page_file, (const char* name, const std::uint8_t* bytes, std::size_t n, int date, int time, int verdict,
                        std::uint32_t index), {
  Module.pageEvents.file(name, bytes, n, date, time, verdict, index);
});
EM_JS(int, page_read, (std::uint32_t position, std::uint8_t* into, std::size_t n), {
  return Module.pageEvents.read(position, into, n);
});
EM_JS(void, page_progress, (std::uint32_t position), {
  Module.pageEvents.progress(position);
});
EM_JS(void, page_end, (int status, const char* json, std::size_t n, const char* text, std::size_t textLength,
                       int walked, int recognised, std::uint32_t headersRead), {
  Module.pageEvents.end(status, json, n, text, textLength, walked, recognised, headersRead);
});
// clang-format on

namespace {

using dunar::ByteArray;

// What a run hands the page (the flags of dunar_run).
constexpr int kEntryOutput = 1;     // the first entry of the range: its standard output
constexpr int kAllOutput = 2;       // all standard output
constexpr int kFiles = 4;           // the files written
constexpr int kStopAfterRange = 8;  // and the run stops after the range's last entry

// The program's own text, kept to its first and last parts, so that a run
// over any number of entries keeps a bounded amount.
constexpr std::size_t kTextHead = 64 * 1024;
constexpr std::size_t kTextTail = 16 * 1024;
// Standard output since the last entry, for its listing line.
constexpr std::size_t kSegmentKept = 1024;

// One page holds one opened file.
struct Session {
  std::string name;         // the opened file's name, UTF-8
  std::string programPath;  // the same in code page 437 when it converts
  // The file's bytes, left uninitialised: the caller writes all of them, and
  // zeroing 70 MB first would cost as much as reading it. Empty when the
  // caller reads the file on demand (dunar_open_reader).
  std::unique_ptr<std::uint8_t[]> file;
  std::size_t fileSize = 0;
};

Session session;

// Ends a run early: the range is done, or a window does not begin an
// archive.
struct PageStop {
  bool refused = false;
};

// The code-page form of a UTF-8 text, or the text itself when it holds a
// character the code page lacks.
std::string toCp437(const char* text) {
  std::string out(std::strlen(text) + 1, '\0');
  if (!dunar::utf8ToCp437(text, out.data(), out.size())) return text;
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string toUtf8(const char* bytes, std::size_t n) {
  std::string out;
  char one[dunar::kLongestCp437Utf8];
  for (std::size_t i = 0; i < n; ++i) out.append(one, dunar::cp437ToUtf8(static_cast<std::uint8_t>(bytes[i]), one));
  return out;
}

std::string toUtf8(const std::string& bytes) { return toUtf8(bytes.data(), bytes.size()); }

// The verdict as the page numbers it: the order of Verdict (module_run.js
// names them in the same order).
int verdictCode(dunar::Verdict v) { return static_cast<int>(v); }

// Standard output kept for the page to show: its first kTextHead bytes and,
// of the rest, the last kTextTail.
struct TextKeeper {
  std::string head;
  std::string tail;
  std::uint64_t total = 0;

  void add(const std::uint8_t* bytes, std::size_t n) {
    total += n;
    const char* p = reinterpret_cast<const char*>(bytes);
    if (head.size() < kTextHead) {
      std::size_t k = kTextHead - head.size() < n ? kTextHead - head.size() : n;
      head.append(p, k);
      p += k;
      n -= k;
    }
    tail.append(p, n);
    if (tail.size() > 2 * kTextTail) tail.erase(0, tail.size() - kTextTail);
  }

  std::string shown() const {
    std::size_t kept = tail.size() < kTextTail ? tail.size() : kTextTail;
    std::uint64_t left = total - head.size() - kept;
    std::string out = toUtf8(head);
    if (left > 0) out += "\r\n\xE2\x80\xA6 " + std::to_string(left) + " bytes not shown \xE2\x80\xA6\r\n";
    return out + toUtf8(tail.data() + tail.size() - kept, kept);
  }
};

void appendJson(void* context, const char* bytes, std::size_t n) {
  static_cast<std::string*>(context)->append(bytes, n);
}

// The page's side of one run: the system's host and the run's report.
class PageRun : public dunar::BrowserHost, public dunar::Report {
 public:
  PageRun(std::uint32_t window, std::uint32_t first, std::uint32_t count, int flags)
      : json_(appendJson, &jsonText_, session.name.c_str()),
        window_(window),
        first_(first),
        end_(count > UINT32_MAX - first ? UINT32_MAX : first + count),
        flags_(flags) {}

  // --- the host ---
  void standardOutput(const std::uint8_t* bytes, std::size_t n) override {
    if ((flags_ & kAllOutput) != 0 || ((flags_ & kEntryOutput) != 0 && reported_ == first_)) {
      page_output(bytes, n);
      return;
    }
    text_.add(bytes, n);
    segment_.append(reinterpret_cast<const char*>(bytes), n);
    if (segment_.size() > 2 * kSegmentKept) segment_.erase(0, segment_.size() - kSegmentKept);
  }

  void fileClosed(const std::string& name, ByteArray& data, dunar::PackedDateTime when) override {
    if ((flags_ & kFiles) == 0) return;
    pendingName_ = name;
    pendingData_ = std::move(data);
    pendingWhen_ = when;
    pending_ = true;
  }

  void fileRemoved(const char* name) override {
    if (pending_ && pendingName_ == name) dropPending();
  }

  void programRead(std::uint32_t position) override { page_progress(window_ + position); }

  long readProgram(std::uint32_t position, std::uint8_t* into, std::size_t n) override {
    return page_read(window_ + position, into, n);
  }

  // --- the report ---
  void archiveStart(const dunar::Run& run, const char* comment) override {
    run_ = &run;
    if (window_ != 0 && run.walk.archiveStart != 0) throw PageStop{true};
    json_.archiveStart(run, comment);
    page_head(jsonText_.data(), jsonText_.size(), window_ + run.walk.archiveStart);
    jsonText_.clear();
  }

  void entry(const dunar::Run& run, dunar::Verdict verdict) override {
    std::uint32_t index = reported_++;
    if (index >= first_ && index < end_) json_.entry(run, verdict);
    std::string line = listingLine();
    const dunar::EntryHeader& h = run.header;
    page_entry(index, window_ + run.walk.nextHeaderOffset, h.length, h.packedSize, verdictCode(verdict),
               jsonText_.data(), jsonText_.size(), line.data(), line.size());
    jsonText_.clear();
    segment_.clear();
    if (pending_) {
      std::string name = toUtf8(pendingName_);
      page_file(name.c_str(), pendingData_.data(), pendingData_.size(), pendingWhen_.date, pendingWhen_.time,
                verdictCode(verdict), index);
      dropPending();
    }
    if ((flags_ & kStopAfterRange) != 0 && reported_ >= end_) throw PageStop{};
  }

  void end(int status, const char* first, const char* second) override {
    json_.end(status, first, second);
    std::string text = text_.shown();
    page_end(status, jsonText_.data(), jsonText_.size(), text.data(), text.size(), run_ != nullptr,
             run_ != nullptr && run_->walk.startRecognised, run_ != nullptr ? run_->walk.headersRead : 0);
  }

 private:
  // The last whole line of standard output since the last entry, as UTF-8.
  std::string listingLine() const {
    std::size_t end = segment_.rfind("\r\n");
    if (end == std::string::npos) return {};
    std::size_t begin = end == 0 ? std::string::npos : segment_.rfind("\r\n", end - 1);
    begin = begin == std::string::npos ? 0 : begin + 2;
    return toUtf8(segment_.data() + begin, end + 2 - begin);
  }

  void dropPending() {
    pending_ = false;
    pendingName_.clear();
    ByteArray().swap(pendingData_);
  }

  std::string jsonText_;
  dunar::JsonReport json_;
  std::uint32_t window_;
  std::uint32_t first_;
  std::uint32_t end_;
  int flags_;
  std::uint32_t reported_ = 0;
  const dunar::Run* run_ = nullptr;
  TextKeeper text_;
  std::string segment_;
  bool pending_ = false;
  std::string pendingName_;
  ByteArray pendingData_;
  dunar::PackedDateTime pendingWhen_{};
};

}  // namespace

extern "C" {

// Opens a file of size bytes under name: the room the caller puts the bytes
// in (reading the file straight into it where it can), valid until the next
// call of dunar_open.
EMSCRIPTEN_KEEPALIVE std::uint8_t* dunar_open(const char* name, std::size_t size) {
  session = Session{};
  session.name = name;
  session.programPath = toCp437(name);
  session.file.reset(new std::uint8_t[size > 0 ? size : 1]);
  session.fileSize = size;
  return session.file.get();
}

// Opens a file of size bytes under name that stays where it is: each read of
// it calls the read function of Module.pageEvents,
//
//   read(position, into, n)     up to n bytes from position on into the
//                               module's memory at into: the count, 0 at the
//                               end of the file, or -1
//
// as the host system reads a file, one reader's block at a time.
EMSCRIPTEN_KEEPALIVE void dunar_open_reader(const char* name, std::size_t size) {
  session = Session{};
  session.name = name;
  session.programPath = toCp437(name);
  session.fileSize = size;
}

// Runs the program with argc arguments, given as zero-terminated UTF-8
// strings one after the other, over the opened file from offset window on
// (0: the whole file). The range is count entries from the first-th (counted
// from 0 in this run); flags say what else the page is handed (see above).
// The run's exit status; -1 when the window does not begin an archive, -2
// when the run stopped after the range.
EMSCRIPTEN_KEEPALIVE int dunar_run(int argc, const char* packed, std::uint32_t window, std::uint32_t first,
                                   std::uint32_t count, int flags) {
  std::vector<std::string> texts;  // the program upper-cases these in place
  for (int i = 0; i < argc; ++i) {
    texts.push_back(toCp437(packed));
    packed += std::strlen(packed) + 1;
  }
  std::vector<char*> args;
  for (auto& t : texts) args.push_back(t.data());
  args.push_back(nullptr);

  if (window > session.fileSize) window = static_cast<std::uint32_t>(session.fileSize);
  PageRun page(window, first, count, flags);
  const std::uint8_t* const bytes = session.file ? session.file.get() + window : nullptr;
  dunar::BrowserSystem sys(session.programPath.c_str(), bytes, session.fileSize - window, page);
  try {
    return dunar::runInBrowser(sys, &page, argc, args.data());
  } catch (const PageStop& stop) {
    return stop.refused ? -1 : -2;
  }
}

// The longest password the program takes.
EMSCRIPTEN_KEEPALIVE int dunar_longest_password() { return static_cast<int>(dunar::kGarbleKeySize - 1); }

// A code page 437 byte as UTF-8 in out (room for 4 bytes); its length.
EMSCRIPTEN_KEEPALIVE int dunar_cp437_utf8(int byte, char* out) {
  return static_cast<int>(dunar::cp437ToUtf8(static_cast<std::uint8_t>(byte), out));
}

}  // extern "C"
