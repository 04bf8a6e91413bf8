#include "sys/win_keyboard.h"

#include "sys/cp437.h"
#include "sys/services.h"
#include "sys/win_files.h"

namespace dunar {

namespace {

constexpr wchar_t kBreakCharacter = 0x03;  // Ctrl-C, as a console in raw mode gives it
constexpr UINT kControlCExitStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT
constexpr std::uint8_t kNoCp437Character = '?';

// What the break handler needs; it runs on a thread of its own, so every
// field it reads is set before the handler is installed, or is a LONG
// changed with interlocked calls.
struct BreakState {
  volatile LONG* printerMode = nullptr;
  LONG savedPrinterMode = 0;
  volatile LONG inputChanged = 0;  // a key read has the console's input mode changed
  DWORD savedInputMode = 0;        // the mode to put back then
  HANDLE input = nullptr;
  const wchar_t* volatile pendingTemp[kMostWinReplacements] = {};  // new copies a break deletes
};

BreakState breakState;

[[noreturn]] void breakSequence() {
  restoreConsoleInput();
  if (breakState.printerMode != nullptr) InterlockedExchange(breakState.printerMode, breakState.savedPrinterMode);
  for (const wchar_t* temp : breakState.pendingTemp)
    if (temp != nullptr) DeleteFileW(temp);
  ExitProcess(kControlCExitStatus);
}

BOOL WINAPI onConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  breakSequence();
}

// The character of a key in code page 437; "?" for one the code page lacks.
int codePageKey(wchar_t c) {
  if (c < 0x80) return static_cast<int>(c);
  char utf8[8];
  int n = WideCharToMultiByte(CP_UTF8, 0, &c, 1, utf8, sizeof utf8 - 1, nullptr, nullptr);
  if (n <= 0) return kNoCp437Character;
  utf8[n] = '\0';
  char key[2];
  if (!utf8ToCp437(utf8, key, sizeof key) || key[0] == '\0') return kNoCp437Character;
  return static_cast<std::uint8_t>(key[0]);
}

int readConsoleKey(HANDLE in) {
  DWORD saved = 0;
  GetConsoleMode(in, &saved);
  breakState.input = in;
  breakState.savedInputMode = saved;
  InterlockedExchange(&breakState.inputChanged, 1);
  SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT));
  FlushConsoleInputBuffer(in);
  int key = kKeyEnd;
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) break;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
    if (c == 0) continue;  // a key without a character: a shift key, an arrow
    if (c == kBreakCharacter) breakSequence();
    key = codePageKey(c);
    break;
  }
  restoreConsoleInput();
  return key;
}

int readByteKey(HANDLE in) {
  std::uint8_t byte = 0;
  DWORD got = 0;
  if (!ReadFile(in, &byte, 1, &got, nullptr) || got != 1) return kKeyEnd;
  return byte;
}

}  // namespace

int readWindowsKey() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return kKeyEnd;
  return isConsole(in) ? readConsoleKey(in) : readByteKey(in);
}

void installWindowsBreak(volatile LONG* printerMode, std::uint8_t savedPrinterMode) {
  breakState.savedPrinterMode = savedPrinterMode;
  breakState.printerMode = printerMode;
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void breakRemoves(int slot, const wchar_t* temp) {
  breakState.pendingTemp[slot] = temp;
  MemoryBarrier();
}

void restoreConsoleInput() {
  if (InterlockedExchange(&breakState.inputChanged, 0) != 0) SetConsoleMode(breakState.input, breakState.savedInputMode);
}

}  // namespace dunar
