// The real executable on a terminal: a pseudo-terminal made here is the
// user's console. The child becomes a session leader with the pty's slave as
// its controlling terminal on descriptors 0 to 2; the test reads what the
// program shows from the master and types keys into it.
//
// The slave's output processing (OPOST) is switched off before the child
// starts, so the master delivers exactly the bytes the program wrote: its
// "\r\n" line ends arrive as they are, not as "\r\r\n". Input stays in the
// usual cooked mode (ICANON, ECHO, ISIG), the mode the program must put back
// after every key read.
//
// A key read clears the type-ahead before it waits, so a key typed too early
// is lost. A key is typed only once the program waits for one: the slave is in
// raw mode, and that raw mode belongs to a read that has not taken a key yet.
// To tell one read from the next, every typed key marks the raw mode it
// answers (kMarkSlot, unused outside canonical input); the program's restore
// of its saved mode wipes the mark, so raw mode without the mark is a new read.
//
// Every wait is bounded by one deadline per run: a program that hangs is
// killed and the test fails. Nothing is asserted about how long anything takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/e2e.h"
#include "support/temp_dir_test.h"
#include "sys/cp437.h"

namespace dunar::sim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kRunBound = std::chrono::seconds(20);  // a run that takes longer is hung
constexpr int kPumpMillis = 10;                       // poll interval while waiting
constexpr int kMarkSlot = VEOL2;
constexpr cc_t kMark = 0x1D;

// The pager's prompt and the wipe behind it.
const std::string kPrompt = "\rMore: Space for next screen, \x11\xC4\xD9 for next line, Esc to skip file";
const std::string kWipe = "\r" + std::string(64, ' ') + "\r";

class Terminal : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slaveName_ = ptsname(master_);
    slave_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_cc[kMarkSlot] = 0;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    TempDirTest::TearDown();
  }




  // Starts dunar on the terminal, in the terminal's mode from before any run.
  // typeAhead is typed first, while the terminal is cooked, and its echo is
  // taken away before the program starts. The run's locale is `locale` in
  // LANG, with LC_ALL and LC_CTYPE unset: "C" shows the program's own bytes.
  void start(std::vector<std::string> args, const std::string& typeAhead = "", const std::string& locale = "C") {
    deadline_ = Clock::now() + kRunBound;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before_), 0);
    transcript_.clear();
    if (!typeAhead.empty()) {
      ASSERT_EQ(::write(master_, typeAhead.data(), typeAhead.size()), static_cast<ssize_t>(typeAhead.size()));
      while (transcript_.find(typeAhead) == std::string::npos && !pastDeadline()) pump(kPumpMillis);
      ASSERT_NE(transcript_.find(typeAhead), std::string::npos) << "no echo of the type-ahead";
    }
    transcript_.clear();
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      close(slave_);
      if (setsid() < 0) _exit(120);
      int tty = open(slaveName_.c_str(), O_RDWR);  // the first terminal a session leader opens is its own
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(121);
      for (int fd = 0; fd <= 2; ++fd) dup2(tty, fd);
      if (tty > 2) close(tty);
      if (chdir(dir_.c_str()) != 0) _exit(122);
      unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      setenv("LANG", locale.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(DUNAR_EXECUTABLE)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(DUNAR_EXECUTABLE, argv.data());
      _exit(123);
    }
    ASSERT_GT(pid_, 0);
  }

  bool pastDeadline() const { return Clock::now() >= deadline_; }

  // Moves what the program has shown into the transcript, waiting up to
  // `millis` for the first byte.
  void pump(int millis) {
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, millis) == 1 && (p.revents & POLLIN) != 0) {
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return;
      transcript_.append(buf, static_cast<std::size_t>(n));
      millis = 0;
    }
  }

  bool childEnded() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }

  // Waits until the program waits for a key it has not been given yet.
  bool awaitKeyRead() {
    while (!pastDeadline()) {
      pump(kPumpMillis);
      termios t{};
      if (tcgetattr(slave_, &t) == 0 && (t.c_lflag & ICANON) == 0 && t.c_cc[kMarkSlot] != kMark) return true;
      if (childEnded()) return false;
    }
    return false;
  }

  // Types one key at the read awaited last, marking that read's raw mode.
  void type(char key) {
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    t.c_cc[kMarkSlot] = kMark;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
    ASSERT_EQ(::write(master_, &key, 1), 1);
  }

  // Each key once the program waits for it.
  void typeKeys(const std::string& keys) {
    for (char k : keys) {
      ASSERT_TRUE(awaitKeyRead()) << "no key read for " << static_cast<int>(k) << "; shown:\n" << transcript_;
      type(k);
    }
  }

  // Waits for the child to end (killing it at the deadline) and returns its
  // wait status.
  int finish() {
    int status = 0;
    for (;;) {
      pump(kPumpMillis);
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (pastDeadline()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        ADD_FAILURE() << "dunar did not end; shown:\n" << transcript_;
        break;
      }
    }
    pid_ = -1;
    return status;
  }

  // Everything the program showed (standard output and standard error);
  // only after finish(). Bytes written to the slave reach the master a little
  // later, in order: a mark written here behind the program's last byte
  // tells when all has come.
  std::string shown() {
    const std::string mark = "\x01end of run\x01";
    if (::write(slave_, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) return "<no end mark>";
    deadline_ = Clock::now() + kRunBound;
    std::size_t at;
    while ((at = transcript_.find(mark)) == std::string::npos && !pastDeadline()) pump(kPumpMillis);
    if (at == std::string::npos) return "<no end mark>" + transcript_;
    return transcript_.substr(0, at);
  }

  // What the program showed after its start-up text; only after finish().
  std::string shownAfterStartup() {
    RunResult r;
    r.output = shown();
    return r.output.rfind("<no end mark>", 0) == 0 ? r.output : afterStartup(r);
  }

  void expectTerminalAsBefore() const {
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag, before_.c_lflag);  // ECHO, ICANON, ISIG among them
    EXPECT_EQ(now.c_iflag, before_.c_iflag);
    EXPECT_EQ(now.c_oflag, before_.c_oflag);
    EXPECT_EQ(now.c_cflag, before_.c_cflag);
  }

  int master_ = -1;
  int slave_ = -1;  // kept open here, so the terminal's mode can be read after the run
  std::string slaveName_;
  termios before_{};
  pid_t pid_ = -1;
  Clock::time_point deadline_;
  std::string transcript_;
};

std::string numberedLines(int first, int last) {
  std::string s;
  for (int i = first; i <= last; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

TEST_F(Terminal, OverwriteQuestionTakesOnlyYesOrNoTypedAtTheKeyboard) {
  const struct {
    std::string typeAhead;  // typed before the run: the question must not take it
    std::string keys;       // typed one at a time, each once the program waits
    std::string answer;
    std::string left;  // A.TXT after the run
  } cases[] = {
      {"", "xy", "y\r\n Extracting: A.TXT\r\n", "alpha\r\n"},
      {"", "\r1N", "n\r\nA.TXT not extracted.\r\n", "old"},
      {"", "Y", "y\r\n Extracting: A.TXT\r\n", "alpha\r\n"},
      {"", "\x1bn", "n\r\nA.TXT not extracted.\r\n", "old"},
      {"y", "n", "n\r\nA.TXT not extracted.\r\n", "old"},
      {"n", "y", "y\r\n Extracting: A.TXT\r\n", "alpha\r\n"},
  };
  write("S.EXE", twoEntries());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeAhead + "|" + c.keys);
    write("A.TXT", bytesOf("old"));
    start({"S.EXE", "A.TXT"}, c.typeAhead);
    typeKeys(c.keys);
    int status = finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The ignored keys leave no trace: no echo, nothing shown.
    std::string expected = "\r\nSearching: S.EXE\r\nWarning!  file A.TXT already exists!  overwrite (y/n)? " + c.answer;
    EXPECT_EQ(shownAfterStartup(), expected);
    EXPECT_EQ(read("A.TXT"), c.left);
    expectTerminalAsBefore();
  }
}

TEST_F(Terminal, PagerStepsByScreenAndLineSkipsOnEscAndPausesAtTheEnd) {
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::stored("R.TXT", bytesOf(numberedLines(1, 60))))
                     .add(Entry::packed("T.TXT", bytesOf("tail\r\n")))
                     .end()
                     .programFile());
  start({"S.EXE", "-CM"});
  // First prompt: an ignored key, then Space. Second: Enter. Third: Esc. Then
  // any key at the end-of-entry pause of the second entry.
  typeKeys("x \r\x1bq");
  int status = finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Two name lines stand on the screen: the first prompt comes after 22 data
  // lines, the next after a whole screen, then after one line; Esc hides the
  // rest of R.TXT and its end pause.
  std::string expected = "\r\nUnarcing: S.EXE\r\n Extracting: <to console> R.TXT\r\n\r\n" + numberedLines(1, 22) +
                         kPrompt + kWipe + numberedLines(23, 46) + kPrompt + kWipe + numberedLines(47, 47) + kPrompt +
                         kWipe + "\r\n" + " un-Packing: <to console> T.TXT\r\n\r\ntail\r\n\r\n<EOF>\r     \r";
  EXPECT_EQ(shownAfterStartup(), expected);
  expectTerminalAsBefore();
}

TEST_F(Terminal, BreakDuringAKeyReadEndsBySigintWithTheTerminalRestored) {
  enum class Break { TypedCtrlC, KillSigint };
  const std::string question = "\r\nSearching: S.EXE\r\nWarning!  file A.TXT already exists!  overwrite (y/n)? ";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string keysFirst;  // typed before the break comes
    Break how;
    std::string shown;  // all the run shows: the break adds nothing
  } cases[] = {
      {"overwrite question, Ctrl-C", {"S.EXE", "A.TXT"}, "", Break::TypedCtrlC, question},
      {"overwrite question, kill", {"S.EXE", "A.TXT"}, "x", Break::KillSigint, question},
      {"pager prompt, Ctrl-C",
       {"S.EXE", "-CM", "L.TXT"},
       " ",
       Break::TypedCtrlC,
       "\r\nSearching: S.EXE\r\n Extracting: <to console> L.TXT\r\n\r\n" + numberedLines(1, 22) + kPrompt + kWipe +
           numberedLines(23, 46) + kPrompt},
      {"end pause, kill",
       {"S.EXE", "-CM", "B.DAT"},
       "",
       Break::KillSigint,
       "\r\nSearching: S.EXE\r\n Extracting: <to console> B.DAT\r\n\r\nb\r\n\r\n<EOF>"},
  };
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::stored("A.TXT", bytesOf("alpha\r\n")))
                     .add(Entry::stored("L.TXT", bytesOf(numberedLines(1, 100))))
                     .add(Entry::stored("B.DAT", bytesOf("b\r\n")))
                     .end()
                     .programFile());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("A.TXT", bytesOf("old"));
    start(c.args);
    typeKeys(c.keysFirst);
    ASSERT_TRUE(awaitKeyRead()) << transcript_;
    if (c.how == Break::TypedCtrlC) {
      type('\x03');
    } else {
      ASSERT_EQ(kill(pid_, SIGINT), 0);
    }
    int status = finish();
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGINT);
    }
    expectTerminalAsBefore();
    EXPECT_EQ(shownAfterStartup(), c.shown);
    EXPECT_EQ(read("A.TXT"), "old");
  }
}

// Under --json the user sees no question: none waits for a key. The
// existing file is kept, the pager shows everything, and the terminal is
// never switched to raw input (a run that waited would end at the deadline).
TEST_F(Terminal, UnderJsonNoQuestionWaitsForAKey) {
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::stored("A.TXT", bytesOf("alpha\r\n")))
                     .add(Entry::stored("L.TXT", bytesOf(numberedLines(1, 100))))
                     .end()
                     .programFile());
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> verdicts;  // in the report, in order
  } cases[] = {
      {{"--json", "S.EXE"}, {"\"verdict\": \"kept\"", "\"verdict\": \"ok\""}},
      {{"--json", "-Q", "S.EXE", "A.TXT"}, {"\"verdict\": \"kept\""}},
      {{"--json", "S.EXE", "-CM"}, {"\"verdict\": \"ok\"", "\"verdict\": \"ok\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    write("A.TXT", bytesOf("old"));
    std::filesystem::remove(path("L.TXT"));
    start(c.args);
    int status = finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string report = shown();
    std::size_t at = 0;
    for (const std::string& v : c.verdicts) {
      at = report.find(v, at);
      ASSERT_NE(at, std::string::npos) << v << " in\n" << report;
      ++at;
    }
    EXPECT_EQ(report.find("dunar:"), std::string::npos) << report;
    EXPECT_EQ(read("A.TXT"), "old");
    expectTerminalAsBefore();
  }
}

// -Q hides the question; standard error says once that a key is awaited,
// before the first key read. Without -Q the question shows and nothing more
// is said (the overwrite test above compares all that is shown).
TEST_F(Terminal, QuietSaysOnceThatAHiddenQuestionAwaitsAKey) {
  write("S.EXE", twoEntries());
  write("A.TXT", bytesOf("old"));
  write("B.DAT", bytesOf("old"));
  start({"-Q", "S.EXE"});
  ASSERT_TRUE(awaitKeyRead()) << transcript_;
  const std::string notice =
      "dunar: a question hidden by -Q awaits a key (an existing file: y replaces it, n keeps it; -R replaces "
      "without asking)\n";
  EXPECT_EQ(transcript_, notice);
  typeKeys("ny");
  int status = finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(shown(), notice);
  EXPECT_EQ(read("A.TXT"), "old");
  EXPECT_EQ(read("B.DAT"), std::string(500, 'b'));
  expectTerminalAsBefore();
}

// What the terminal shows, in pieces: the paths the user typed, and the
// program's own bytes in code page 437.
struct Piece {
  std::string bytes;
  bool typed = false;  // a path as the user typed it (UTF-8 already)
};

// The program's bytes exactly, as a terminal with a non-UTF-8 locale gets them.
std::string asStored(const std::vector<Piece>& pieces) {
  std::string s;
  for (const auto& p : pieces) s += p.bytes;
  return s;
}

// On a UTF-8 terminal: typed paths as typed; every other byte above 0x7F as
// its character, and the picture of the Enter key whole.
std::string asUtf8(const std::vector<Piece>& pieces) {
  std::string s;
  for (const auto& p : pieces) {
    if (p.typed) {
      s += p.bytes;
      continue;
    }
    std::string converted;
    for (char c : p.bytes) {
      char out[kLongestCp437Utf8];
      converted.append(out, cp437ToUtf8(static_cast<std::uint8_t>(c), out));
    }
    for (std::size_t at; (at = converted.find("\x11─┘")) != std::string::npos;) converted.replace(at, 1, "◄");
    s += converted;
  }
  return s;
}

// With LANG=C.UTF-8 the terminal shows the archive's names and texts and the
// pager's prompt as their characters, and the typed program path and target
// as typed; with LANG=C it gets the program's bytes. The pager counts lines
// and columns on the stored bytes either way.
TEST_F(Terminal, AUtf8LocaleShowsTheCodePageAsItsCharacters) {
  const std::string program = "dür€.EXE";
  const std::string mull = "M\x9aLL.TXT";
  fs::create_directory(path("ü"));
  write(program, ArchiveBuilder()
                     .add(Entry::stored(mull, bytesOf("Gr\x81\xE1" "e \xC4\xD9\r\n")))
                     .add(Entry::stored("L.TXT", bytesOf(numberedLines(1, 40))))
                     .end()
                     .programFile());
  // The listing's own bytes, from a run whose output is a file.
  HostRun listed = run({program, "-V"});
  const std::string head = "\r\nSearching: " + program + "\r\n";
  const std::string listedAfter = afterStartup(listed.out);
  ASSERT_EQ(listedAfter.compare(0, head.size(), head), 0) << listedAfter;
  ASSERT_NE(listedAfter.find(mull), std::string::npos);
  const std::string listing = listedAfter.substr(head.size());

  const std::string prompt = "\rMore: Space for next screen, \x11\xC4\xD9 for next line, Esc to skip file";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string keys;
    std::vector<Piece> shown;
  } cases[] = {
      {"listing", {program, "-V"}, "", {{"\r\nSearching: "}, {program, true}, {"\r\n" + listing}}},
      {"extracting into a typed target",
       {program, "ü/", "M?LL.TXT"},
       "",
       {{"\r\nSearching: "}, {program, true}, {"\r\n Extracting: "}, {"ü/", true}, {mull + "\r\n"}}},
      {"-C",
       {program, "-C", "M*.*"},
       "",
       {{"\r\nSearching: "}, {program, true}, {"\r\n Extracting: <to console> " + mull + "\r\n\r\nGr\x81\xE1" "e \xC4\xD9\r\n\r\n"}}},
      {"-CM prompt",
       {program, "-CM", "L.TXT"},
       "\x1b",
       {{"\r\nSearching: "},
        {program, true},
        {"\r\n Extracting: <to console> L.TXT\r\n\r\n" + numberedLines(1, 22) + prompt + kWipe + "\r\n"}}},
  };
  for (const char* locale : {"C.UTF-8", "C"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(locale) + ": " + c.what);
      fs::remove(path("ü/MÜLL.TXT"));
      start(c.args, "", locale);
      typeKeys(c.keys);
      int status = finish();
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(shownAfterStartup(), std::string(locale) == "C" ? asStored(c.shown) : asUtf8(c.shown));
      expectTerminalAsBefore();
      if (c.args[1] == "ü/") {
        EXPECT_EQ(read("ü/MÜLL.TXT"), "Gr\x81\xE1" "e \xC4\xD9\r\n");
      }
    }
  }
}

// Names and the comment come from whoever made the archive: on a terminal
// their control bytes are shown as the PC's pictures of them ("←" for ESC) in
// a UTF-8 locale, and as "?" otherwise or with --charset=raw, so that they can
// neither retitle nor clear the terminal; the program's own line ends and the
// data shown with -C (ANSI art) pass as they are. A file name made from such
// a name holds the pictures; a notice on standard error (the same terminal)
// shows its control bytes the same way. Standard output to a file gives the
// stored bytes, which the terminal's bytes are compared with.
TEST_F(Terminal, ControlBytesOfNamesAndTheCommentAreShownNotActedOn) {
  const std::string retitle = "E\x1B]0;X\x07\r";  // ESC ] 0 ; X BEL CR
  const std::string bad = "B\x01\x7F";
  const std::string comment = "hi\x1B[2J\x07";    // clears the screen and rings
  const std::string art = "data \x1B[1mbold\x1B[0m\r\n";
  Entry failing = Entry::stored(bad, bytesOf("new"));
  failing.crc ^= 1;
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::stored(retitle, bytesOf(art)))
                     .add(failing)
                     .end()
                     .comment(comment)
                     .programFile());
  fs::create_directory(path("out"));
  // How archive text is shown: pictures, or "?".
  auto shownAs = [](const std::string& stored, bool pictures) {
    std::string s;
    for (char c : stored) {
      const auto b = static_cast<std::uint8_t>(c);
      if (!isControlByte(b)) {
        s += c;
      } else if (pictures) {
        char out[kLongestCp437Utf8];
        s.append(out, cp437GlyphToUtf8(b, out));
      } else {
        s += '?';
      }
    }
    return s;
  };
  const struct {
    const char* locale;
    bool raw;       // --charset=raw
    bool pictures;  // standard output shows pictures, else "?"
    bool errorPictures;
  } terminals[] = {
      {"C.UTF-8", false, true, true},
      {"C", false, false, true},  // the file is named with pictures, shown as they are
      {"C.UTF-8", true, false, true},
      {"C", true, false, false},
  };
  const std::vector<std::vector<std::string>> runs = {{"-V"}, {"-R", "out/"}, {"-C"}};
  for (const auto& t : terminals) {
    for (const auto& options : runs) {
      SCOPED_TRACE(std::string(t.locale) + (t.raw ? " raw " : " ") + options[0]);
      std::vector<std::string> args;
      if (t.raw) args.push_back("--charset=raw");
      args.push_back("S.EXE");
      args.insert(args.end(), options.begin(), options.end());
      // The file that the failing entry finds, named as this run names it.
      const std::string existing = "out/" + (t.raw ? bad : shownAs(bad, true));
      fs::remove_all(path("out"));
      fs::create_directory(path("out"));
      write(existing, bytesOf("old"));
      HostRun stored = run(args);
      ASSERT_NE(stored.out.find(retitle), std::string::npos) << stored.out;
      ASSERT_NE(stored.out.find(comment), std::string::npos) << stored.out;
      fs::remove_all(path("out"));
      fs::create_directory(path("out"));
      write(existing, bytesOf("old"));

      start(args, "", t.locale);
      int status = finish();
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), stored.status);
      std::string shown = shownAfterStartup();
      // The notice of the kept file, on the same terminal.
      const std::string notice =
          "dunar: kept the existing out/" + shownAs(bad, t.errorPictures) + ": its entry did not end well\n";
      if (options[0] == "-R") {
        const std::size_t at = shown.find(notice);
        ASSERT_NE(at, std::string::npos) << shown;
        shown.erase(at, notice.size());
        EXPECT_EQ(read(existing), "old");
      }
      std::string expected = afterStartup(stored.out);
      for (const std::string& text : {retitle, bad, comment}) {
        const std::string as = shownAs(text, t.pictures);
        for (std::size_t at; (at = expected.find(text)) != std::string::npos;) expected.replace(at, text.size(), as);
      }
      EXPECT_EQ(shown, expected);
      EXPECT_EQ(shown.find('\x1B'), options[0] == "-C" ? shown.find(art) + 5 : std::string::npos);
      expectTerminalAsBefore();
    }
  }
}

}  // namespace
}  // namespace dunar::sim
