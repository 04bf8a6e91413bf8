// The host system on a real file system, terminal, spooler and process.
//
// Whatever changes process-wide state (the working directory, limits, signal
// dispositions, standard descriptors, TZ) runs in a forked child that ends
// with _exit; the child reports the first check that failed as its exit code
// and the parent asserts on it.
#include "support/temp_dir_test.h"
#include "sys/host_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace dunar {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Kept above every exit status (0 to 255), so an outcome from a signal never collides with a code
// a child returns.
constexpr int kKilledBase = 1000;  // outcome of a child ended by signal s: kKilledBase + s

// Runs body in a child process; the outcome is body's result, or kKilledBase
// plus the signal that ended the child.
int inChild(const std::function<int()>& body) {
  // The child leaves through _exit, so atexit handlers and the buffered streams copied from the
  // parent are not run or flushed a second time.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only the low eight bits of a child's exit code survive, so bodies return small codes, and 0
  // means every check in the body passed.
  return WIFSIGNALED(status) ? kKilledBase + WTERMSIG(status) : WEXITSTATUS(status);
}

// The same outcome rule as inChild, for tests that fork by hand because the parent must act on the
// child while it runs.
int waitOutcome(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? kKilledBase + WTERMSIG(status) : WEXITSTATUS(status);
}

// Reads the whole file as raw bytes; used for spooler output, captured standard error and the
// executable's output files.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// chmod sets the exact mode whatever the umask is, so a script written with 0755 can be run as a
// spooler command.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// Descriptors 0 to 2 and the printer handle count as standard; the tests use this to check that
// opened files never land on them.
bool isStandard(Handle h) { return h >= 0 && h <= 2 ? true : h == kStdPrinter; }

// Day in bits 0 to 4, month in bits 5 to 8, years since 1980 in bits 9 to 15: 1991-06-15 gives (11
// << 9) | (6 << 5) | 15 = 5839, and the seven year bits end the range at 2107.
constexpr std::uint16_t packDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Hours in bits 11 to 15, minutes in bits 5 to 10, halved seconds in bits 0 to 4, so odd seconds
// are lost: 12:30:44 gives (12 << 11) | (30 << 5) | 22 = 25558, and 13:14:45 packs the same as
// 13:14:44.
constexpr std::uint16_t packTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// timegm reads the fields as UTC whatever TZ holds, so the expected moments do not depend on the
// zone a case sets.
std::time_t utcSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// Each test works in the fixture's temporary directory, reached through dir_ and path().
class HostSystemTest : public sim::TempDirTest {
};

// --- files ---

TEST_F(HostSystemTest, FileRoundTripThroughCreateWriteReadSeek) {
  // The name given is what ownPath reports back; the file operations here do not use it.
  HostSystem host("PROG.EXE");
  Bytes data(100000);
  // A byte pattern that does not repeat every 256 bytes, so a misplaced block or a wrong seek
  // shows up as a mismatch.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  const std::string name = path("DATA.BIN");

  Handle w = host.create(name.c_str());
  ASSERT_NE(w, kNoHandle);
  EXPECT_FALSE(isStandard(w));
  EXPECT_EQ(host.write(w, data.data(), data.size()), static_cast<long>(data.size()));
  host.close(w);

  Handle r = host.openForReading(name.c_str());
  ASSERT_NE(r, kNoHandle);
  EXPECT_FALSE(isStandard(r));
  // Sixteen spare bytes, so a read that returned more than was written would give a longer result
  // and fail the comparison.
  Bytes back(data.size() + 16);
  std::size_t got = 0;
  // read may return fewer bytes than asked, so it loops until read returns 0 at the end of the
  // file, or a negative error.
  for (long n; (n = host.read(r, back.data() + got, back.size() - got)) > 0;) got += static_cast<std::size_t>(n);
  back.resize(got);
  EXPECT_EQ(back, data);

  const std::int64_t size = static_cast<std::int64_t>(data.size());
  struct SeekCase {
    SeekFrom from;
    std::int64_t offset;
    bool ok;
    std::int64_t position;
  };
  // A target past the end is accepted and reported as the new position; a target before the start
  // is refused, whether from Start with -1 or from End with -(size + 1).
  const SeekCase cases[] = {
      {SeekFrom::Start, 6, true, 6},        {SeekFrom::End, -5, true, size - 5},
      {SeekFrom::End, 0, true, size},       {SeekFrom::Start, size + 10, true, size + 10},
      {SeekFrom::Start, -1, false, 0},      {SeekFrom::End, -(size + 1), false, 0},
  };
  for (const SeekCase& c : cases) {
    // A sentinel, so a success that leaves position unset fails the comparison.
    std::uint32_t position = 0xDEADBEEF;
    EXPECT_EQ(host.seek(r, c.offset, c.from, &position), c.ok) << c.offset;
    if (c.ok) {
      EXPECT_EQ(position, static_cast<std::uint32_t>(c.position)) << c.offset;
    }
  }
  std::uint32_t position = 0;
  // Reads after a seek come from the new position: bytes 6 to 9 of the data.
  ASSERT_TRUE(host.seek(r, 6, SeekFrom::Start, &position));
  std::uint8_t four[4] = {};
  ASSERT_EQ(host.read(r, four, 4), 4);
  EXPECT_EQ(Bytes(four, four + 4), Bytes(data.begin() + 6, data.begin() + 10));
  host.close(r);

  w = host.create(name.c_str());  // truncates
  ASSERT_NE(w, kNoHandle);
  host.close(w);
  r = host.openForReading(name.c_str());
  // From End with offset 0 reports the length, so 0 here proves that creating the existing name
  // emptied it.
  ASSERT_TRUE(host.seek(r, 0, SeekFrom::End, &position));
  EXPECT_EQ(position, 0u);
  host.close(r);

  host.remove(name.c_str());
  EXPECT_FALSE(std::filesystem::exists(name));
}

// "NUL" is a name like any other, in any spelling; the null device is reached
// only through the program's own request for it.
TEST_F(HostSystemTest, NulIsAFileAndTheNullDeviceIsOnlyTheProgramsOwn) {
  // chdir changes the whole process's working directory, so it runs in a child; the names below
  // are then relative to the temporary directory.
  int outcome = inChild([&] {
    if (chdir(dir_.c_str()) != 0) return 10;
    HostSystem host("PROG.EXE");
    const std::uint8_t text[] = {'a', 'b', 'c', 'd', 'e'};
    std::uint8_t in[5];
    // Both uses of the null device accept writes; the quiet channel is also read, and reads as end
    // of input, 0 bytes.
    for (NullUse use : {NullUse::QuietChannel, NullUse::TestOutput}) {
      Handle h = host.openNullDevice(use);
      if (h == kNoHandle) return 11;
      // The quiet switch's message channel is read from and written to.
      if (use == NullUse::QuietChannel && host.read(h, in, 5) != 0) return 12;
      if (host.write(h, text, 5) != 5) return 13;
      host.close(h);
    }
    // Device-like names in mixed cases still create, hold and give back real files in the working
    // directory.
    for (const char* name : {"NUL", "nul.txt", "Con"}) {
      Handle h = host.create(name);
      if (h == kNoHandle) return 14;
      if (host.write(h, text, 5) != 5) return 15;
      host.close(h);
      Handle r = host.openForReading(name);
      if (r == kNoHandle || host.read(r, in, 5) != 5) return 16;
      host.close(r);
    }
    return 0;
  });
  EXPECT_EQ(outcome, 0);
  std::set<std::string> names;
  // Exactly these three files exist afterwards: opening the null device left nothing in the
  // directory.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"Con", "NUL", "nul.txt"}));
  // read is the fixture's helper; the file named NUL holds the five bytes written through create.
  EXPECT_EQ(read("NUL"), "abcde");
}

// A special file at a path is neither written to nor replaced, and the date
// of what is not a regular file (the null device) is left alone.
TEST_F(HostSystemTest, SpecialFilesAreNeitherWrittenNorDated) {
  HostSystem host("PROG.EXE");
  const std::string fifo = path("FIFO");
  // A FIFO stands in for any special file at a path.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(host.create(fifo.c_str()), kNoHandle);
  struct stat st {};
  // lstat, not stat, so a symlink or a regular file put in its place would also fail the check.
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // The date passed is a valid packed value, so only the handle's file type can account for the
  // unchanged modification time.
  struct stat before {};
  ASSERT_EQ(stat("/dev/null", &before), 0);
  Handle h = host.openNullDevice(NullUse::TestOutput);
  ASSERT_NE(h, kNoHandle);
  host.setFileDateTime(h, {packDate(1991, 6, 15), packTime(12, 30, 44)});
  host.close(h);
  struct stat after {};
  ASSERT_EQ(stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_mtime, before.st_mtime);
}

TEST_F(HostSystemTest, DirectoriesAreNeitherOpenedNorCreated) {
  HostSystem host("PROG.EXE");
  ASSERT_EQ(mkdir(path("SUB").c_str(), 0755), 0);
  // open returns the lowest free descriptor, so probe records the number the next open would get.
  int probe = open("/dev/null", O_RDONLY);
  ::close(probe);

  EXPECT_EQ(host.openForReading(path("SUB").c_str()), kNoHandle);
  EXPECT_EQ(host.openForReading(path("MISSING").c_str()), kNoHandle);
  // Creating over a directory and inside a missing directory are both refused.
  EXPECT_EQ(host.create(path("SUB").c_str()), kNoHandle);
  EXPECT_EQ(host.create(path("NODIR/FILE").c_str()), kNoHandle);

  // The refused directory's descriptor was given back.
  int again = open("/dev/null", O_RDONLY);
  // The same number comes back only if none of the refused opens still holds a descriptor.
  EXPECT_EQ(again, probe);
  ::close(again);
}

TEST_F(HostSystemTest, FileAttributesTellDirectoriesFromFiles) {
  HostSystem host("PROG.EXE");
  ASSERT_EQ(mkdir(path("SUB").c_str(), 0755), 0);
  writeFile(path("FILE.TXT"), "x");
  // kDirectoryAttribute for a directory, 0x20 for a regular file, and -1 when the path cannot be
  // examined, including a path that runs through a file.
  const struct {
    std::string name;
    int attributes;
  } cases[] = {
      {path("SUB"), kDirectoryAttribute},
      {path("FILE.TXT"), 0x20},
      {path("MISSING"), -1},
      {path("FILE.TXT/X"), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(host.fileAttributes(c.name.c_str()), c.attributes) << c.name;
}

// --- dates and times ---

struct DateTimeCase {
  // A POSIX TZ value, set in the child before the host is built.
  const char* tz;
  // The local date and time, in the form packDate and packTime produce.
  PackedDateTime packed;
  std::time_t utc;  // the same moment as seconds since the epoch
};

// POSIX TZ strings, so that no time-zone database is needed.
constexpr char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// kBerlin is UTC+1, and UTC+2 in summer time, which runs from the last Sunday of March to the last
// Sunday of October at 03:00.
TEST_F(HostSystemTest, SetFileDateTimeWritesLocalTimeThatFindFileReadsBack) {
  // 12:30:44 in Berlin is 10:30:44 UTC in June, in summer time, and 11:30:44 in January; 23:59:58
  // on 1999-12-31 in EST5 is 04:59:58 UTC the next day; the last two rows are the two ends of the
  // packed range.
  const DateTimeCase cases[] = {
      {"UTC0", {packDate(1991, 6, 15), packTime(12, 30, 44)}, utcSeconds(1991, 6, 15, 12, 30, 44)},
      {kBerlin, {packDate(1991, 6, 15), packTime(12, 30, 44)}, utcSeconds(1991, 6, 15, 10, 30, 44)},
      {kBerlin, {packDate(1991, 1, 15), packTime(12, 30, 44)}, utcSeconds(1991, 1, 15, 11, 30, 44)},
      {"EST5", {packDate(1999, 12, 31), packTime(23, 59, 58)}, utcSeconds(2000, 1, 1, 4, 59, 58)},
      {"UTC0", {packDate(1980, 1, 1), packTime(0, 0, 0)}, utcSeconds(1980, 1, 1, 0, 0, 0)},
      {"UTC0", {packDate(2107, 12, 31), packTime(23, 59, 58)}, utcSeconds(2107, 12, 31, 23, 59, 58)},
  };
  const std::string name = path("DATED.TXT");
  for (const DateTimeCase& c : cases) {
    // TZ and tzset act on the whole process, so each case runs in its own child.
    int outcome = inChild([&] {
      setenv("TZ", c.tz, 1);
      tzset();
      HostSystem host("PROG.EXE");
      Handle h = host.create(name.c_str());
      if (h == kNoHandle) return 10;
      const std::uint8_t byte = 'x';
      if (host.write(h, &byte, 1) != 1) return 11;
      // Set after the last write, since a write would move the modification time again.
      host.setFileDateTime(h, c.packed);
      host.close(h);
      PackedDateTime found{};
      if (!host.findFile(name.c_str(), &found)) return 12;
      // findFile reads the modification time back as local time in the same zone, so the packed
      // value must come back unchanged.
      if (found.date != c.packed.date || found.time != c.packed.time) return 13;
      return 0;
    });
    EXPECT_EQ(outcome, 0) << c.tz << " " << c.packed.date;
    struct stat st {};
    // Checked in the parent, whose TZ is untouched, against the absolute moment in seconds.
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, c.utc) << c.tz << " " << c.packed.date;
  }
}

TEST_F(HostSystemTest, FindFilePacksModificationTimesAndClampsToTheFormatsRange) {
  // 13:14:45 packs as 13:14:44 because seconds are halved; midnight UTC on 2000-07-01 is 02:00 in
  // Berlin summer time; moments before 1980 (the last second of 1979, the epoch, and -1000000000,
  // in 1938) clamp to 1980-01-01 00:00:00; moments after 2107-12-31 23:59:58 clamp to that value.
  const DateTimeCase cases[] = {
      {"UTC0", {packDate(2000, 2, 29), packTime(13, 14, 44)}, utcSeconds(2000, 2, 29, 13, 14, 45)},
      {kBerlin, {packDate(2000, 7, 1), packTime(2, 0, 0)}, utcSeconds(2000, 7, 1, 0, 0, 0)},
      {"UTC0", {packDate(1980, 1, 1), packTime(0, 0, 0)}, utcSeconds(1979, 12, 31, 23, 59, 59)},
      {"UTC0", {packDate(1980, 1, 1), packTime(0, 0, 0)}, 0},
      {"UTC0", {packDate(1980, 1, 1), packTime(0, 0, 0)}, -1000000000},
      {"UTC0", {packDate(2107, 12, 31), packTime(23, 59, 58)}, utcSeconds(2108, 1, 1, 0, 0, 0)},
      {"UTC0", {packDate(2107, 12, 31), packTime(23, 59, 58)}, utcSeconds(2200, 6, 1, 0, 0, 0)},
  };
  const std::string name = path("OLD.TXT");
  writeFile(name, "x");
  for (const DateTimeCase& c : cases) {
    timespec times[2] = {};
    // UTIME_OMIT leaves the access time as it is; only the modification time is set, to c.utc with
    // zero nanoseconds.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = c.utc;
    // The time is set from the parent, so it is already on disk when the child reads it.
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    int outcome = inChild([&] {
      setenv("TZ", c.tz, 1);
      tzset();
      HostSystem host("PROG.EXE");
      PackedDateTime found{};
      if (!host.findFile(name.c_str(), &found)) return 10;
      if (found.date != c.packed.date) return 11;
      if (found.time != c.packed.time) return 12;
      return 0;
    });
    EXPECT_EQ(outcome, 0) << c.tz << " " << c.utc;
  }
}

TEST_F(HostSystemTest, FindFileFindsOnlyRegularFiles) {
  HostSystem host("PROG.EXE");
  ASSERT_EQ(mkdir(path("SUB").c_str(), 0755), 0);
  // A directory, a missing name and a character device are all reported as not found.
  for (const std::string& name : {path("SUB"), path("MISSING"), std::string("/dev/null")}) {
    PackedDateTime found{};
    EXPECT_FALSE(host.findFile(name.c_str(), &found)) << name;
  }
}

// --- writes that fall short, positions beyond 32 bits ---

TEST_F(HostSystemTest, FileSizeLimitGivesAShortWriteNotADeadProcess) {
  const std::string name = path("BIG.BIN");
  int outcome = inChild([&] {
    // Under the default disposition the signal would end the child, and the outcome would be
    // kKilledBase + SIGXFSZ instead of 0.
    std::signal(SIGXFSZ, SIG_DFL);  // the host itself must ignore it
    // The limit is 1000 bytes, so a 4096-byte write can store only 1000 of them.
    rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    HostSystem host("PROG.EXE");
    Bytes block(4096, 'z');
    Handle h = host.create(name.c_str());
    if (h == kNoHandle) return 11;
    if (host.write(h, block.data(), block.size()) != 1000) return 12;
    // At the limit nothing more fits: the host reports 0 bytes rather than -1, and the process
    // goes on.
    if (host.write(h, block.data(), 10) != 0) return 13;
    host.close(h);
    return 0;
  });
  EXPECT_EQ(outcome, 0);
  // The file on disk holds exactly the bytes that fitted under the limit.
  EXPECT_EQ(std::filesystem::file_size(name), 1000u);
}

TEST_F(HostSystemTest, FullDeviceAndBadHandleWrites) {
  HostSystem host("PROG.EXE");
  const std::uint8_t text[] = {'a', 'b', 'c'};
  // Opened here: the host's create never opens a device.
  Handle full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(host.write(full, text, 3), 0);  // a full disk: short, not an error
  host.close(full);
  // 9999 is no open descriptor, so the write fails with -1, and so does a read even with a null
  // buffer and a count of 0.
  EXPECT_EQ(host.write(9999, text, 3), -1);
  EXPECT_EQ(host.read(9999, nullptr, 0), -1);
}

TEST_F(HostSystemTest, PositionsBeyond32BitsAreRefused) {
  HostSystem host("PROG.EXE");
  // Handles are host descriptors here, so ftruncate can be called on one directly.
  Handle h = host.create(path("SPARSE.BIN").c_str());
  ASSERT_NE(h, kNoHandle);
  const std::int64_t fiveGiB = 5LL << 30;
  // ftruncate makes a sparse 5 GiB file without writing its contents.
  ASSERT_EQ(ftruncate(h, fiveGiB), 0);
  std::uint32_t position = 0;
  // 0xFFFFFFFF is the largest position a uint32 can hold and is accepted; one more, 0x100000000,
  // is refused.
  EXPECT_TRUE(host.seek(h, 0xFFFFFFFFLL, SeekFrom::Start, &position));
  EXPECT_EQ(position, 0xFFFFFFFFu);
  EXPECT_FALSE(host.seek(h, 0x100000000LL, SeekFrom::Start, &position));
  // The end, at 5 GiB, does not fit in 32 bits, so even a zero offset from End is refused.
  EXPECT_FALSE(host.seek(h, 0, SeekFrom::End, &position));
  // 5 GiB - (5 GiB - 100) = 100, which fits: a large offset is accepted when the resulting
  // position is small.
  EXPECT_TRUE(host.seek(h, -(fiveGiB - 100), SeekFrom::End, &position));
  EXPECT_EQ(position, 100u);
  host.close(h);
}

// --- standard handles and keys ---

TEST_F(HostSystemTest, ReadKeyFromAPipeGivesTheBytesThenTheEnd) {
  int outcome = inChild([] {
    int ends[2];
    // Every byte is in the pipe before the write end is closed, so once they are read readKey sees
    // end of file.
    if (pipe(ends) != 0) return 10;
    const char typed[] = {'y', '\r', '\x03', '\xFF'};  // not a terminal: 0x03 is a plain byte
    if (::write(ends[1], typed, sizeof typed) != static_cast<ssize_t>(sizeof typed)) return 11;
    ::close(ends[1]);
    // The read end replaces standard input before the host is built.
    dup2(ends[0], STDIN_FILENO);
    HostSystem host("PROG.EXE");
    // The break handler is installed, yet 0x03 from something that is not a terminal still comes
    // back as a key.
    host.installBreakHandler(0x80);
    for (char c : typed) {
      // Cast to uint8, so 0xFF compares as 255 whether char is signed or not.
      if (host.readKey() != static_cast<std::uint8_t>(c)) return 12;
    }
    // End of input is reported as kKeyEnd, and again on every later call.
    if (host.readKey() != kKeyEnd) return 13;
    if (host.readKey() != kKeyEnd) return 14;
    return 0;
  });
  EXPECT_EQ(outcome, 0);
}

TEST_F(HostSystemTest, ClosedStandardDescriptorsAreNeverHandedToFiles) {
  const std::string name = path("FILE.TXT");
  writeFile(name, "x");
  int outcome = inChild([&] {
    // With 0 and 1 closed, open's lowest-number rule would hand those numbers to the next files;
    // descriptor 2 stays open.
    for (int fd : {0, 1, 3, 4}) ::close(fd);
    HostSystem host("PROG.EXE");
    if (host.readKey() != kKeyEnd) return 10;  // standard input became /dev/null
    Handle a = host.openForReading(name.c_str());
    Handle b = host.create(path("NEW.TXT").c_str());
    Handle c = host.openForReading(name.c_str());
    if (a == kNoHandle || b == kNoHandle || c == kNoHandle) return 11;
    if (isStandard(a) || isStandard(b) || isStandard(c)) return 12;
    return 0;
  });
  EXPECT_EQ(outcome, 0);
}

TEST_F(HostSystemTest, ClosedStandardOutputMakesWritesFailWithoutSigpipe) {
  int outcome = inChild([] {
    std::signal(SIGPIPE, SIG_DFL);  // the host itself must ignore it
    int ends[2];
    if (pipe(ends) != 0) return 10;
    ::close(ends[0]);
    // Standard output becomes a pipe whose read end is already closed, so a write fails with EPIPE
    // and raises SIGPIPE, which under the default disposition would end the child.
    dup2(ends[1], STDOUT_FILENO);
    HostSystem host("PROG.EXE");
    const std::uint8_t text[] = {'h', 'i'};
    // The write fails with -1 and the child goes on.
    if (host.write(kStdOut, text, 2) != -1) return 11;
    host.close(kStdOut);  // standard handles stay open
    // F_GETFD fails only on a closed descriptor, so success shows that descriptor 1 is still open.
    if (fcntl(STDOUT_FILENO, F_GETFD) == -1) return 12;
    return 0;
  });
  EXPECT_EQ(outcome, 0);
}

// --- terminal: a pseudo-terminal stands in for the keyboard ---

struct Pty {
  // The parent keeps the master to type keys and to read the terminal's settings.
  int master = -1;
  // The slave device's name; stays empty when any step of opening failed, which the tests assert
  // on.
  std::string slave;
};

Pty openPty() {
  Pty p;
  p.master = posix_openpt(O_RDWR | O_NOCTTY);
  // grantpt and unlockpt must succeed before the slave can be opened; ptsname gives its name.
  if (p.master >= 0 && grantpt(p.master) == 0 && unlockpt(p.master) == 0) p.slave = ptsname(p.master);
  return p;
}

// Makes the pty's slave standard input of this (child) process.
bool slaveAsStdin(const Pty& p) {
  // O_NOCTTY keeps the slave from becoming the child's controlling terminal.
  int fd = open(p.slave.c_str(), O_RDWR | O_NOCTTY);
  return fd >= 0 && dup2(fd, STDIN_FILENO) == STDIN_FILENO;
}

// Waits until the child's key read has put the terminal in raw mode; false
// when the child ends first or the mode never comes (bounded, so a broken
// readKey fails instead of hanging).
bool waitForRawMode(int master, pid_t child, termios* seen) {
  // Up to 20000 tries a millisecond apart, about twenty seconds at most.
  for (int i = 0; i < 20000; ++i) {
    // Settings read through the master are the terminal's; a cleared ICANON is the sign of raw
    // mode.
    if (tcgetattr(master, seen) == 0 && (seen->c_lflag & ICANON) == 0) return true;
    siginfo_t info{};
    // WNOWAIT leaves an ended child waitable, so waitOutcome can still collect its status; WNOHANG
    // keeps this check from blocking.
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child) {
      return false;
    }
    usleep(1000);
  }
  return false;
}

// After the child has ended, the terminal must be back in line mode with echo, signal keys and
// carriage-return translation on.
void expectCookedMode(int master) {
  termios t{};
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
  EXPECT_NE(t.c_lflag & ISIG, 0u);
  EXPECT_NE(t.c_iflag & ICRNL, 0u);
}

TEST_F(HostSystemTest, KeyOnATerminalIsReadRawWithoutEchoAfterTheTypeAheadIsDropped) {
  // Enter comes back as 0x0D, not translated to a newline, and escape and 0x1A come through as
  // plain keys.
  const struct {
    char typed;
    int key;
  } cases[] = {{'y', 'y'}, {'\r', 0x0D}, {'\x1B', 0x1B}, {'\x1A', 0x1A}};
  for (const auto& c : cases) {
    Pty pty = openPty();
    ASSERT_FALSE(pty.slave.empty());
    pid_t pid = fork();
    if (pid == 0) {
      if (!slaveAsStdin(pty)) _exit(10);
      // Type-ahead, complete as a line so that it is surely queued.
      if (::write(pty.master, "abc\n", 4) != 4) _exit(11);
      pollfd in{STDIN_FILENO, POLLIN, 0};
      // poll waits up to 20 seconds until the line is readable on the slave.
      if (poll(&in, 1, 20000) != 1) _exit(12);
      HostSystem host("PROG.EXE");
      host.installBreakHandler(0x80);
      int key = host.readKey();
      // Exit 13 means readKey returned the type-ahead's first byte; 14 means some other wrong key.
      _exit(key == c.key ? 0 : key == 'a' ? 13 : 14);
    }
    termios raw{};
    // The key is typed only once raw mode is seen, so it cannot be part of the dropped type-ahead.
    if (waitForRawMode(pty.master, pid, &raw)) {
      // Raw mode turns off echo and signal keys but keeps output processing.
      EXPECT_EQ(raw.c_lflag & (ECHO | ISIG), 0u);
      EXPECT_NE(raw.c_oflag & OPOST, 0u);
      EXPECT_EQ(::write(pty.master, &c.typed, 1), 1);
    } else {
      ADD_FAILURE() << "no key read in raw mode";
      // The child may be blocked in its read forever, so it is killed; its outcome then fails the
      // check below.
      kill(pid, SIGKILL);
    }
    EXPECT_EQ(waitOutcome(pid), 0) << static_cast<int>(c.typed);
    // Checked after the child has ended, so these are the settings left behind when it ended.
    expectCookedMode(pty.master);
    ::close(pty.master);
  }
}

TEST_F(HostSystemTest, BreakAtAKeyReadRestoresTheTerminalAndEndsBySigint) {
  enum class Break { TypedCtrlC, Signal };
  for (Break how : {Break::TypedCtrlC, Break::Signal}) {
    Pty pty = openPty();
    ASSERT_FALSE(pty.slave.empty());
    pid_t pid = fork();
    if (pid == 0) {
      if (!slaveAsStdin(pty)) _exit(10);
      HostSystem host("PROG.EXE");
      host.installBreakHandler(0x80);
      host.setPrinterMode(0xA0);
      (void)host.readKey();
      _exit(11);  // a break never comes back
    }
    termios raw{};
    if (!waitForRawMode(pty.master, pid, &raw)) {
      ADD_FAILURE() << "no key read in raw mode";
      kill(pid, SIGKILL);
    } else if (how == Break::TypedCtrlC) {
      // With ISIG off in raw mode, 0x03 reaches the key read as a byte; the outcome shows the host
      // turning it into an end by SIGINT.
      EXPECT_EQ(::write(pty.master, "\x03", 1), 1);
    } else {
      // A signal sent from outside while the child waits in its key read.
      EXPECT_EQ(kill(pid, SIGINT), 0);
    }
    // Either way the child ends by SIGINT itself, not with an exit code, and the terminal is
    // restored as well.
    EXPECT_EQ(waitOutcome(pid), kKilledBase + SIGINT);
    expectCookedMode(pty.master);
    ::close(pty.master);
  }
}

TEST_F(HostSystemTest, BreakHandlerEndsTheRunBySigintUnlessSigintWasIgnored) {
  EXPECT_EQ(inChild([] {
              HostSystem host("PROG.EXE");
              host.installBreakHandler(0x80);
              // With the handler installed, raising SIGINT ends the child by that signal, so 10 is
              // never returned.
              raise(SIGINT);
              return 10;
            }),
            kKilledBase + SIGINT);
  EXPECT_EQ(inChild([] {
              // An ignored SIGINT stays ignored after installBreakHandler, so raise has no effect
              // and the body returns 0.
              std::signal(SIGINT, SIG_IGN);  // a background job
              HostSystem host("PROG.EXE");
              host.installBreakHandler(0x80);
              raise(SIGINT);
              return 0;
            }),
            0);
}

// --- printer ---

class HostPrinterTest : public HostSystemTest {
 protected:
  // A spooler script that keeps what it is sent in the file "printed". It
  // takes a moment after its input ends before the file appears, so a run
  // that does not wait for its spooler leaves no file behind yet.
  std::string catSpooler() {
    // Written into the temporary directory with mode 0755, so the host can run it as a command.
    std::string script = path("spool.sh");
    writeFile(script,
              "#!/bin/sh\ncat > '" + path("printing") + "'\nsleep 0.2\nmv '" + path("printing") + "' '" +
                  path("printed") + "'\n",
              0755);
    return script;
  }
};

TEST_F(HostPrinterTest, PrintedBytesReachTheSpoolerByTheEndOfTheRun) {
  const std::string spooler = catSpooler();
  int outcome = inChild([&] {
    // Set in the child before the host is built, so the parent's environment is untouched.
    setenv("DUNAR_PRINTER_COMMAND", spooler.c_str(), 1);
    HostSystem host("PROG.EXE");
    const std::uint8_t text[] = {'H', 'e', 'l', 'l', 'o', ',', ' '};
    if (host.write(kStdPrinter, text, sizeof text) != 7) return 10;
    // printerChar appends single bytes after the written ones, so the printout is the seven bytes,
    // then '!' and a form feed.
    host.printerChar('!');
    host.printerChar('\f');
    std::uint32_t position = 0;
    // The printer cannot be positioned or read: seek gives false and read gives -1.
    if (host.seek(kStdPrinter, 0, SeekFrom::Start, &position)) return 11;
    if (host.read(kStdPrinter, nullptr, 0) != -1) return 12;
    // The file "printed" exists after the exit only if the script's sleep and mv finished before
    // the child ended with code 7.
    host.terminate(7);  // waits for the spooler
  });
  EXPECT_EQ(outcome, 7);
  EXPECT_EQ(readFile(path("printed")), "Hello, !\f");
}

TEST_F(HostPrinterTest, TheSpoolerStartsOnlyAtTheFirstPrintedByte) {
  const std::string spooler = catSpooler();
  int outcome = inChild([&]() -> int {
    setenv("DUNAR_PRINTER_COMMAND", spooler.c_str(), 1);
    HostSystem host("PROG.EXE");
    (void)host.write(kStdPrinter, nullptr, 0);
    // Only a zero-byte write came before terminate, so no spooler runs and no file can appear.
    host.terminate(0);
  });
  EXPECT_EQ(outcome, 0);
  EXPECT_FALSE(std::filesystem::exists(path("printed")));
}

TEST_F(HostPrinterTest, AMissingSpoolerIsReportedOnceAndTheBytesDropped) {
  // A custom command is shown by the name it was given; without one, the default lp is shown.
  const struct {
    bool custom;
    std::string shownName;
  } cases[] = {{true, path("no-such-spooler")}, {false, "lp"}};
  for (const auto& c : cases) {
    const std::string errors = path("stderr.txt");
    int outcome = inChild([&] {
      // Standard error goes to a file, so the whole message can be compared.
      int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, STDERR_FILENO) != STDERR_FILENO) return 10;
      if (c.custom) {
        setenv("DUNAR_PRINTER_COMMAND", c.shownName.c_str(), 1);
      } else {
        unsetenv("DUNAR_PRINTER_COMMAND");
        setenv("PATH", dir_.c_str(), 1);  // no lp to be found
      }
      HostSystem host("PROG.EXE");
      const std::uint8_t text[] = {'a', 'b', 'c'};
      // The write still reports all three bytes, though they are dropped.
      if (host.write(kStdPrinter, text, 3) != 3) return 11;
      host.printerChar('d');
      host.printerChar('e');
      host.terminate(0);
    });
    EXPECT_EQ(outcome, 1) << c.shownName;  // nothing was printed: the run cannot end well
    // One message for the write and both printerChar calls together, not one per call.
    EXPECT_EQ(readFile(errors),
              "dunar: cannot start the print spooler (" + c.shownName + "); printer output is dropped\n");
  }
}

TEST_F(HostPrinterTest, ASpoolerThatQuitsEarlyDropsTheRestWithoutSigpipe) {
  const std::string spooler = path("quit.sh");
  writeFile(spooler, "#!/bin/sh\nexit 0\n", 0755);
  int outcome = inChild([&] {
    std::signal(SIGPIPE, SIG_DFL);  // the host itself must ignore it
    setenv("DUNAR_PRINTER_COMMAND", spooler.c_str(), 1);
    HostSystem host("PROG.EXE");
    // The write meets a spooler that has already exited; the host still reports every byte as
    // written and does not die of SIGPIPE.
    Bytes page(1 << 20, 'p');  // more than a pipe holds
    if (host.write(kStdPrinter, page.data(), page.size()) != static_cast<long>(page.size())) return 10;
    if (host.write(kStdPrinter, page.data(), 10) != 10) return 11;
    host.printerChar('!');
    host.terminate(0);
  });
  // Exit 1 although terminate was given 0.
  EXPECT_EQ(outcome, 1);  // the printout is lost: the run cannot end well
}

TEST_F(HostSystemTest, PrinterModeIsAByteKeptByTheHost) {
  HostSystem host("PROG.EXE");
  std::uint8_t mode = 0;
  ASSERT_TRUE(host.printerMode(&mode));
  // The starting mode is 0x80.
  EXPECT_EQ(mode, 0x80);
  // The byte is stored as given and read back unchanged.
  host.setPrinterMode(0x80 | kRawModeBit);
  ASSERT_TRUE(host.printerMode(&mode));
  EXPECT_EQ(mode, 0x80 | kRawModeBit);
}

// --- what the host tells the program about itself ---

TEST_F(HostSystemTest, OwnPathAndEnvironmentMustFitTheirArea) {
  HostSystem host("GAMES.EXE");
  char out[16];
  // The size counts the terminating zero: "GAMES.EXE" has 9 characters, so a size of 10 fits and 9
  // does not.
  EXPECT_TRUE(host.ownPath(out, 10));
  EXPECT_STREQ(out, "GAMES.EXE");
  EXPECT_FALSE(host.ownPath(out, 9));  // no room for the terminating zero
  HostSystem nameless("");
  // An empty program name gives no path at all.
  EXPECT_FALSE(nameless.ownPath(out, sizeof out));

  ASSERT_EQ(setenv("DUNAR_HOST_TEST_VAR", "C:\\DOS", 1), 0);
  // "C:\DOS" has 6 characters, so it needs 7 bytes with the zero, and 6 is refused.
  EXPECT_TRUE(host.environment("DUNAR_HOST_TEST_VAR", out, 7));
  EXPECT_STREQ(out, "C:\\DOS");
  EXPECT_FALSE(host.environment("DUNAR_HOST_TEST_VAR", out, 6));
  unsetenv("DUNAR_HOST_TEST_VAR");
  // An unset variable is reported as not found.
  EXPECT_FALSE(host.environment("DUNAR_HOST_TEST_VAR", out, sizeof out));

  EXPECT_LE(host.longestPath(), kPathAreaSize);
  EXPECT_GE(host.systemVersion(), 3);  // the version-2 routes never run here
  EXPECT_EQ(host.memoryView(0x90000, 16), nullptr);
  EXPECT_EQ(host.switchCharacter(), '-');
}

// --- the executable's own arguments ---

#ifdef DUNAR_EXECUTABLE
struct ExeResult {
  // -1 until the child has been waited for.
  int outcome = -1;
  std::string out;
  std::string err;
};

// args is taken by value, so its strings can give execv the mutable char pointers it takes.
ExeResult runExecutable(const std::string& dir, std::vector<std::string> args) {
  const std::string outFile = dir + "/exe.out";
  const std::string errFile = dir + "/exe.err";
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard input is /dev/null, so any read by the executable gets end of input at once.
    int in = open("/dev/null", O_RDONLY);
    // Codes 120 and 121 mark a failed setup or exec, kept apart from the executable's own codes.
    if (out < 0 || err < 0 || in < 0) _exit(120);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    // The preprocessor macro holds the executable's path; without it this part is not compiled.
    char exe[] = DUNAR_EXECUTABLE;
    argv.push_back(exe);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe, argv.data());
    _exit(121);
  }
  ExeResult r;
  r.outcome = waitOutcome(pid);
  r.out = readFile(outFile);
  r.err = readFile(errFile);
  return r;
}

TEST_F(HostSystemTest, ExecutableAnswersHelpAndVersionOnlyInTheProgramFilePosition) {
  const std::string usage = "Usage: dunar PROGRAM-FILE [-Q] [-option] [names...]\n";
  ExeResult help = runExecutable(dir_, {"--help"});
  EXPECT_EQ(help.outcome, 0);
  // rfind from position 0 only finds a prefix: the help text must start with the usage line.
  EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");

  ExeResult version = runExecutable(dir_, {"--version"});
  EXPECT_EQ(version.outcome, 0);
  EXPECT_EQ(version.out, "dunar 1.0.0\n");

  ExeResult none = runExecutable(dir_, {});
  // With no arguments the run fails with 1 and prints the same help text to standard error
  // instead.
  EXPECT_EQ(none.outcome, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, help.out);

  // After the program file, --help belongs to the program: here, one that is
  // not there to be run.
  ExeResult missing = runExecutable(dir_, {path("MISSING.EXE"), "--help"});
  // Exit 3, with a message on standard output, for a program file that cannot be found.
  EXPECT_EQ(missing.outcome, 3);
  EXPECT_NE(missing.out.find("Can't find: " + path("MISSING.EXE")), std::string::npos) << missing.out;
}
#endif

}  // namespace
}  // namespace dunar
