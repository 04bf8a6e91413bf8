/*
 * Sends the program's printer output to a print spooler that is started lazily on the first byte,
 * with a pipe as its standard input. spool writes through a non-blocking pipe, polling while the
 * pipe is full and checking whether the spooler has exited. endSpooler closes the input, reaps the
 * process and judges how it ended. Every failure goes through fail, which reports only the first
 * one and sets failed, after which all later bytes are dropped.
 */
#include "sys/host_spooler.h"
#include "sys/host_notice.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace dunar {

namespace {

// While the pipe is full, how often the host looks whether the spooler has
// ended instead of reading.
constexpr int kFullPipeWaitMillis = 100;

// An empty DUNAR_PRINTER_COMMAND counts as unset, so "lp -s" is used.
const char* spoolerCommand() {
  const char* command = std::getenv("DUNAR_PRINTER_COMMAND");
  return command != nullptr && command[0] != '\0' ? command : nullptr;
}

// Says once, on standard error: "dunar: <before> (<command>)<after>".
void fail(HostSpooler& spooler, const char* before, const char* after) {
  const char* command = spoolerCommand();
  // Only the first failure is printed; later calls only keep failed set.
  if (!spooler.failed) notice({before, " (", command != nullptr ? command : "lp", ")", after});
  spooler.failed = true;
}

// Starts the spooler without a shell; false when it cannot be started.
bool start(HostSpooler& spooler) {
  char lp[] = "lp";
  char silent[] = "-s";  // no "request id" line on our standard output
  char* lpArgs[] = {lp, silent, nullptr};
  const char* command = spoolerCommand();
  char* customArgs[] = {const_cast<char*>(command), nullptr};
  char** args = command != nullptr ? customArgs : lpArgs;

  // pipe() and FD_CLOEXEC, not pipe2(): the same on every POSIX system, and
  // the program starts no other process meanwhile.
  int ends[2];
  if (pipe(ends) != 0) return false;
  // Both ends close on exec, so the spooler holds no write end of its own and sees end of input
  // once the host closes its end.
  for (int end : ends) (void)fcntl(end, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  sigset_t byDefault;
  sigemptyset(&byDefault);
  // The host ignores SIGPIPE and SIGXFSZ, and an ignored signal stays ignored across exec;
  // resetting them gives the spooler default behaviour.
  sigaddset(&byDefault, SIGPIPE);
  sigaddset(&byDefault, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &byDefault);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  bool started = posix_spawnp(&pid, args[0], &actions, &attributes, args, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The write end is made non-blocking so that spool can poll instead of hanging on a full pipe.
  int flags = fcntl(ends[1], F_GETFL);
  if (!started || flags < 0 || fcntl(ends[1], F_SETFL, flags | O_NONBLOCK) != 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    if (started) {
      // The spooler started but the pipe could not be set up, so its process is reaped to leave no
      // zombie.
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    return false;
  }
  spooler.input = ends[1];
  // Keeping the read end means a write never gets EPIPE, and endSpooler can count unread bytes.
  spooler.readEnd = ends[0];
  spooler.pid = pid;
  return true;
}

// True when the spooler has ended; it stays waitable for endSpooler.
bool hasEnded(const HostSpooler& spooler) {
  siginfo_t info{};
  // WNOWAIT leaves the exited child unreaped, so endSpooler's waitpid still gets its status.
  return waitid(P_PID, static_cast<id_t>(spooler.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == spooler.pid;
}

}  // namespace

void spool(HostSpooler& spooler, const std::uint8_t* from, std::size_t n) {
  if (n == 0 || spooler.failed) return;
  if (spooler.state == HostSpooler::State::NotStarted) {
    if (!start(spooler)) {
      fail(spooler, "cannot start the print spooler", "; printer output is dropped");
      return;
    }
    spooler.state = HostSpooler::State::Running;
  }
  if (spooler.state != HostSpooler::State::Running) return;
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(spooler.input, from + done, n - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // The pipe is full. Because the host holds the read end, a dead spooler would keep it full
    // forever, so its exit is checked before waiting up to 100 ms.
    if (put < 0 && errno == EAGAIN) {
      if (hasEnded(spooler)) {
        fail(spooler, "the print spooler", " stopped reading; printer output is dropped");
        return;
      }
      pollfd p{spooler.input, POLLOUT, 0};
      (void)poll(&p, 1, kFullPipeWaitMillis);
      continue;
    }
    fail(spooler, "cannot write to the print spooler", "; printer output is dropped");
    return;
  }
}

void endSpooler(HostSpooler& spooler) {
  if (spooler.state != HostSpooler::State::Running) return;
  spooler.state = HostSpooler::State::Ended;
  ::close(spooler.input);
  spooler.input = -1;
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(spooler.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  int unread = 0;
  // If the ioctl fails, unread stays zero, so leftover bytes are not reported.
  if (ioctl(spooler.readEnd, FIONREAD, &unread) != 0) unread = 0;
  ::close(spooler.readEnd);
  spooler.readEnd = -1;
  spooler.pid = -1;
  if (waited < 0) return;
  char after[96];
  // Only one cause is reported, in this order: a killing signal, then a non-zero exit status, then
  // unread input.
  if (WIFSIGNALED(status)) {
    std::snprintf(after, sizeof after, " was ended by signal %d; the printout may be incomplete", WTERMSIG(status));
    fail(spooler, "the print spooler", after);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    std::snprintf(after, sizeof after, " failed with exit status %d; the printout may be incomplete",
                  WEXITSTATUS(status));
    fail(spooler, "the print spooler", after);
  } else if (unread > 0) {
    fail(spooler, "the print spooler", " ended without reading all of its input; the printout is incomplete");
  }
}

}  // namespace dunar
