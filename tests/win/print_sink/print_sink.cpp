// A stand-in for a printer command in the Windows host tests: copies its
// standard input to the file named by DUNAR_SINK_FILE and ends with the
// status in DUNAR_SINK_STATUS (0 when unset).
#include <windows.h>

#include <cstdlib>
#include <cwchar>

int wmain() {
  const wchar_t* file = _wgetenv(L"DUNAR_SINK_FILE");
  const wchar_t* status = _wgetenv(L"DUNAR_SINK_STATUS");
  if (file == nullptr) return 2;
  HANDLE out = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 2;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char block[4096];
  DWORD got = 0;
  while (ReadFile(in, block, sizeof block, &got, nullptr) && got > 0) {
    DWORD put = 0;
    WriteFile(out, block, got, &put, nullptr);
  }
  CloseHandle(out);
  return status != nullptr ? static_cast<int>(std::wcstol(status, nullptr, 10)) : 0;
}
