#include "cli/json_report.h"

#include <cstring>

#include "app/run.h"
#include "archive/listing.h"
#include "sys/cp437.h"

namespace dunar {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isLeapYear(unsigned year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned daysInMonth(unsigned month, unsigned year) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// "YYYY-MM-DDTHH:MM:SS" of a stored date and time, or false when they name
// no real moment: a month outside 1-12, a day the month lacks, hours from 24,
// minutes from 60, a seconds field from 30 (60 seconds and more).
bool isoDateTime(std::uint16_t date, std::uint16_t time, char (&out)[20]) {
  const unsigned year = 1980 + ((date >> 9) & 0x7Fu);
  const unsigned month = (date >> 5) & 0x0Fu;
  const unsigned day = date & 0x1Fu;
  const unsigned hours = (time >> 11) & 0x1Fu;
  const unsigned minutes = (time >> 5) & 0x3Fu;
  const unsigned twoSeconds = time & 0x1Fu;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(month, year)) return false;
  if (hours >= 24 || minutes >= 60 || twoSeconds >= 30) return false;
  const unsigned fields[6] = {year, month, day, hours, minutes, 2 * twoSeconds};
  static constexpr char kSeparators[6] = {'-', '-', 'T', ':', ':', '\0'};
  char* p = out;
  for (int i = 0; i < 6; ++i) {
    unsigned v = fields[i];
    if (i == 0) {
      *p++ = static_cast<char>('0' + v / 1000);
      *p++ = static_cast<char>('0' + v / 100 % 10);
    }
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
    *p++ = kSeparators[i];
  }
  return true;
}

const char* verdictName(Verdict v) {
  switch (v) {
    case Verdict::Listed:
      return nullptr;
    case Verdict::Ok:
      return "ok";
    case Verdict::Crc:
      return "crc";
    case Verdict::UnknownMethod:
      return "unknown-method";
    case Verdict::InvalidTree:
      return "invalid-tree";
    case Verdict::NotCreated:
      return "not-created";
    case Verdict::Kept:
      return "kept";
    case Verdict::Skipped:
      return "skipped";
    case Verdict::Damaged:
      return "damaged";
  }
  return nullptr;
}

bool isDecoded(Verdict v) { return v == Verdict::Ok || v == Verdict::Crc; }

// The verdicts of an entry whose output was opened (a damaged entry may have
// been cut off before): only these can have written a file or kept one.
bool opensOutput(Verdict v) { return isDecoded(v) || v == Verdict::InvalidTree || v == Verdict::Damaged; }

}  // namespace

JsonReport::JsonReport(Writer writer, void* context, const char* file, Services* sys)
    : writer_(writer), context_(context), file_(file), sys_(sys) {}

void JsonReport::flush() {
  if (used_ == 0) return;
  writer_(context_, buffer_, used_);
  used_ = 0;
}

void JsonReport::put(const char* bytes, std::size_t n) {
  while (n > 0) {
    std::size_t room = kBufferSize - used_;
    std::size_t k = n < room ? n : room;
    std::memcpy(buffer_ + used_, bytes, k);
    used_ += k;
    bytes += k;
    n -= k;
    if (used_ == kBufferSize) flush();
  }
}

void JsonReport::put(const char* text) { put(text, std::strlen(text)); }

void JsonReport::putNumber(std::uint64_t v) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  char text[20];
  for (std::size_t i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  put(text, count);
}

void JsonReport::putHex4(std::uint16_t v) {
  char text[6] = {'"', kHexDigits[v >> 12], kHexDigits[(v >> 8) & 0xF], kHexDigits[(v >> 4) & 0xF], kHexDigits[v & 0xF],
                  '"'};
  put(text, sizeof text);
}

// A character below U+0080 inside a string: quotes, backslashes and the
// control characters (DEL among them) escaped, the rest as it is.
void JsonReport::putCodePoint(char32_t c) {
  if (c == '"' || c == '\\') {
    char text[2] = {'\\', static_cast<char>(c)};
    put(text, 2);
  } else if (c < 0x20 || c == 0x7F) {
    char text[6] = {'\\', 'u', '0', '0', kHexDigits[(c >> 4) & 0xF], kHexDigits[c & 0xF]};
    put(text, sizeof text);
  } else {
    char b = static_cast<char>(c);
    put(&b, 1);
  }
}

void JsonReport::putCp437(const char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      putCodePoint(b);
    } else {
      char utf8[kLongestCp437Utf8];
      put(utf8, cp437ToUtf8(b, utf8));
    }
  }
}

// Text of the host's own (paths the user typed or the system gave): each
// well-formed UTF-8 sequence passes as it is, and every other byte is read as
// code page 437, so any bytes give valid UTF-8.
void JsonReport::putHostText(const char* text, std::size_t n) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text);
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      putCodePoint(s[i++]);
      continue;
    }
    std::size_t length = utf8SequenceLength(s + i, n - i);
    if (length != 0) {
      put(text + i, length);
      i += length;
    } else {
      putCp437(text + i, 1);
      ++i;
    }
  }
}

void JsonReport::putCp437String(const char* text) {
  if (text == nullptr) {
    put("null");
    return;
  }
  put("\"");
  putCp437(text, std::strlen(text));
  put("\"");
}

void JsonReport::putHostString(const char* text) {
  if (text == nullptr) {
    put("null");
    return;
  }
  put("\"");
  putHostText(text, std::strlen(text));
  put("\"");
}

// One text of a message. The current entry's output or shown name (the
// disk-full message names it) is the host's prefix followed by the stored
// name in code page 437; every other text is the host's (the program path)
// or plain ASCII.
void JsonReport::putMessageText(const char* text) {
  const std::size_t n = std::strlen(text);
  if (run_ != nullptr && text == run_->outputName) {
    const std::size_t name = std::strlen(run_->header.name);
    if (name <= n && std::memcmp(text + (n - name), run_->header.name, name) == 0) {
      putHostText(text, n - name);
      putCp437(text + (n - name), name);
      return;
    }
  }
  putHostText(text, n);
}

void JsonReport::opening(const Run* run, const char* comment) {
  opened_ = true;
  put("{\"file\": ");
  putHostString(file_);
  put(", \"archiveStart\": ");
  if (run != nullptr) {
    putNumber(run->walk.archiveStart);
  } else {
    put("null");
  }
  put(", \"comment\": ");
  putCp437String(comment);
  put(",\n \"entries\": [");
}

void JsonReport::archiveStart(const Run& run, const char* comment) {
  if (opened_) return;
  run_ = &run;
  opening(&run, comment);
  flush();
}

void JsonReport::entryBegins(const Run& run) {
  run_ = &run;
  entryOpen_ = true;
}

void JsonReport::usageShown(UsageText which) {
  usage_ = which == UsageText::LOption ? "-L text shown" : "usage text shown";
}

void JsonReport::entry(const Run& run, Verdict verdict) {
  if (!opened_) opening(&run, nullptr);
  run_ = &run;
  entryOpen_ = false;
  const EntryHeader& h = run.header;
  const std::size_t nameLength = std::strlen(h.name);

  put(anyEntry_ ? ",\n  {\"name\": \"" : "\n  {\"name\": \"");
  anyEntry_ = true;
  putCp437(h.name, nameLength);
  put("\", \"nameBytes\": \"");
  for (std::size_t i = 0; i < nameLength; ++i) {
    const auto b = static_cast<std::uint8_t>(h.name[i]);
    char hex[2] = {kHexDigits[b >> 4], kHexDigits[b & 0xF]};
    put(hex, 2);
  }
  put("\",\n   \"method\": ");
  putNumber(h.method);
  put(", \"methodName\": \"");
  const char* column = listingMethodText(h.method);
  std::size_t from = 0;
  std::size_t to = std::strlen(column);
  while (from < to && column[from] == ' ') ++from;
  while (to > from && column[to - 1] == ' ') --to;
  put(column + from, to - from);
  put("\", \"packedSize\": ");
  putNumber(h.packedSize);
  put(", \"length\": ");
  putNumber(h.length);
  put(",\n   \"date\": ");
  putNumber(h.date);
  put(", \"time\": ");
  putNumber(h.time);
  put(", \"modified\": ");
  char modified[20];
  if (isoDateTime(h.date, h.time, modified)) {
    put("\"");
    put(modified);
    put("\"");
  } else {
    put("null");
  }
  put(", \"crc\": ");
  putHex4(h.crc);

  put(",\n   \"verdict\": ");
  const char* name = verdictName(verdict);
  if (name != nullptr) {
    put("\"");
    put(name);
    put("\"");
  } else {
    put("null");
  }
  put(", \"computedCrc\": ");
  if (isDecoded(verdict)) {
    putHex4(run.out.crc16);
  } else {
    put("null");
  }
  putOutput(run, verdict);
  put("}");
  flush();
}

// Only a file this entry was written to has a path: not a test, the console
// or the printer, nor an entry that wrote nothing, nor one whose output the
// system threw away to keep the existing file.
void JsonReport::putOutput(const Run& run, Verdict verdict) {
  put(", \"output\": ");
  const bool toFile = run.opts.mode == RunMode::Extract && !run.opts.testOnly && opensOutput(verdict);
  if (toFile && sys_ != nullptr && sys_->keptExistingFile(run.outputName)) {
    put("null, \"kept\": true");
    return;
  }
  if (!toFile || !isDecoded(verdict)) {
    put("null");
    return;
  }
  const char* name = sys_ != nullptr ? sys_->outputFileName(run.outputName) : nullptr;
  put("\"");
  if (name != nullptr) {
    putHostText(name, std::strlen(name));
  } else {
    putHostText(run.opts.targetPrefix, std::strlen(run.opts.targetPrefix));
    putCp437(run.header.name, std::strlen(run.header.name));
  }
  put("\"");
}

void JsonReport::end(int status, const char* first, const char* second) {
  if (entryOpen_) entry(*run_, Verdict::Damaged);
  if (!opened_) opening(nullptr, nullptr);
  put("],\n \"status\": ");
  if (status < 0) {
    put("-");
    putNumber(static_cast<std::uint64_t>(-static_cast<std::int64_t>(status)));
  } else {
    putNumber(static_cast<std::uint64_t>(status));
  }
  put(", \"message\": ");
  if (first == nullptr && usage_ != nullptr) {
    putHostString(usage_);
  } else if (first == nullptr) {
    put("null");
  } else {
    put("\"");
    putMessageText(first);
    if (second != nullptr) putMessageText(second);
    put("\"");
  }
  put("}\n");
  flush();
}

}  // namespace dunar
