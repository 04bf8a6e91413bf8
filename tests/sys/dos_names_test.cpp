// The MS-DOS names that every system layer keeps from its devices and drives.
#include "sys/dos_names.h"

#include <gtest/gtest.h>

namespace dunar {
namespace {

// A path counts as a device when its last component, cut at the first dot and with trailing blanks
// dropped, is a device name in any case; COM and LPT need one digit from 1 to 9, so "COM10" and
// "COM0" fail, and "A.NUL" fails because only the part before the dot counts.
TEST(DosNames, DeviceNamesWithOrWithoutAnExtension) {
  const struct {
    const char* path;
    bool device;
  } cases[] = {
      {"NUL", true},        {"nul", true},        {"Con", true},       {"PRN", true},       {"AUX", true},
      {"COM1", true},       {"com9", true},       {"LPT1", true},      {"LPT9", true},      {"CLOCK$", true},
      {"NUL.TXT", true},    {"con.dat.bak", true}, {"NUL .TXT", true},  {"out/NUL", true},   {"C:\\GAMES\\PRN", true},
      {"NULL", false},      {"NU", false},        {"COM", false},      {"COM0", false},     {"COM10", false},
      {"LPT", false},       {"XNUL", false},      {"NUL/X", false},    {"A.NUL", false},    {"", false},
      {"CONFIG.SYS", false}, {"AUXI.TXT", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDosDeviceName(c.path), c.device) << c.path;
}

// The drive length runs through the first colon only when no slash or backslash comes before it,
// whatever precedes the colon: "out:x/" gives 4, ":" gives 1 and "x/y:z" gives 0.
TEST(DosNames, ADriveIsTheTextUpToAColonBeforeAnySlash) {
  const struct {
    const char* path;
    std::size_t length;
  } cases[] = {
      {"A:", 2},      {"a:X", 2},     {"C:GAMES/", 2}, {"C:\\GAMES\\", 2}, {"AB:", 3},     {"out:", 4},
      {"out:x/", 4},  {":", 1},       {"1:", 2},       {"", 0},            {"A", 0},       {"/A:", 0},
      {"./out:", 0},  {"x/y:z", 0},   {"x\\y:", 0},    {"README.TXT", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(driveLength(c.path), c.length) << c.path;
}

}  // namespace
}  // namespace dunar
