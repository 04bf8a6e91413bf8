/*
 * Finds and opens the program file by trying candidate paths one after another, each written into
 * run.programPath and then opened. A failed try leaves its path there, so the fatal "Can't find: "
 * names the last one tried. From version 3, the system's own path is tried first, then a ".EXE"
 * path found in a fixed high-memory window. On version 2, a drive-prefixed name from the system's
 * data area is reshaped into a ".EXE" name and tried. The same name is then tried in each PATH
 * directory, and finally the user is asked.
 */
#include "app/self_locate.h"

#include <cstring>

#include "app/messages.h"

namespace dunar {

namespace {

// Shifted left by 4 at the call, this gives the byte address 0x90000 of a 64 KiB window.
constexpr std::uint32_t kHighSearchParagraph = 0x9000;
constexpr std::size_t kHighSearchSize = 65536;
constexpr std::size_t kDataAreaSearchSize = 65535;
constexpr std::size_t kPathFileNameMax = 13;  // the file name taken for the PATH search

const char kQuestion[] =
    "\r\nI'm sorry, you must be running MS-DOS version 2.\r\n"
    "Even though I tried, I can't find myself on the disk.\r\n"
    "Could you please enter my PATH & FILENAME ? ";

Handle openProgramFile(Run& run) { return run.sys->openForReading(run.programPath); }

// Copies [from, to) and a terminating zero; false when it does not fit.
bool copyPath(char* path, std::size_t cap, const std::uint8_t* from, const std::uint8_t* to) {
  std::size_t n = static_cast<std::size_t>(to - from);
  if (n + 1 > cap) return false;
  std::memcpy(path, from, n);
  path[n] = '\0';
  return true;
}

// Finds `pattern` (n bytes) in [p, end); returns its start or nullptr.
const std::uint8_t* find(const std::uint8_t* p, const std::uint8_t* end, const char* pattern, std::size_t n) {
  // Callers pass the pattern's size including its zero, so ".EXE" with n = 5 matches only where a
  // zero byte follows the E.
  while (static_cast<std::size_t>(end - p) >= n) {
    if (std::memcmp(p, pattern, n) == 0) return p;
    ++p;
  }
  return nullptr;
}

// Version 2: cut at the first blank, control character or ".", keep at most
// the length minus 3 characters (so a trailing "EXE" goes too), append ".EXE".
void makeExeName(char* path, std::size_t cap) {
  std::size_t n = std::strlen(path);
  std::size_t keep = 0;
  while (keep < n && static_cast<std::uint8_t>(path[keep]) > 0x20 && path[keep] != '.') ++keep;
  // Example: "C:GAMES   EXE" (three blanks, n = 13) stops at the first blank with keep 7, below 13
  // - 3 = 10, giving "C:GAMES.EXE"; "C:GAMESEXE" reaches 10, is cut to 7 and gives the same.
  std::size_t most = n >= 3 ? n - 3 : 0;
  if (keep > most) keep = most;
  // An empty path becomes just ".EXE"; this clamp keeps the four letters and their zero inside
  // cap.
  if (keep + 5 > cap) keep = cap - 5;
  std::memcpy(path + keep, ".EXE", 5);
}

Handle searchPath(Run& run) {
  char value[kPathAreaSize];
  if (!run.sys->environment("PATH", value, sizeof value)) return kNoHandle;
  const std::size_t cap = run.sys->longestPath();
  char fileName[kPathFileNameMax + 1];
  std::size_t nameLength = std::strlen(run.programPath);
  // The file name is what follows the drive letter and colon written by the data-area search, cut
  // to kPathFileNameMax characters; a path shorter than 2 gives an empty name.
  const char* name = nameLength >= 2 ? run.programPath + 2 : "";
  std::size_t k = std::strlen(name);
  if (k > kPathFileNameMax) k = kPathFileNameMax;
  std::memcpy(fileName, name, k);
  fileName[k] = '\0';

  // The first character of the value, and the one after each ";", always
  // belong to an element.
  const char* p = value;
  for (;;) {
    const char* elementEnd = *p ? std::strchr(p + 1, ';') : nullptr;
    std::size_t elementLength = elementEnd ? static_cast<std::size_t>(elementEnd - p) : std::strlen(p);
    // An element is tried only if element, backslash, name and zero fit; PATH "C:\BIN;D:\TOOLS"
    // with GAMES.EXE tries C:\BIN\GAMES.EXE, then D:\TOOLS\GAMES.EXE.
    if (elementLength + 1 + k + 1 <= cap) {
      std::memcpy(run.programPath, p, elementLength);
      run.programPath[elementLength] = '\\';
      std::memcpy(run.programPath + elementLength + 1, fileName, k + 1);
      Handle h = openProgramFile(run);
      if (h != kNoHandle) return h;
    }
    // An empty PATH value still gives one try: a backslash followed by the name.
    if (!elementEnd) return kNoHandle;
    p = elementEnd + 1;
  }
}

Handle askUser(Run& run) {
  printText(run.msg, kQuestion);
  const std::size_t cap = run.sys->longestPath();
  // At most cap - 1 bytes are read, leaving room for the zero; a failed read gives an empty path.
  // The prompt goes to the message channel, so under -Q it is not shown, but the read still waits.
  long got = run.sys->read(kStdIn, reinterpret_cast<std::uint8_t*>(run.programPath), cap - 1);
  std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
  run.programPath[n] = '\0';
  if (char* cr = std::strchr(run.programPath, '\r')) *cr = '\0';
  return openProgramFile(run);
}

Handle locateOnVersion2(Run& run) {
  const std::size_t cap = run.sys->longestPath();
  run.programPath[0] = '\0';
  std::uint16_t segment = run.sys->terminateHandlerSegment();
  std::uint16_t lists = run.sys->listOfListsSegment();
  // The scan starts at the lower of the two segments, at byte address segment * 16.
  if (lists < segment) segment = lists;
  const std::uint8_t* area = run.sys->memoryView(static_cast<std::uint32_t>(segment) << 4, kDataAreaSearchSize);
  // The result is not checked: when nothing is found, the path stays empty and makeExeName turns
  // it into ".EXE".
  if (area) searchDataAreaForExe(area, kDataAreaSearchSize, run.programPath, cap);
  makeExeName(run.programPath, cap);
  Handle h = openProgramFile(run);
  if (h != kNoHandle) return h;
  h = searchPath(run);
  if (h != kNoHandle) return h;
  return askUser(run);
}

}  // namespace

bool searchMemoryForExe(const std::uint8_t* area, std::size_t n, char* path, std::size_t cap) {
  const std::uint8_t* end = area + n;
  for (const std::uint8_t* hit = find(area, end, ".EXE", 5); hit; hit = find(hit + 5, end, ".EXE", 5)) {
    // From the final E, walks back to a colon, a blank or control byte, or the window's start.
    const std::uint8_t* q = hit + 3;  // the last byte of ".EXE"
    while (q > area && *q != ':' && *q > 0x20) --q;
    // Accepts only an upper-case drive letter, a colon and a backslash, as in
    // "C:\GAMES\GAMES.EXE". A hit that fails this test, or does not fit cap, moves the search on
    // past it.
    if (*q == ':' && q > area && q[1] == '\\' && q[-1] >= 'A' && q[-1] <= 'Z') {
      if (copyPath(path, cap, q - 1, hit + 4)) return true;
    }
  }
  return false;
}

bool searchDataAreaForExe(const std::uint8_t* area, std::size_t n, char* path, std::size_t cap) {
  const std::uint8_t* hit = find(area, area + n, "EXE", 4);
  if (!hit) return false;
  // Only the first "EXE" followed by a zero is considered; the walk back stops at the first
  // control byte, which is read as a drive number.
  const std::uint8_t* q = hit;
  while (q > area && *q >= 0x20) --q;
  if (*q >= 0x20) return false;  // no drive-number byte before the name
  std::size_t nameLength = static_cast<std::size_t>(hit + 3 - (q + 1));
  // The drive letter, colon and zero add 3 bytes.
  if (nameLength + 3 > cap) return false;
  // Drive byte 3 gives 3 + 0x40, which is 'C'. The copied name keeps its blanks and its "EXE" for
  // makeExeName to reshape.
  path[0] = static_cast<char>(*q + 0x40);
  path[1] = ':';
  std::memcpy(path + 2, q + 1, nameLength);
  path[2 + nameLength] = '\0';
  return true;
}

Handle locateProgramFile(Run& run) {
  const std::size_t cap = run.sys->longestPath();
  // Systems before version 3 use their own chain, which ends by asking the user.
  if (run.sys->systemVersion() < 3) {
    Handle h = locateOnVersion2(run);
    if (h == kNoHandle) fatalError(run.msg, "Can't find: ", run.programPath, kStatusNotFound);
    return h;
  }
  // A failed query leaves an empty path, which is not opened.
  if (!run.sys->ownPath(run.programPath, cap)) run.programPath[0] = '\0';
  Handle h = run.programPath[0] ? openProgramFile(run) : kNoHandle;
  if (h != kNoHandle) return h;
  const std::uint8_t* area = run.sys->memoryView(kHighSearchParagraph << 4, kHighSearchSize);
  // Whether or not the scan finds a path, the open is tried with whatever programPath now holds.
  if (area) searchMemoryForExe(area, kHighSearchSize, run.programPath, cap);
  h = openProgramFile(run);
  if (h == kNoHandle) fatalError(run.msg, "Can't find: ", run.programPath, kStatusNotFound);
  return h;
}

}  // namespace dunar
