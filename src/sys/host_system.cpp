#include "sys/host_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sys/dos_names.h"
#include "sys/host_notice.h"

namespace dunar {

namespace {

constexpr int kSystemVersion = 5;
constexpr std::uint8_t kBreakByte = 0x03;  // Ctrl-C as a raw terminal delivers it
constexpr int kFileAttribute = 0x20;       // the archive bit: a plain file
constexpr std::int64_t kLargestPosition = 0xFFFFFFFFLL;  // positions are 32-bit

// The packed dates at both ends of the format's range: 1980-01-01 00:00:00
// and 2107-12-31 23:59:58.
constexpr PackedDateTime kEarliestDateTime{0x0021, 0x0000};
constexpr PackedDateTime kLatestDateTime{0xFF9F, 0xBF7D};

#ifdef PATH_MAX
constexpr std::size_t kHostPathMax = PATH_MAX;
#else
constexpr std::size_t kHostPathMax = kPathAreaSize;
#endif

// What the SIGINT handler needs. A signal handler can reach no object, so this
// is the one piece of static state of the host; every field the handler reads
// is written before the handler can run, or flagged through a sig_atomic_t.
struct BreakState {
  volatile std::sig_atomic_t* printerMode = nullptr;  // the installing host's printer byte
  volatile std::sig_atomic_t savedPrinterMode = 0;
  volatile std::sig_atomic_t installed = 0;
  volatile std::sig_atomic_t terminalChanged = 0;  // a key read has the terminal in raw mode
  termios terminal{};                              // the mode to restore then
  // The new copies of replacements in progress, removed by a break: the files
  // they were to replace stay as they were.
  const char* volatile pendingTemp[kMostReplacements] = {};
};

BreakState breakState;

// Restores the terminal and the printer byte and removes the new copies in
// progress. Async-signal-safe.
void restoreForExit() {
  if (breakState.terminalChanged) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    (void)tcsetattr(kStdIn, TCSANOW, &breakState.terminal);
    breakState.terminalChanged = 0;
  }
  if (breakState.installed && breakState.printerMode != nullptr) {
    *breakState.printerMode = breakState.savedPrinterMode;
  }
  for (const char* temp : breakState.pendingTemp) {
    if (temp != nullptr) (void)unlink(temp);
  }
}

// Ends the process by SIGINT after restoreForExit. Async-signal-safe: it runs
// in the handler and for a typed Ctrl-C.
[[noreturn]] void breakSequence() {
  restoreForExit();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  (void)sigaction(SIGINT, &byDefault, nullptr);
  (void)raise(SIGINT);
  // Inside the handler SIGINT is blocked: unblocking delivers it.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  (void)sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
  _exit(128 + SIGINT);
}

void onInterrupt(int) { breakSequence(); }

// The status of a damaged archive.
constexpr int kDamagedStatus = 5;

// The mapped window of the program file, for the SIGBUS handler: set after
// each mapping, before any byte of it is read.
struct MappedFile {
  const std::uint8_t* volatile base = nullptr;
  volatile std::size_t size = 0;
};

MappedFile mappedFile;

// A mapped program file lost pages under the reader: another program cut it
// short while it was read. The run cannot go on; it ends as a damaged
// archive, and existing files keep their bytes. A fault anywhere else is no
// such case: it takes its default course.
void onLostPages(int sig, siginfo_t* info, void*) {
  const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
  if (mappedFile.base == nullptr || at < mappedFile.base || at >= mappedFile.base + mappedFile.size) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    (void)sigaction(sig, &byDefault, nullptr);
    return;  // the fault comes again, now with its default action
  }
  restoreForExit();
  static const char kText[] = "dunar: the program file was cut short while it was read\n";
  (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
  _exit(kDamagedStatus);
}

void ignoreSignal(int sig) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)sigaction(sig, &ignore, nullptr);
}

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

Handle openNul(int flags) {
  int fd = ::open("/dev/null", flags | O_CLOEXEC);
  return fd < 0 ? kNoHandle : fd;
}

bool isStandardHandle(Handle h) {
  return h == kStdIn || h == kStdOut || h == STDERR_FILENO || h == kStdPrinter;
}

PackedDateTime packLocalTime(std::time_t t) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return t < 0 ? kEarliestDateTime : kLatestDateTime;
  long year = local.tm_year + 1900L;
  if (year < 1980) return kEarliestDateTime;
  if (year > 2107) return kLatestDateTime;
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  PackedDateTime packed;
  packed.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  packed.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
  return packed;
}

// The packed fields go to mktime as they are: an impossible month, day or
// hour rolls over into the next field instead of failing.
bool unpackLocalTime(PackedDateTime when, std::time_t* t) {
  std::tm local{};
  local.tm_year = (when.date >> 9) + 80;
  local.tm_mon = ((when.date >> 5) & 0x0F) - 1;
  local.tm_mday = when.date & 0x1F;
  local.tm_hour = when.time >> 11;
  local.tm_min = (when.time >> 5) & 0x3F;
  local.tm_sec = (when.time & 0x1F) * 2;
  local.tm_isdst = -1;
  *t = std::mktime(&local);
  return *t != static_cast<std::time_t>(-1);
}

}  // namespace

HostSystem::HostSystem(const char* programFile, HostSettings settings)
    : programFile_(programFile), settings_(settings) {
  names_.translate = settings.charset != Charset::Raw;
  console_.discard = settings.discardStandardOutput;
  console_.terminal = isatty(kStdOut) != 0;
  console_.programFile = programFile;
  console_.targetPrefix = names_.prefix;  // "" until the logic tells it
  if (settings.charset == Charset::Utf8) {
    console_.convert = true;
  } else if (settings.charset == Charset::Auto && isatty(kStdOut)) {
    const char* locale = characterLocale();
    console_.convert = locale != nullptr && localeNamesUtf8(locale);
  }
  ignoreSignal(SIGPIPE);
  ignoreSignal(SIGXFSZ);
  // A standard descriptor closed by the caller would be handed to the next
  // open: the program file would become "standard output".
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!isOpen(fd)) (void)::open("/dev/null", O_RDWR);
  }
  if (!isOpen(kStdPrinter)) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd == kStdPrinter) {
      reservedPrinterFd_ = fd;
    } else if (fd >= 0) {
      if (dup2(fd, kStdPrinter) == kStdPrinter && fcntl(kStdPrinter, F_SETFD, FD_CLOEXEC) == 0)
        reservedPrinterFd_ = kStdPrinter;
      ::close(fd);
    }
  }
}

HostSystem::~HostSystem() {
  for (Replacement& r : replacements_)
    if (r.fd >= 0) keepExisting(r);
  endSpooler(spooler_);
  if (reservedPrinterFd_ >= 0) ::close(reservedPrinterFd_);
}

int HostSystem::systemVersion() { return kSystemVersion; }

std::size_t HostSystem::longestPath() { return kHostPathMax < kPathAreaSize ? kHostPathMax : kPathAreaSize; }

bool HostSystem::ownPath(char* out, std::size_t cap) {
  std::size_t length = std::strlen(programFile_);
  if (length == 0 || length >= cap) return false;
  std::memcpy(out, programFile_, length + 1);
  return true;
}

bool HostSystem::environment(const char* name, char* out, std::size_t cap) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  std::size_t length = std::strlen(value);
  if (length >= cap) return false;
  std::memcpy(out, value, length + 1);
  return true;
}

std::uint16_t HostSystem::terminateHandlerSegment() { return 0; }

std::uint16_t HostSystem::listOfListsSegment() { return 0; }

const std::uint8_t* HostSystem::memoryView(std::uint32_t, std::size_t) { return nullptr; }

const char* HostSystem::hostPath(const char* path) {
  const std::size_t drive = driveLength(path);
  if (drive != 0) {
    if (!driveNoticed_) {
      char shown[kPathAreaSize];
      const std::size_t n = drive < sizeof shown ? drive : sizeof shown - 1;
      std::memcpy(shown, path, n);
      shown[n] = '\0';
      notice({"drive names have no meaning on this system (", shown,
              "); give a directory path as the target instead"});
      driveNoticed_ = true;
    }
    return nullptr;
  }
  return fileSystemPath(names_, path);
}

void HostSystem::targetPrefixTyped(const char* prefix) { setTargetPrefix(names_, prefix); }

Handle HostSystem::openForReading(const char* path) {
  // The program file is opened before the prefix is told, so it is used as
  // typed; it is never taken for a drive.
  path = fileSystemPath(names_, path);
  if (path == nullptr) return kNoHandle;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoHandle;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kNoHandle;
  }
  return fd;
}

Handle HostSystem::create(const char* path) {
  kept_ = nullptr;
  const char* name = hostPath(path);
  if (name == nullptr) {
    if (!namesDrive(path)) notice({"cannot create ", path, ": ", std::strerror(ENAMETOOLONG)});
    return kNoHandle;
  }
  // A new file: exclusive, so nothing that stands there is followed or cut.
  int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  const int failure = errno;
  const char* reason = std::strerror(failure);
  struct stat existing {};
  if (failure == EEXIST && lstat(name, &existing) == 0) {
    // Only a regular file or a link is replaced. A regular file the user may
    // not write is refused, as the program's create refuses a read-only file;
    // a device, a pipe or a socket is neither written to nor replaced.
    if (S_ISLNK(existing.st_mode)) return replaceExisting(name, existing);
    if (S_ISREG(existing.st_mode)) {
      if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0) return replaceExisting(name, existing);
      reason = std::strerror(errno);
    } else if (S_ISDIR(existing.st_mode)) {
      reason = std::strerror(EISDIR);
    } else {
      reason = "a device or other special file stands there";
    }
  }
  notice({"cannot create ", name, ": ", reason});
  return kNoHandle;
}

Handle HostSystem::replaceExisting(const char* name, const struct stat& existing) {
  for (int i = 0; i < kMostReplacements; ++i) {
    Replacement& r = replacements_[i];
    if (r.fd >= 0) continue;
    // A break between creating the new copy and noting it for the break
    // handler would leave the copy behind: the break waits until it is noted.
    sigset_t interrupt, previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    (void)sigprocmask(SIG_BLOCK, &interrupt, &previous);
    if (beginReplacement(r, name, existing) < 0) {
      const int reason = errno;
      (void)sigprocmask(SIG_SETMASK, &previous, nullptr);
      notice({"cannot create a new copy beside ", name, ": ", std::strerror(reason)});
      return kNoHandle;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    breakState.pendingTemp[i] = r.temp;
    (void)sigprocmask(SIG_SETMASK, &previous, nullptr);
    return r.fd;
  }
  notice({"cannot create ", name, ": ", std::strerror(EMFILE)});
  return kNoHandle;
}

Replacement* HostSystem::pendingReplacement(Handle h) {
  if (h < 0) return nullptr;
  for (Replacement& r : replacements_)
    if (r.fd == h) return &r;
  return nullptr;
}

void HostSystem::keepExisting(Replacement& r) {
  breakState.pendingTemp[&r - replacements_] = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  abandonReplacement(r);
  kept_ = &r;
  notice({"kept the existing ", r.target, ": its entry did not end well"});
}

Handle HostSystem::openNullDevice(NullUse use) {
  // The quiet switch's channel is opened for reading and then written to.
  if (use == NullUse::QuietChannel) return openNul(O_RDWR);
  // A test's null device is opened once and kept: each entry's open, date
  // and close of it cost no system call after the first.
  if (testNul_ < 0) testNul_ = openNul(O_WRONLY);
  return testNul_;
}

const std::uint8_t* HostSystem::readInPlace(Handle h, std::size_t n) {
  if (h != view_.fd) {
    if (h < 0 || isStandardHandle(h) || view_.fd >= 0 || !takeOverFile(view_, h)) return nullptr;
    struct sigaction handler {};
    handler.sa_sigaction = onLostPages;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset(&handler.sa_mask);
    (void)sigaction(SIGBUS, &handler, nullptr);
  }
  const std::uint8_t* block = viewTake(view_, n);
  mappedFile.base = view_.window;
  mappedFile.size = view_.windowLength;
  return block;
}

long HostSystem::read(Handle h, std::uint8_t* into, std::size_t n) {
  if (h == kStdPrinter) return -1;
  if (h >= 0 && h == view_.fd) return viewRead(view_, into, n);
  for (;;) {
    ssize_t got = ::read(h, into, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

long HostSystem::write(Handle h, const std::uint8_t* from, std::size_t n) {
  if (h == kStdPrinter) {
    spool(spooler_, from, n);
    return static_cast<long>(n);
  }
  if (h == kStdOut) return writeConsole(console_, h, from, n);
  if (h == testNul_) return static_cast<long>(n);
  return writeAll(h, from, n);
}

long HostSystem::writeArchiveText(Handle h, const std::uint8_t* from, std::size_t n) {
  if (h == kStdOut) return writeArchiveConsole(console_, h, from, n);
  return write(h, from, n);
}

bool HostSystem::seek(Handle h, std::int64_t offset, SeekFrom from, std::uint32_t* newPosition) {
  if (h == kStdPrinter) return false;
  off_t at = h >= 0 && h == view_.fd ? static_cast<off_t>(viewSeek(view_, offset, from == SeekFrom::End))
                                     : lseek(h, static_cast<off_t>(offset), from == SeekFrom::Start ? SEEK_SET : SEEK_END);
  if (at < 0 || at > kLargestPosition) return false;
  if (newPosition != nullptr) *newPosition = static_cast<std::uint32_t>(at);
  return true;
}

// A plain close of a replacement puts it in place, as a truncating create
// and a close would have left the file.
void HostSystem::close(Handle h) {
  if (h < 0 || isStandardHandle(h)) return;
  if (pendingReplacement(h) != nullptr) {
    closeOutput(h, true);
    return;
  }
  if (h == testNul_) return;
  if (h >= 0 && h == view_.fd) {
    mappedFile.base = nullptr;
    releaseView(view_);
  }
  ::close(h);
}

void HostSystem::closeOutput(Handle h, bool decodedWell) {
  Replacement* r = pendingReplacement(h);
  if (r == nullptr) {
    close(h);
    return;
  }
  if (!decodedWell) {
    keepExisting(*r);
    return;
  }
  breakState.pendingTemp[r - replacements_] = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!commitReplacement(*r)) {
    kept_ = r;
    notice({"cannot replace ", r->target, ": ", std::strerror(errno)});
  }
}

void HostSystem::discardOutput(Handle h, const char* path) {
  if (Replacement* r = pendingReplacement(h)) {
    keepExisting(*r);
    return;
  }
  close(h);
  remove(path);
}

// The name the file got: the path's translation, as create made it. A drive
// path names no file here.
const char* HostSystem::outputFileName(const char* path) {
  return namesDrive(path) ? nullptr : fileSystemPath(names_, path);
}

// A replacement still pending is thrown away when the run ends: its target
// is kept too.
bool HostSystem::keptExistingFile(const char* path) {
  const char* name = outputFileName(path);
  if (name == nullptr) return false;
  for (const Replacement& r : replacements_)
    if ((r.fd >= 0 || &r == kept_) && std::strcmp(r.target, name) == 0) return true;
  return false;
}

void HostSystem::remove(const char* path) {
  const char* name = hostPath(path);
  if (name != nullptr) (void)unlink(name);
}

// An entry's path is looked at itself: a link there is an existing file (the
// overwrite question, -N and -R see it). Other paths (a target typed on the
// command line) follow links.
int HostSystem::fileAttributes(const char* path) {
  const bool entryPath = isEntryPath();
  const char* name = hostPath(path);
  struct stat st {};
  if (name == nullptr || (entryPath ? lstat(name, &st) : stat(name, &st)) != 0) return -1;
  return S_ISDIR(st.st_mode) ? kDirectoryAttribute : kFileAttribute;
}

bool HostSystem::findFile(const char* path, PackedDateTime* found) {
  const bool entryPath = isEntryPath();
  const char* name = hostPath(path);
  struct stat st {};
  if (name == nullptr || (entryPath ? lstat(name, &st) : stat(name, &st)) != 0) return false;
  if (!S_ISREG(st.st_mode) && !(entryPath && S_ISLNK(st.st_mode))) return false;
  *found = packLocalTime(st.st_mtime);
  return true;
}

void HostSystem::setFileDateTime(Handle h, PackedDateTime when) {
  if (h < 0 || h == kStdPrinter || h == testNul_) return;
  struct stat st {};
  if (fstat(h, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::time_t t;
  if (!unpackLocalTime(when, &t)) return;
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // only the write time is kept, as on MS-DOS
  times[1].tv_sec = t;
  (void)futimens(h, times);
}

char HostSystem::switchCharacter() { return '-'; }

bool HostSystem::printerMode(std::uint8_t* mode) {
  *mode = static_cast<std::uint8_t>(printerMode_);
  return true;
}

void HostSystem::setPrinterMode(std::uint8_t mode) { printerMode_ = mode; }

void HostSystem::printerChar(std::uint8_t c) { spool(spooler_, &c, 1); }

int HostSystem::readKey() {
  if (settings_.keysEnded) return kKeyEnd;
  std::uint8_t key = 0;
  termios saved{};
  bool terminal = isatty(kStdIn) && tcgetattr(kStdIn, &saved) == 0;
  if (terminal && settings_.questionsHidden && !awaitNoticed_) {
    notice({kHiddenQuestionNotice});
    awaitNoticed_ = true;
  }
  if (terminal) {
    // Raw input without echo; output processing stays, so "\r\n" still works
    // while the key is awaited. ISIG off: Ctrl-C arrives as a byte.
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    (void)tcflush(kStdIn, TCIFLUSH);
    breakState.terminal = saved;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    breakState.terminalChanged = 1;
    (void)tcsetattr(kStdIn, TCSANOW, &raw);
  }
  ssize_t got;
  do {
    got = ::read(kStdIn, &key, 1);
  } while (got < 0 && errno == EINTR);
  if (terminal) {
    (void)tcsetattr(kStdIn, TCSANOW, &saved);
    breakState.terminalChanged = 0;
  }
  if (got != 1) return kKeyEnd;
  if (terminal && key == kBreakByte) breakSequence();
  return key;
}

void HostSystem::installBreakHandler(std::uint8_t savedPrinterMode) {
  breakState.printerMode = &printerMode_;
  breakState.savedPrinterMode = savedPrinterMode;
  breakState.installed = 1;
  struct sigaction previous {};
  // A shell that started the program with SIGINT ignored (a background job)
  // keeps it that way.
  if (sigaction(SIGINT, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  struct sigaction handler {};
  handler.sa_handler = onInterrupt;
  sigemptyset(&handler.sa_mask);
  (void)sigaction(SIGINT, &handler, nullptr);
}

int HostSystem::exitStatus(int status) {
  endSpooler(spooler_);
  return spooler_.failed && status == 0 ? 1 : status;
}

void HostSystem::terminate(int status) {
  for (Replacement& r : replacements_)
    if (r.fd >= 0) keepExisting(r);
  status = exitStatus(status);
  // Every output is an unbuffered write(2): nothing is left to flush, and the
  // system closes the descriptors.
  _exit(status);
}

}  // namespace dunar
