/*
 * Provides the program's system services on Win32. open_ maps MS-DOS-style handle numbers to
 * Windows handles or to a null device, and names_ turns paths into UTF-16. Standard output,
 * standard error and the printer go through console_, writeAll and spooler_. create makes new
 * files exclusively; over an existing file it uses replaceExisting, which opens a pending slot in
 * replacements_. closeOutput later commits that slot or keepExisting throws it away, and kept_
 * records the last target left in place. exitStatus, terminate and the destructor end the printout
 * and discard replacements still pending.
 */
#include "sys/win_system.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "sys/handle_table.h"
#include "sys/host_files.h"
#include "sys/host_notice.h"
#include "sys/win_files.h"
#include "sys/win_keyboard.h"
#include "sys/win_text.h"

namespace dunar {

namespace {

constexpr int kSystemVersion = 5;
constexpr int kFileAttribute = 0x20;  // the archive bit: a plain file
constexpr std::int64_t kLargestPosition = 0xFFFFFFFFLL;  // positions are 32-bit
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The packed dates at both ends of the format's range: 1980-01-01 00:00:00
// and 2107-12-31 23:59:58.
constexpr PackedDateTime kEarliestDateTime{0x0021, 0x0000};
constexpr PackedDateTime kLatestDateTime{0xFF9F, 0xBF7D};

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;  // FILETIME counts 100 ns

// Only FILE_TYPE_DISK counts, so consoles, pipes and character devices are refused by callers.
bool isDiskFile(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar; month
// 1 to 12, any day (0 is the last day of the month before).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, std::int64_t day) {
  // March is counted as the first month, so a leap day falls at the end of the counted year, and
  // January and February belong to the year before.
  year -= month <= 2 ? 1 : 0;
  // Rounds the era down for negative years, since C++ division truncates toward zero.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // Example for 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080, so
  // 4*146097 + 135080 - 719468 + 0 = 0.
  return era * 146097 + dayOfEra - 719468 + (day - 1);
}

PackedDateTime packSystemTime(const SYSTEMTIME& local) {
  // Years outside the 7-bit range of 1980 to 2107 clamp to the nearest end instead of wrapping.
  if (local.wYear < 1980) return kEarliestDateTime;
  if (local.wYear > 2107) return kLatestDateTime;
  PackedDateTime packed;
  // The year offset takes bits 15 to 9, the month bits 8 to 5 and the day bits 4 to 0. For
  // example, 1995-06-15 packs as (15<<9)|(6<<5)|15 = 0x1ECF.
  packed.date = static_cast<std::uint16_t>(((local.wYear - 1980) << 9) | (local.wMonth << 5) | local.wDay);
  // Seconds are stored halved, so an odd second rounds down; for example, 12:30:45 stores 22 in
  // the low field.
  packed.time = static_cast<std::uint16_t>((local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2));
  return packed;
}

// A file time as the packed local date and time MS-DOS kept.
PackedDateTime packFileTime(const FILETIME& utc) {
  SYSTEMTIME universal;
  SYSTEMTIME local;
  // Either conversion failing still gives a date, the earliest one, so findFile always has
  // something to report.
  if (!FileTimeToSystemTime(&utc, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
    return kEarliestDateTime;
  return packSystemTime(local);
}

// The packed fields are read as local time as they are: an impossible month,
// day or hour rolls over into the next field, as C's mktime does.
bool unpackFileTime(PackedDateTime when, FILETIME* utc) {
  const std::int64_t year = 1980 + (when.date >> 9);
  const int monthIndex = ((when.date >> 5) & 0x0F) - 1;  // -1 to 14
  // Months out of range move into the year. Index -1 (month 0) becomes December of the year
  // before, and 12 to 14 become January to March of the next year; month 13 of 1990 gives
  // yearShift 1 and month 1 of 1991.
  const std::int64_t yearShift = monthIndex < 0 ? -1 : monthIndex / 12;
  const unsigned month = static_cast<unsigned>(monthIndex - yearShift * 12) + 1;
  // Day 0 or a day past the month's end passes through, and daysFromCivil spreads it into the
  // neighbouring month. Subtracting 1601-01-01 rebases the count on the FILETIME epoch.
  const std::int64_t days = daysFromCivil(year + yearShift, month, when.date & 0x1F) - daysFromCivil(1601, 1, 1);
  const std::int64_t seconds =
      days * kSecondsPerDay + (when.time >> 11) * 3600 + ((when.time >> 5) & 0x3F) * 60 + (when.time & 0x1F) * 2;
  // These units are still local time. The round trip through SYSTEMTIME lets the time zone rules
  // for that date convert them to UTC.
  const auto units = static_cast<std::uint64_t>(seconds * kFileTimeUnitsPerSecond);
  FILETIME localTime{static_cast<DWORD>(units & 0xFFFFFFFFu), static_cast<DWORD>(units >> 32)};
  SYSTEMTIME local;
  SYSTEMTIME universal;
  return FileTimeToSystemTime(&localTime, &local) && TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) &&
         SystemTimeToFileTime(&universal, utc);
}

}  // namespace

WinSystem::WinSystem(const char* programFile, HostSettings settings)
    : programFile_(programFile), settings_(settings) {
  console_.discard = settings.discardStandardOutput;
  console_.programFile = programFile;
  console_.targetPrefix = names_.names.prefix;  // "" until the logic tells it
  // A console is written in UTF-16: it always shows characters.
  console_.terminal = isConsole(GetStdHandle(STD_OUTPUT_HANDLE));
  // Conversion is on for any console; redirected output is converted only with Charset::Utf8.
  console_.convert = console_.terminal || settings.charset == Charset::Utf8;
}

WinSystem::~WinSystem() {
  // The printout is ended first; endSpooler does nothing if exitStatus already ran it.
  endSpooler(spooler_);
  // Each handle still writing a replacement is discarded, which leaves its target untouched.
  for (Open& o : open_)
    if (o.replacing != nullptr) keepExisting(o);
}

int WinSystem::systemVersion() { return kSystemVersion; }

std::size_t WinSystem::longestPath() { return kPathAreaSize; }

bool WinSystem::ownPath(char* out, std::size_t cap) {
  std::size_t length = std::strlen(programFile_);
  // An empty path, or one that does not fit in cap with its terminator, is refused rather than
  // cut.
  if (length == 0 || length >= cap) return false;
  std::memcpy(out, programFile_, length + 1);
  return true;
}

bool WinSystem::environment(const char* name, char* out, std::size_t cap) {
  wchar_t wideName[256];
  // A name that is not valid UTF-8 or does not fit in 256 wide units is reported as unset.
  if (!widen(name, wideName, sizeof wideName / sizeof wideName[0])) return false;
  const wchar_t* value = _wgetenv(wideName);
  if (value == nullptr) return false;
  std::string text = narrow(value);
  // A value that does not fit with its terminator is reported as unset rather than cut.
  if (text.size() >= cap) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// There is no MS-DOS memory here: both segments are 0 and memoryView always returns nullptr.
std::uint16_t WinSystem::terminateHandlerSegment() { return 0; }

std::uint16_t WinSystem::listOfListsSegment() { return 0; }

const std::uint8_t* WinSystem::memoryView(std::uint32_t, std::size_t) { return nullptr; }

Handle WinSystem::add(HANDLE file, WinReplacement* replacing) {
  Open o;
  // INVALID_HANDLE_VALUE marks the null device, whose entry has no Windows handle to close.
  o.kind = file == INVALID_HANDLE_VALUE ? Open::Kind::Nul : Open::Kind::File;
  o.file = file;
  o.replacing = replacing;
  return addHandle(open_, o);
}

WinSystem::Open* WinSystem::find(Handle h) { return findHandle(open_, h); }

void WinSystem::targetPrefixTyped(const char* prefix) { setTargetPrefix(names_.names, prefix); }

Handle WinSystem::openForReading(const char* path) {
  const wchar_t* wide = widePath(names_, path);
  if (wide == nullptr) return kNoHandle;
  // Every share mode is allowed, so a file that another process holds open, even for deleting, can
  // still be read.
  HANDLE file = CreateFileW(wide, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNoHandle;
  // A directory cannot be opened this way; a device is not read as a file.
  if (!isDiskFile(file)) {
    CloseHandle(file);
    return kNoHandle;
  }
  return add(file);
}

Handle WinSystem::create(const char* path) {
  // Cleared first, so that kept_ only ever names a replacement from this create.
  kept_ = nullptr;
  const char* name = hostPathText(names_, path);
  // A name that Windows would map to a device or to another file is refused before any system
  // call.
  if (const char* problem = windowsNameProblem(name)) {
    notice({"cannot create ", name, ": ", problem});
    return kNoHandle;
  }
  const wchar_t* wide = widePath(names_, path);
  if (wide == nullptr) {
    // A path with no wide form is reported as too long.
    notice({"cannot create ", name, ": ", systemReason(ERROR_FILENAME_EXCED_RANGE).c_str()});
    return kNoHandle;
  }
  // A new file: exclusive, so nothing that stands there is followed or cut.
  HANDLE file = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    // A name that opens a device gives a handle that is not a disk file, so it is closed and
    // refused.
    if (isDiskFile(file)) return add(file);
    CloseHandle(file);
    notice({"cannot create ", name, ": a device, not a file"});
    return kNoHandle;
  }
  // Saved before systemReason and GetFileAttributesW can change the last error.
  const DWORD error = GetLastError();
  std::string reason = systemReason(error);
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
    // Only a file or a link is replaced; a read-only file is refused, as
    // the program's create refuses it, and a directory is left alone.
    const DWORD attributes = GetFileAttributesW(wide);
    // If the attributes cannot be read, the original create error is reported.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // The reparse-point test comes first, so a link to a directory or to a read-only file is
      // itself replaced rather than refused.
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return replaceExisting(name, wide);
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "it is a directory";
      } else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        reason = systemReason(ERROR_ACCESS_DENIED);
      } else {
        return replaceExisting(name, wide);
      }
    }
  }
  notice({"cannot create ", name, ": ", reason.c_str()});
  return kNoHandle;
}

Handle WinSystem::replaceExisting(const char* name, const wchar_t* wide) {
  // A slot is free when its file is INVALID_HANDLE_VALUE, so at most kMostWinReplacements
  // replacements are pending at once.
  for (int i = 0; i < kMostWinReplacements; ++i) {
    WinReplacement& r = replacements_[i];
    if (r.file != INVALID_HANDLE_VALUE) continue;
    if (!beginWinReplacement(r, wide)) {
      notice({"cannot create a new copy beside ", name, ": ", systemReason(GetLastError()).c_str()});
      return kNoHandle;
    }
    // Registers the temporary path under slot i; keepExisting and closeOutput clear it with
    // nullptr before the copy is deleted or moved.
    breakRemoves(i, r.temp);
    return add(r.file, &r);
  }
  notice({"cannot create ", name, ": ", systemReason(ERROR_TOO_MANY_OPEN_FILES).c_str()});
  return kNoHandle;
}

void WinSystem::keepExisting(Open& o) {
  WinReplacement& r = *o.replacing;
  // The slot index is the pointer's offset into replacements_.
  breakRemoves(static_cast<int>(&r - replacements_), nullptr);
  abandonWinReplacement(r);
  // Remembered so that keptExistingFile can still match the target after the slot has been freed.
  kept_ = &r;
  notice({"kept the existing ", narrow(r.target).c_str(), ": its entry did not end well"});
  // Resetting the entry frees the handle number; abandonWinReplacement has already closed the
  // Windows handle.
  o = Open{};
}

Handle WinSystem::openNullDevice(NullUse) { return add(INVALID_HANDLE_VALUE); }

long WinSystem::read(Handle h, std::uint8_t* into, std::size_t n) {
  HANDLE from = INVALID_HANDLE_VALUE;
  // Standard input comes from the process's own handle, not from open_.
  if (h == kStdIn) {
    from = GetStdHandle(STD_INPUT_HANDLE);
  } else if (Open* o = find(h)) {
    if (o->kind == Open::Kind::Nul) return 0;
    from = o->file;
  }
  // An unknown handle leaves from invalid, and GetStdHandle can return nullptr when there is no
  // standard input.
  if (from == nullptr || from == INVALID_HANDLE_VALUE) return -1;
  // ReadFile takes a DWORD count, so one call reads at most 0x40000000 bytes and the caller sees a
  // short count.
  const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
  DWORD got = 0;
  // A broken pipe means the writer has ended, so it is read as end of file.
  if (!ReadFile(from, into, want, &got, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  return static_cast<long>(got);
}

long WinSystem::write(Handle h, const std::uint8_t* from, std::size_t n) {
  if (h == kStdPrinter) {
    spool(spooler_, from, n);
    // The printer always reports all n bytes as written; a failed printout shows only later,
    // through exitStatus.
    return static_cast<long>(n);
  }
  if (h == kStdOut) {
    return writeConsole(console_, kStdOut, from, n);
  }
  Open* o = find(h);
  // Standard error has no entry in open_, so it goes through writeAll; any other unknown handle
  // fails.
  if (o == nullptr) return h == kStdErr ? writeAll(kStdErr, from, n) : -1;
  if (o->kind == Open::Kind::Nul) return static_cast<long>(n);
  return writeHandleAll(o->file, from, n);
}

long WinSystem::writeArchiveText(Handle h, const std::uint8_t* from, std::size_t n) {
  if (h == kStdOut) return writeArchiveConsole(console_, kStdOut, from, n);
  return write(h, from, n);
}

bool WinSystem::seek(Handle h, std::int64_t offset, SeekFrom from, std::uint32_t* newPosition) {
  Open* o = find(h);
  if (o == nullptr) return false;
  if (o->kind == Open::Kind::Nul) {
    // The null device is always at position 0.
    if (newPosition != nullptr) *newPosition = 0;
    return true;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER at;
  // SeekFrom::Start maps to FILE_BEGIN and any other value to FILE_END.
  if (!SetFilePointerEx(o->file, distance, &at, from == SeekFrom::Start ? FILE_BEGIN : FILE_END)) return false;
  // A position above 0xFFFFFFFF is refused because newPosition holds only 32 bits.
  if (at.QuadPart < 0 || at.QuadPart > kLargestPosition) return false;
  if (newPosition != nullptr) *newPosition = static_cast<std::uint32_t>(at.QuadPart);
  return true;
}

// A plain close of a replacement puts it in place, as a truncating create
// and a close would have left the file.
void WinSystem::close(Handle h) {
  Open* o = find(h);
  if (o == nullptr) return;
  // A replacement closes as a success, so closeOutput moves it over its target.
  if (o->replacing != nullptr) {
    closeOutput(h, true);
    return;
  }
  // A null entry has no Windows handle to close.
  if (o->kind == Open::Kind::File) CloseHandle(o->file);
  *o = Open{};
}

void WinSystem::closeOutput(Handle h, bool decodedWell) {
  Open* o = find(h);
  // Handles without a replacement just close; close calls back here only for replacements, so the
  // two methods do not loop.
  if (o == nullptr || o->replacing == nullptr) {
    close(h);
    return;
  }
  if (!decodedWell) {
    keepExisting(*o);
    return;
  }
  WinReplacement& r = *o->replacing;
  // Cleared before the commit: a successful move leaves no temporary file, and a failed one has it
  // deleted by commitWinReplacement.
  breakRemoves(static_cast<int>(&r - replacements_), nullptr);
  if (!commitWinReplacement(r)) {
    // A refused move also counts as keeping the existing file.
    kept_ = &r;
    notice({"cannot replace ", narrow(r.target).c_str(), ": ", systemReason(GetLastError()).c_str()});
  }
  *o = Open{};
}

void WinSystem::discardOutput(Handle h, const char* path) {
  Open* o = find(h);
  if (o != nullptr && o->replacing != nullptr) {
    keepExisting(*o);
    return;
  }
  close(h);
  // For a plain new file, discarding closes it and deletes what was written.
  remove(path);
}

// The name the file got: the path's translation, as create made it.
const char* WinSystem::outputFileName(const char* path) { return hostPathText(names_, path); }

// A replacement still pending is thrown away when the run ends: its target
// is kept too.
bool WinSystem::keptExistingFile(const char* path) {
  const wchar_t* wide = widePath(names_, path);
  if (wide == nullptr) return false;
  for (const WinReplacement& r : replacements_)
    if ((r.file != INVALID_HANDLE_VALUE || &r == kept_) && std::wcscmp(r.target, wide) == 0) return true;
  return false;
}

void WinSystem::remove(const char* path) {
  const wchar_t* wide = widePath(names_, path);
  if (wide != nullptr) DeleteFileW(wide);
}

int WinSystem::fileAttributes(const char* path) {
  const wchar_t* wide = widePath(names_, path);
  if (wide == nullptr) return -1;
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  // Anything that is not a directory is reported with the archive bit alone, as a plain file.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kDirectoryAttribute : kFileAttribute;
}

bool WinSystem::findFile(const char* path, PackedDateTime* found) {
  // A name Windows would take for a device is no file here, existing or not.
  if (windowsNameProblem(hostPathText(names_, path)) != nullptr) return false;
  const wchar_t* wide = widePath(names_, path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (wide == nullptr || !GetFileAttributesExW(wide, GetFileExInfoStandard, &data)) return false;
  // Directories and devices are not found as files.
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return false;
  *found = packFileTime(data.ftLastWriteTime);
  return true;
}

void WinSystem::setFileDateTime(Handle h, PackedDateTime when) {
  Open* o = find(h);
  // Only an open disk file gets a time; the null device and unknown handles are left alone.
  if (o == nullptr || o->kind != Open::Kind::File || !isDiskFile(o->file)) return;
  FILETIME written;
  // Only the write time is kept, as on MS-DOS.
  if (unpackFileTime(when, &written)) SetFileTime(o->file, nullptr, nullptr, &written);
}

// "/" as on MS-DOS: "dunar GAMES.EXE /V" works as typing "GAMES /V" did, and
// "-" always does.
char WinSystem::switchCharacter() { return hostSwitchCharacter(); }

bool WinSystem::printerMode(std::uint8_t* mode) {
  *mode = static_cast<std::uint8_t>(printerMode_);
  return true;
}

// The store is atomic with respect to the break handler, which writes the same variable.
void WinSystem::setPrinterMode(std::uint8_t mode) { InterlockedExchange(&printerMode_, mode); }

void WinSystem::printerChar(std::uint8_t c) { spool(spooler_, &c, 1); }

int WinSystem::readKey() {
  // With keysEnded set, every read returns kKeyEnd without touching the console.
  if (settings_.keysEnded) return kKeyEnd;
  // The hidden-question notice is given once per run, and only when standard input is a console.
  if (settings_.questionsHidden && !awaitNoticed_ && isConsole(GetStdHandle(STD_INPUT_HANDLE))) {
    notice({kHiddenQuestionNotice});
    awaitNoticed_ = true;
  }
  return readWindowsKey();
}

void WinSystem::installBreakHandler(std::uint8_t savedPrinterMode) {
  installWindowsBreak(&printerMode_, savedPrinterMode);
}

int WinSystem::exitStatus(int status) {
  endSpooler(spooler_);
  // A failed printout turns status 0 into 1; a non-zero status is kept as it is.
  return spooler_.failed && status == 0 ? 1 : status;
}

void WinSystem::terminate(int status) {
  // Computing the status ends the spooler. Destructors do not run after ExitProcess, so pending
  // replacements are discarded here.
  status = exitStatus(status);
  for (Open& o : open_)
    if (o.replacing != nullptr) keepExisting(o);
  restoreConsoleInput();
  // Every output is a direct write: nothing is left to flush.
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace dunar
