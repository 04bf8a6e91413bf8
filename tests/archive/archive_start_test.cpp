// The comment trailer near the end of the program file and the line that
// names the archive.
#include <gtest/gtest.h>

#include "archive/archive_start.h"
#include "support/e2e.h"

namespace dunar::sim {
namespace {

Bytes archiveBody() { return ArchiveBuilder().add(Entry::stored("A.TXT", bytesOf("a"))).end().archive(); }

// A program file with the archive, then `tail` (which may hold locators).
Bytes fileWith(const Bytes& tail) {
  Bytes f = programImage();
  Bytes a = archiveBody();
  f.insert(f.end(), a.begin(), a.end());
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A comment record at archive offset `at` (32 bytes of text, 3 unused, show).
Bytes record(const std::string& text, std::uint8_t show) {
  Bytes r(36, 0);
  std::memcpy(r.data(), text.data(), text.size() < 32 ? text.size() : 32);
  r[35] = show;
  return r;
}

Bytes locator(std::uint32_t commentOffset) {
  Bytes l{'Q', 'X', 0xAA, 0x55};
  put32(l, commentOffset);
  return l;
}

std::string namingLine(const Bytes& file) {
  SimDos dos;
  RunResult r = runOn(dos, file, {"-V"});
  std::string out = afterStartup(r);
  return out.substr(0, out.find("\r\n", 2) + 2);
}

TEST(ArchiveStart, CommentShownOnTheNamingLine) {
  Bytes f = ArchiveBuilder().add(Entry::stored("A.TXT", bytesOf("a"))).end().comment("Games of 1991").programFile();
  EXPECT_EQ(namingLine(f), "\r\nSearching: C:/DUNAR.EXE - Games of 1991\r\n");
}

TEST(ArchiveStart, TrailerCases) {
  const std::uint32_t body = static_cast<std::uint32_t>(archiveBody().size());
  // Offsets point 32 bytes into the record, counted from the archive start.
  auto at = [&](std::size_t recordIndex) { return body + static_cast<std::uint32_t>(recordIndex) * 36 + 32; };
  struct Case {
    const char* what;
    Bytes tail;
    std::string shown;  // text after the path, before the line end
  };
  Bytes two = record("first", 0);
  Bytes second = record("second", 0);
  two.insert(two.end(), second.begin(), second.end());
  Bytes twoLocators = two;
  Bytes l1 = locator(at(0)), l2 = locator(at(1));
  twoLocators.insert(twoLocators.end(), l1.begin(), l1.end());
  twoLocators.insert(twoLocators.end(), l2.begin(), l2.end());

  Bytes full = record(std::string(32, 'W'), 0);
  Bytes fullTail = full;
  Bytes l0 = locator(at(0));
  fullTail.insert(fullTail.end(), l0.begin(), l0.end());

  Bytes zeroAt10 = record("0123456789", 0);
  zeroAt10.insert(zeroAt10.end(), l0.begin(), l0.end());

  Bytes hidden = record("hidden", 1);
  hidden.insert(hidden.end(), l0.begin(), l0.end());

  // A locator whose offset field would end past the file is not used.
  Bytes late = record("late", 0);
  Bytes cut = locator(at(0));
  cut.resize(7);
  late.insert(late.end(), cut.begin(), cut.end());

  // Exactly eight bytes before the end: used.
  Bytes exact = record("exact", 0);
  exact.insert(exact.end(), l0.begin(), l0.end());

  Bytes pastEnd = locator(0x7FFFFFF0);
  Bytes wraps = locator(0xFFFFFFFF);

  for (const Case& c : {Case{"two locators: the later wins", twoLocators, " - second"},
                        Case{"32 characters shown whole", fullTail, " - " + std::string(32, 'W')},
                        Case{"zero at position 10", zeroAt10, " - 0123456789"},
                        Case{"show byte not zero", hidden, ""}, Case{"locator in the last seven bytes", late, ""},
                        Case{"locator eight bytes before the end", exact, " - exact"},
                        Case{"offset beyond the file", pastEnd, ""}, Case{"offset that wraps", wraps, ""},
                        Case{"no trailer", {}, ""}}) {
    EXPECT_EQ(namingLine(fileWith(c.tail)), "\r\nSearching: C:/DUNAR.EXE" + c.shown + "\r\n") << c.what;
  }
}

TEST(ArchiveStart, WalkStartsAt13160WhateverTheTrailerHolds) {
  // A trailer that points into the archive itself still leaves the walk at
  // the archive's first byte.
  Bytes f = fileWith(locator(5));
  SimDos dos;
  RunResult r = runOn(dos, f, {"-T"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(afterStartup(r).find("Testing: A.TXT         Ok\r\n"), std::string::npos);
}

TEST(ArchiveStart, SmallFileIsNotSearched) {
  // Under 74 bytes there is no window; the walk then fails on the short file.
  Bytes f = locator(0);
  f.resize(60, 0);
  SimDos dos;
  RunResult r = runOn(dos, f, {"-V"});
  EXPECT_EQ(afterStartup(r), "\r\nSearching: C:/DUNAR.EXE\r\n\r\nDUNAR: C:/DUNAR.EXE - error in archive.\r\n");
}

// The same archive in every shape of file a user may hold: what the walk
// prints after the naming line must not depend on where the archive starts.
TEST(ArchiveStart, EveryShapeOfProgramFile) {
  auto entries = [] {
    ArchiveBuilder b;
    b.add(Entry::stored("A.TXT", bytesOf("alpha\r\n")))
        .add(Entry::stored("BIG.DAT", Bytes(20000, 0x5A)))  // past the reader's buffer: skipped by a seek
        .add(Entry::packed("C.TXT", bytesOf(std::string(300, 'c'))));
    return b;
  };
  const Bytes plain = entries().end().archive();
  Bytes planted = exeStub(40000);  // a plausible header inside the program part, at 13,160
  const Bytes fake = Entry::stored("FAKE.TXT", bytesOf("x")).bytes();
  std::copy(fake.begin(), fake.end(), planted.begin() + 13160);

  // Another tool's program part with padding behind its load image.
  auto padded = [](std::size_t pad, bool zeros) {
    Bytes part = exeStub(3000);
    std::uint32_t x = static_cast<std::uint32_t>(pad);
    for (std::size_t i = 0; i < pad; ++i) {
      x = x * 1664525u + 1013904223u;
      part.push_back(zeros ? 0 : static_cast<std::uint8_t>(x >> 24));
    }
    return part;
  };
  struct Case {
    const char* what;
    Bytes file;
    std::string comment;  // shown on the naming line
  };
  const Case cases[] = {
      {"this program's own file", entries().end().programFile(), ""},
      {"bare archive", entries().end().bareArchive(), ""},
      {"bare archive with a comment", entries().end().comment("Bare and proud").bareArchive(), " - Bare and proud"},
      {"self-extractor of 512 bytes", entries().end().programFileAfter(exeStub(512)), ""},
      {"self-extractor of 9,000 bytes with a comment", entries().end().comment("Nine").programFileAfter(exeStub(9000)),
       " - Nine"},
      {"self-extractor of 40,000 bytes, a header planted at 13,160", entries().end().programFileAfter(planted), ""},
      {"MZ header pointing into garbage", entries().end().programFileAfter(exeStub(13160, 1000)), ""},
      {"MZ header pointing past the end", entries().end().programFileAfter(exeStub(13160, 0x7FFFF)), ""},
      {"garbage at 13,160 before the first header",
       ArchiveBuilder().raw({0x00, 0x41, 0x1A, 0xFF}).raw(plain).programFile(), ""},
      {"1 byte of padding", entries().end().programFileAfter(padded(1, true)), ""},
      {"16 random bytes of padding", entries().end().programFileAfter(padded(16, false)), ""},
      {"512 bytes of padding", entries().end().programFileAfter(padded(512, true)), ""},
      {"4,000 random bytes of padding", entries().end().programFileAfter(padded(4000, false)), ""},
  };
  const std::string head = "\r\nSearching: C:/DUNAR.EXE";
  auto rest = [&](const Bytes& f, const std::vector<std::string>& args, const std::string& comment, int* status) {
    SimDos dos;
    RunResult r = runOn(dos, f, args);
    *status = r.status;
    std::string out = afterStartup(r);
    std::string naming = head + comment + "\r\n";
    return out.compare(0, naming.size(), naming) == 0 ? out.substr(naming.size()) : "<naming line> " + out;
  };
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-V"}, {"-T"}, {"-T", "C.TXT"}}) {
    int expectedStatus = -1;
    const std::string expected = rest(cases[0].file, args, "", &expectedStatus);
    ASSERT_EQ(expectedStatus, 0);
    for (const Case& c : cases) {
      int status = -1;
      EXPECT_EQ(rest(c.file, args, c.comment, &status), expected) << c.what << ", " << args[0];
      EXPECT_EQ(status, 0) << c.what;
    }
  }
}

TEST(ArchiveStart, BareArchivesThatEndAtOnceOrAreNoArchive) {
  // The end marker alone is a bare archive with nothing in it.
  SimDos dos;
  RunResult r = runOn(dos, ArchiveBuilder().end().bareArchive(), {"-V"});
  EXPECT_EQ(afterStartup(r), "\r\nSearching: C:/DUNAR.EXE\r\n\r\nDUNAR: No file(s) found.\r\n");
  EXPECT_EQ(r.status, 1);
  // A name field with a control byte is no plausible header: the file is no
  // bare archive, and the walk looks behind the program's image, past its end.
  Entry odd = Entry::stored("A.TXT", bytesOf("a"));
  odd.nameField[1] = 0x07;
  SimDos other;
  RunResult bad = runOn(other, ArchiveBuilder().add(odd).end().bareArchive(), {"-V"});
  EXPECT_EQ(afterStartup(bad), "\r\nSearching: C:/DUNAR.EXE\r\n\r\nDUNAR: C:/DUNAR.EXE - error in archive.\r\n");
  EXPECT_EQ(bad.status, 5);
}

TEST(FindPattern, MatchMustEndWithinTheRange) {
  const std::uint8_t p[] = {'Q', 'X'};
  const std::uint8_t r[] = {'a', 'Q', 'X', 'Q'};
  EXPECT_EQ(findPattern(p, 2, r, 4), r + 3);
  EXPECT_EQ(findPattern(p, 2, r, 2), nullptr);
  EXPECT_EQ(findPattern(p, 2, r + 3, 1), nullptr);
  EXPECT_EQ(findPattern(p, 2, r, 0), nullptr);
}

}  // namespace
}  // namespace dunar::sim
