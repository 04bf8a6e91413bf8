/*
 * Sends the program's printer bytes either to a raw job on the default printer or to the standard
 * input of the command named by DUNAR_PRINTER_COMMAND. Which one is chosen when spool first
 * receives bytes. spool moves the state from NotStarted to Running, and endSpooler finishes the
 * job or closes the pipe and waits, moving it to Ended. Every failure goes through fail, which
 * reports only the first and sets failed; after that, spool drops everything.
 */
#include "sys/win_spooler.h"

#include <winspool.h>

#include <string>
#include <vector>

#include "sys/host_notice.h"
#include "sys/win_files.h"
#include "sys/win_text.h"

namespace dunar {

namespace {

// These are not const because DOC_INFO_1W holds non-const wide string pointers.
wchar_t kDocumentName[] = L"DUNAR";
wchar_t kRawDataType[] = L"RAW";

// The printer command, or empty when the variable is not set.
std::wstring printerCommand() {
  DWORD n = GetEnvironmentVariableW(L"DUNAR_PRINTER_COMMAND", nullptr, 0);
  // The sizing call counts the terminator, so a result of 1 leaves room for nothing else and, like
  // 0, means no command.
  if (n <= 1) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(L"DUNAR_PRINTER_COMMAND", value.data(), n);
  // On success the second call returns the length without the terminator, so resize drops the
  // trailing null.
  value.resize(n);
  return value;
}

// Says once, on standard error: "dunar: <what>; printer output is dropped"
// or "...; the printout may be incomplete".
void fail(WinSpooler& spooler, const std::string& what, const char* after) {
  if (!spooler.failed) notice({what.c_str(), after});
  spooler.failed = true;
}

const char kDropped[] = "; printer output is dropped";
const char kIncomplete[] = "; the printout may be incomplete";

bool startCommand(WinSpooler& spooler, const std::wstring& command) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    fail(spooler, "cannot start the printer command (" + narrow(command.c_str()) + "): " + systemReason(GetLastError()),
         kDropped);
    return false;
  }
  // The write end stays uninheritable so that the child does not hold its own input open;
  // otherwise it would never see end of file when endSpooler closes the pipe.
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // The command names a program, run without arguments: quoted whole.
  std::wstring line = L"\"" + command + L"\"";
  std::vector<wchar_t> commandLine(line.begin(), line.end());
  commandLine.push_back(L'\0');
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                &process);
  // Saved before CloseHandle can change the last error.
  DWORD error = GetLastError();
  // This process no longer needs the read end in either case; a started child has inherited its
  // own copy.
  CloseHandle(readEnd);
  if (!started) {
    CloseHandle(writeEnd);
    fail(spooler, "cannot start the printer command (" + narrow(command.c_str()) + "): " + systemReason(error),
         kDropped);
    return false;
  }
  CloseHandle(process.hThread);
  spooler.input = writeEnd;
  spooler.process = process.hProcess;
  return true;
}

bool startJob(WinSpooler& spooler) {
  DWORD n = 0;
  // This call only reports the needed length in characters, terminator included, through n.
  GetDefaultPrinterW(nullptr, &n);
  std::wstring name(n, L'\0');
  if (n == 0 || !GetDefaultPrinterW(name.data(), &n)) {
    fail(spooler, "there is no default printer", kDropped);
    return false;
  }
  // n counts the terminator, so the string is cut to the name alone.
  name.resize(n > 0 ? n - 1 : 0);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) {
    fail(spooler, "cannot open the printer " + narrow(name.c_str()) + ": " + systemReason(GetLastError()), kDropped);
    return false;
  }
  DOC_INFO_1W document{kDocumentName, nullptr, kRawDataType};
  if (StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&document)) == 0) {
    fail(spooler, "cannot start a print job on " + narrow(name.c_str()) + ": " + systemReason(GetLastError()),
         kDropped);
    ClosePrinter(printer);
    return false;
  }
  StartPagePrinter(printer);
  spooler.printer = printer;
  return true;
}

}  // namespace

void spool(WinSpooler& spooler, const std::uint8_t* from, std::size_t n) {
  if (n == 0 || spooler.failed) return;
  if (spooler.state == WinSpooler::State::NotStarted) {
    const std::wstring command = printerCommand();
    // A start that fails has already reported through fail, so failed is set and every later call
    // returns at once.
    if (!(command.empty() ? startJob(spooler) : startCommand(spooler, command))) return;
    spooler.state = WinSpooler::State::Running;
  }
  // Once endSpooler has set Ended, bytes that arrive late are dropped.
  if (spooler.state != WinSpooler::State::Running) return;
  if (spooler.input != nullptr) {
    if (writeHandleAll(spooler.input, from, n) != static_cast<long>(n))
      fail(spooler, "the printer command stopped reading", kDropped);
    return;
  }
  std::size_t done = 0;
  while (done < n) {
    DWORD put = 0;
    // WritePrinter takes a DWORD count, so bytes go in chunks of at most 0x10000. For example,
    // 150000 bytes go as 65536, 65536 and 18928. A write that accepts 0 bytes counts as failure,
    // so the loop cannot spin.
    const DWORD chunk = n - done > 0x10000 ? 0x10000 : static_cast<DWORD>(n - done);
    if (!WritePrinter(spooler.printer, const_cast<std::uint8_t*>(from + done), chunk, &put) || put == 0) {
      fail(spooler, "the print job failed: " + systemReason(GetLastError()), kDropped);
      return;
    }
    done += put;
  }
}

void endSpooler(WinSpooler& spooler) {
  if (spooler.state != WinSpooler::State::Running) return;
  // Set first so that a second call, from exitStatus and then the destructor, does nothing.
  spooler.state = WinSpooler::State::Ended;
  if (spooler.printer != nullptr) {
    EndPagePrinter(spooler.printer);
    bool ended = EndDocPrinter(spooler.printer) != 0;
    // Saved before ClosePrinter can change it.
    DWORD error = GetLastError();
    ClosePrinter(spooler.printer);
    spooler.printer = nullptr;
    if (!ended) fail(spooler, "the print job could not be ended: " + systemReason(error), kIncomplete);
    return;
  }
  CloseHandle(spooler.input);
  spooler.input = nullptr;
  // Closing the pipe gives the command end of file; waiting without a limit lets its exit status
  // be checked.
  WaitForSingleObject(spooler.process, INFINITE);
  DWORD status = 0;
  bool known = GetExitCodeProcess(spooler.process, &status) != 0;
  CloseHandle(spooler.process);
  spooler.process = nullptr;
  // An exit code that cannot be read is not reported.
  if (known && status != 0) fail(spooler, "the printer command failed with exit status " + std::to_string(status), kIncomplete);
}

}  // namespace dunar
