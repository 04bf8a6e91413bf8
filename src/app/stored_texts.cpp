/*
 * Keeps the four fixed texts in scrambled form, computed at compile time by scramble, and
 * unscrambles each one into a local buffer when it is printed. Both directions use the same 16-bit
 * generator. One copy, seeded with the text's length, supplies a byte offset per character;
 * another, seeded with the byte sum, supplies the position exchanges. The exchanges only move
 * bytes, so the sum seen when printing equals the one scramble used, and both sides draw the same
 * positions. The build must define DUNAR_VERSION, which is pasted into the start-up text.
 */
#include "app/stored_texts.h"

#include <array>
#include <cstddef>
#include <cstdint>

#ifndef DUNAR_VERSION
#error "DUNAR_VERSION comes from the build (the project's version)"
#endif

namespace dunar {

namespace {

// The generator: 16-bit state; a draw returns the state, then advances it.
constexpr std::uint16_t kMultiplier = 25173;
constexpr std::uint16_t kAddend = 13849;

// Example: from state 1 a draw returns 1 and leaves 1 * 25173 + 13849 = 39022; larger results wrap
// modulo 65536 through the cast.
struct Generator {
  std::uint16_t state;
  constexpr std::uint16_t draw() {
    std::uint16_t v = state;
    state = static_cast<std::uint16_t>(state * kMultiplier + kAddend);
    return v;
  }
};

template <std::size_t N>
constexpr std::uint16_t sum16(const std::array<std::uint8_t, N>& b) {
  // The sum wraps at 65536, which does no harm: it only has to equal the sum the printing side
  // computes.
  std::uint16_t s = 0;
  for (std::uint8_t v : b) s = static_cast<std::uint16_t>(s + v);
  return s;
}

// Printing reverses this: with the state set to the byte sum (which the
// exchanges keep), n draws pick positions r to exchange with n - 1 - r; then,
// with the state set to n, the bytes are printed from the last to the first,
// each less the next draw. Scrambling computes the exchanged form first and
// undoes the exchanges in reverse order.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> scramble(const char (&plain)[N + 1]) {
  // The parameter takes the literal with its zero, so N counts only the visible characters and the
  // zero is never stored.
  std::array<std::uint8_t, N> b{};
  Generator offsets{static_cast<std::uint16_t>(N)};
  // Character k goes to position N - 1 - k, raised by the k-th draw; only the low byte of the draw
  // survives the cast.
  for (std::size_t k = 0; k < N; ++k)
    b[N - 1 - k] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(plain[k]) + offsets.draw());
  Generator swaps{sum16(b)};
  std::array<std::size_t, N> r{};
  // All positions are drawn first, in the order printing draws them, because undoing them means
  // applying them last to first. Each exchange is its own inverse, and when r equals N - 1 - r (r
  // = 2 for N = 5) nothing moves.
  for (std::size_t i = 0; i < N; ++i) r[i] = swaps.draw() % N;
  for (std::size_t i = N; i-- > 0;) {
    std::uint8_t t = b[r[i]];
    b[r[i]] = b[N - 1 - r[i]];
    b[N - 1 - r[i]] = t;
  }
  return b;
}

// constexpr makes the scrambled arrays compile-time constants.
#define DUNAR_STORED(name, text) constexpr auto name = scramble<sizeof(text) - 1>(text)

DUNAR_STORED(kStartup,
             "DUNAR " DUNAR_VERSION " - self-extracting archive unpacker\r\n"
             "Opens ARC archives appended to MS-DOS programs on today's systems.\r\n");

DUNAR_STORED(kUsage,
             "\r\nUsage: dunar PROGRAM-FILE [-Q] [-option] [names...]\r\n"
             "\r\n"
             "PROGRAM-FILE is the self-extracting program whose archive is opened.\r\n"
             "Options (only one, and it must come first; letters in either case):\r\n"
             "  (none)  extract every entry into the current directory\r\n"
             "  -E, -X  extract (the default)\r\n"
             "  -N      extract only entries newer than existing files\r\n"
             "  -R      replace existing files without asking\r\n"
             "  -T      test: decode every entry and check its CRC, write nothing\r\n"
             "  -V      list the entries with sizes, method, ratio, date, time, CRC\r\n"
             "  -C      show entries on the console; -CM one screen at a time\r\n"
             "  -P      send entries to the printer; -PA text mode, -PB binary mode\r\n"
             "  -L      tell more about names and passwords\r\n"
             "Add G and a password to any option (-TGsecret) or give -Gsecret alone.\r\n");

// The 24 patterns named here match kMaxPatterns.
DUNAR_STORED(kLOption,
             "\r\nNames after the option are patterns or a target directory.\r\n"
             "\r\n"
             "A pattern selects the entries whose names match it: ? stands for one\r\n"
             "character and * for the rest of the name or of the extension, as in\r\n"
             "*.TXT or READ??.*. Up to 24 patterns may be given; an entry is taken\r\n"
             "when any of them matches. Without patterns every entry is taken.\r\n"
             "\r\n"
             "A name that holds a colon or a slash, or that names an existing\r\n"
             "directory, is the target directory: extracted files go there.\r\n"
             "\r\n"
             "A password is given with G: -Gsecret, -TGsecret, -CMGsecret. Letters of\r\n"
             "a password may be typed in either case.\r\n"
             "\r\n"
             "Entry names that would leave the target directory are refused.\r\n");

// The statuses listed match the kStatus constants 0, 1, 3, 5 and 7.
DUNAR_STORED(kUsageTail,
             "\r\nExamples:\r\n"
             "  dunar GAMES.EXE              extract everything here\r\n"
             "  dunar GAMES.EXE -V           list the archive\r\n"
             "  dunar GAMES.EXE -T           test every entry\r\n"
             "  dunar GAMES.EXE out/ *.DOC   extract the .DOC files into out/\r\n"
             "  dunar GAMES.EXE -CM READ.ME  read READ.ME a screen at a time\r\n"
             "\r\n"
             "Exit status: 0 all well, 1 an entry failed or nothing was found,\r\n"
             "3 the program file was not found, 5 the archive is damaged,\r\n"
             "7 the disk is full.\r\n");

#undef DUNAR_STORED

template <std::size_t N>
void printScrambled(Messages& m, const std::array<std::uint8_t, N>& stored) {
  // A working copy: the exchanges are made on it, not on the stored text, so
  // a text would come out right however often it is printed.
  std::array<std::uint8_t, N> b = stored;
  // Seeded from the stored bytes' sum, so the draws repeat the sequence scramble drew for r.
  Generator swaps{sum16(b)};
  for (std::size_t i = 0; i < N; ++i) {
    std::size_t r = swaps.draw() % N;
    std::uint8_t t = b[r];
    b[r] = b[N - 1 - r];
    b[N - 1 - r] = t;
  }
  std::array<char, N> text{};
  Generator offsets{static_cast<std::uint16_t>(N)};
  // Reads from the end backwards and subtracts the same k-th offset that scramble added, wrapping
  // modulo 256.
  for (std::size_t k = 0; k < N; ++k)
    text[k] = static_cast<char>(static_cast<std::uint8_t>(b[N - 1 - k] - offsets.draw()));
  // Each text is one write of N bytes; no zero is written.
  printBytes(m, text.data(), N);
}

}  // namespace

void printStoredText(Messages& m, StoredText which) {
  // A value other than the four listed prints nothing.
  switch (which) {
    case StoredText::Startup:
      printScrambled(m, kStartup);
      break;
    case StoredText::Usage:
      printScrambled(m, kUsage);
      break;
    case StoredText::LOption:
      printScrambled(m, kLOption);
      break;
    case StoredText::UsageTail:
      printScrambled(m, kUsageTail);
      break;
  }
}

}  // namespace dunar
