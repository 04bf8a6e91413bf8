/*
 * Checks the archive listing as it is captured from a simulated MS-DOS. The first time
 * printListingLine is called for a ListingState, it writes the heading. After that it writes one
 * 74-column line per entry and adds the entry to the state's count and 64-bit sums.
 * printListingTotals later writes a dash line and a totals line built only from those sums. The
 * fixture points Messages at the simulated DOS, and its helpers clear the captured output so each
 * returns the text of a single call.
 */
#include "archive/listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/messages.h"
#include "archive/entry_header.h"
#include "support/sim_dos.h"

namespace dunar {
namespace {

// Expected text, written once before the first entry line; it opens with a blank line and
// separates its first columns with tabs.
constexpr char kHeading[] =
    "\r\n"
    "Filename\tLength\t Method     Size   Ratio    Date      Time    CRC\r\n"
    "--------\t------\t ------    ------  -----    ----      ----    ---\r\n";

// The totals' dash line: columns 1-4, 17-22, 36-41 and 44-48.
const std::string kDashLine = std::string("----") + std::string(12, ' ') + "------" + std::string(13, ' ') +
                              "------" + std::string(2, ' ') + "-----\r\n";

// Builds the MS-DOS date word, with no masking: years since 1980 in bits 9-15, month in bits 5-8
// and day in bits 0-4. For example, packDate(9, 3, 3) is 4608 + 96 + 3 = 4707, which the listing
// shows as 03-03-89.
constexpr std::uint16_t packDate(unsigned yearsSince1980, unsigned month, unsigned day) {
  return static_cast<std::uint16_t>(yearsSince1980 << 9 | month << 5 | day);
}

// Builds the MS-DOS time word: hours in bits 11-15, minutes in bits 5-10 and halved seconds in
// bits 0-4, so packTime(12, 34, 28) is listed as 12:34:56.
constexpr std::uint16_t packTime(unsigned hours, unsigned minutes, unsigned twoSeconds) {
  return static_cast<std::uint16_t>(hours << 11 | minutes << 5 | twoSeconds);
}

// `width` characters of a line from a column counted from 1.
std::string columns(const std::string& line, std::size_t first, std::size_t width) {
  // Gives an empty string when the line ends before the first column, and substr cuts the width
  // short at the line's end, so a short line fails the comparison instead of throwing.
  return line.size() < first - 1 ? std::string() : line.substr(first - 1, width);
}

class ListingTest : public ::testing::Test {
 protected:
  // Sends everything printed to the simulated DOS, whose output string the helpers clear and read
  // back.
  ListingTest() { msg.sys = &dos; }

  // One listing line as written, the heading taken as already shown.
  std::string lineOf(const EntryHeader& h) {
    // Marking the heading as shown keeps it out of the returned text; the entry still adds to this
    // state's count and sums.
    state.headingShown = true;
    dos.output.clear();
    printListingLine(msg, state, h);
    return dos.output;
  }

  // The second line of the totals block for the given state.
  std::string totalsLineOf(const ListingState& s) {
    dos.output.clear();
    printListingTotals(msg, s);
    // A mismatch here is recorded without stopping the test, and the dash line's length is
    // stripped either way, so the returned text starts at the totals line.
    EXPECT_EQ(dos.output.substr(0, kDashLine.size()), kDashLine);
    return dos.output.substr(kDashLine.size());
  }

  sim::SimDos dos;
  Messages msg;  // channel: standard output
  // Starts with the heading not shown and every count at zero, which the worked example's final
  // checks rely on.
  ListingState state;
};

TEST_F(ListingTest, WorkedExampleGivesHeadingLinesAndTotals) {
  // An entry of 345 bytes packed to 189: 189 * 100 / 345 truncates to 54, so the ratio is 100 - 54
  // = 46%, and method 8 reads Crunched.
  EntryHeader report{.name = "REPORT.TXT",
                     .packedSize = 189,
                     .date = packDate(9, 3, 3),
                     .time = packTime(12, 34, 28),
                     .crc = 0x1A2B,
                     .length = 345,
                     .method = 8};
  // An empty stored entry: a zero length gives 0% without dividing, and the year field 23 shows as
  // 03.
  EntryHeader data{.name = "DATA.BIN",
                   .packedSize = 0,
                   .date = packDate(23, 12, 31),
                   .time = packTime(23, 59, 29),
                   .crc = 0,
                   .length = 0,
                   .method = 2};
  // The first call writes the heading and its own line; the second call writes only its line.
  printListingLine(msg, state, report);
  printListingLine(msg, state, data);
  printListingTotals(msg, state);

  std::string expected = kHeading;
  expected += std::string("REPORT.TXT") + "   " + " " + "     345" + "  " + "Crunched" + " " + "     189" + "  " +
              " " + "46%" + " " + "  " + "03-03-89" + "  " + "12:34:56" + "  " + "1A2B" + "\r\n";
  expected += std::string("DATA.BIN") + "     " + " " + "       0" + "  " + " Stored " + " " + "       0" + "  " + " " +
              " 0%" + " " + "  " + "12-31-03" + "  " + "23:59:58" + "  " + "0000" + "\r\n";
  expected += kDashLine;
  // The count is four zero-padded digits, nine blanks and a space fill the name's width, eight
  // blanks take the method's place, and the ratio is recomputed from the sums, where 189 of 345
  // again gives 46%.
  expected += std::string("0002") + std::string(9, ' ') + " " + "     345" + "  " + std::string(8, ' ') + " " +
              "     189" + "  " + " " + "46%" + "\r\n";
  EXPECT_EQ(dos.output, expected);
  EXPECT_TRUE(state.headingShown);
  EXPECT_EQ(state.entryCount, 2u);
  EXPECT_EQ(state.totalLength, 345u);
  EXPECT_EQ(state.totalPacked, 189u);
}

TEST_F(ListingTest, HeadingComesOnceBeforeTheFirstLine) {
  EntryHeader h{.name = "A", .method = 2};
  printListingLine(msg, state, h);
  std::string first = dos.output;
  ASSERT_EQ(first.substr(0, std::strlen(kHeading)), kHeading);
  printListingLine(msg, state, h);
  // The second call writes exactly the first call's output minus the heading, so the heading is
  // never repeated and the line itself does not depend on it.
  EXPECT_EQ(dos.output.substr(first.size()), first.substr(std::strlen(kHeading)));
}

struct FieldCase {
  const char* what;
  EntryHeader header;
  std::size_t column;  // counted from 1
  const char* text;    // expected from that column on
};

std::ostream& operator<<(std::ostream& os, const FieldCase& c) { return os << c.what; }

class ListingFieldTest : public ListingTest, public ::testing::WithParamInterface<FieldCase> {};

// Every line keeps the 74-column layout whatever its values; each row checks
// the field it is about.
TEST_P(ListingFieldTest, ShowsTheFieldInItsColumns) {
  const FieldCase& c = GetParam();
  std::string line = lineOf(c.header);
  // The 74 columns plus the CR LF pair.
  ASSERT_EQ(line.size(), 76u) << line;
  EXPECT_EQ(line.substr(74), "\r\n");
  EXPECT_EQ(columns(line, c.column, std::strlen(c.text)), c.text) << line;
}

// The size columns hold eight digits. From 100,000,000 they switch to whole KiB with a K:
// 100,000,000 / 1024 = 97656.25 shows as 97656K. The ratio is 100 minus packed * 100 / length,
// truncated. It is capped at 99, shown as -- below -9, and 0% for an empty entry; for example, 1
// of 3 gives 100 - 33 = 67. The largest sizes need a product wider than 32 bits. Date and time
// fields are printed as stored, so 0xFFFF yields month 15 and 62 seconds.
const FieldCase kFieldCases[] = {
    // Name, padded to column 13.
    {"twelve-character name", {.name = "ABCDEFGH.TXT", .method = 2}, 1, "ABCDEFGH.TXT  "},
    {"empty name", {.name = "", .method = 2}, 1, "              "},
    // Sizes: one blank, eight positions, two blanks.
    {"size 0", {.name = "A", .length = 0, .method = 2}, 14, "        0  "},
    {"size 99,999,999", {.name = "A", .length = 99'999'999, .method = 2}, 14, " 99999999  "},
    {"packed size 0", {.name = "A", .packedSize = 0, .method = 2}, 33, "        0  "},
    {"packed size 99,999,999", {.name = "A", .packedSize = 99'999'999, .method = 2}, 33, " 99999999  "},
    {"size 100,000,000 in KiB", {.name = "A", .length = 100'000'000, .method = 2}, 14, "   97656K  "},
    {"size 150,000,000 in KiB", {.name = "A", .length = 150'000'000, .method = 2}, 14, "  146484K  "},
    {"largest size in KiB", {.name = "A", .length = 0xFFFF'FFFF, .method = 2}, 14, " 4194303K  "},
    {"packed size over range", {.name = "A", .packedSize = 0xFFFF'FFFF, .method = 2}, 33, " 4194303K  "},
    // Method texts.
    {"method 2", {.name = "A", .method = 2}, 25, " Stored "},
    {"method 3", {.name = "A", .method = 3}, 25, " Packed "},
    {"method 4", {.name = "A", .method = 4}, 25, "Squeezed"},
    {"method 5", {.name = "A", .method = 5}, 25, "crunched"},
    {"method 6", {.name = "A", .method = 6}, 25, "crunched"},
    {"method 7", {.name = "A", .method = 7}, 25, "Unknown "},
    {"method 8", {.name = "A", .method = 8}, 25, "Crunched"},
    {"method 9", {.name = "A", .method = 9}, 25, "Squashed"},
    {"method 10", {.name = "A", .method = 10}, 25, "Unknown "},
    {"method 11", {.name = "A", .method = 11}, 25, "Unknown "},
    {"method 0", {.name = "A", .method = 0}, 25, "Unknown "},
    // Ratio: blank, tens (blank for 0), units, "%", blank.
    {"empty entry", {.name = "A", .packedSize = 7, .length = 0, .method = 2}, 44, "  0% "},
    {"stored entry", {.name = "A", .packedSize = 500, .length = 500, .method = 2}, 44, "  0% "},
    {"ratio 1", {.name = "A", .packedSize = 99, .length = 100, .method = 3}, 44, "  1% "},
    {"ratio 9", {.name = "A", .packedSize = 91, .length = 100, .method = 3}, 44, "  9% "},
    {"ratio 10", {.name = "A", .packedSize = 90, .length = 100, .method = 3}, 44, " 10% "},
    {"1 of 3 truncates to 67", {.name = "A", .packedSize = 1, .length = 3, .method = 3}, 44, " 67% "},
    {"2 of 3 truncates to 34", {.name = "A", .packedSize = 2, .length = 3, .method = 3}, 44, " 34% "},
    {"ratio 99", {.name = "A", .packedSize = 1, .length = 100, .method = 3}, 44, " 99% "},
    {"ratio 100 shows 99", {.name = "A", .packedSize = 9, .length = 1000, .method = 3}, 44, " 99% "},
    {"nothing packed shows 99", {.name = "A", .packedSize = 0, .length = 5, .method = 3}, 44, " 99% "},
    {"growth under 1% is 0", {.name = "A", .packedSize = 1001, .length = 1000, .method = 3}, 44, "  0% "},
    {"ratio -1", {.name = "A", .packedSize = 101, .length = 100, .method = 3}, 44, " -1% "},
    {"ratio -9", {.name = "A", .packedSize = 109, .length = 100, .method = 3}, 44, " -9% "},
    {"ratio -10", {.name = "A", .packedSize = 110, .length = 100, .method = 3}, 44, " --% "},
    {"4 of 3", {.name = "A", .packedSize = 4, .length = 3, .method = 3}, 44, " --% "},
    {"far larger packed", {.name = "A", .packedSize = 0xFFFF'FFFF, .length = 1, .method = 3}, 44, " --% "},
    {"largest sizes", {.name = "A", .packedSize = 0xFFFF'FFFE, .length = 0xFFFF'FFFF, .method = 3}, 44, "  1% "},
    // Date month-day-year, time hours:minutes:seconds, shown as stored.
    {"year field 20", {.name = "A", .date = packDate(20, 1, 9), .method = 2}, 49, "  01-09-00  "},
    {"year field 8", {.name = "A", .date = packDate(8, 10, 31), .method = 2}, 49, "  10-31-88  "},
    {"largest date fields", {.name = "A", .date = 0xFFFF, .method = 2}, 49, "  15-31-07  "},
    {"seconds field 29", {.name = "A", .time = packTime(1, 2, 29), .method = 2}, 59, "  01:02:58  "},
    {"largest time fields", {.name = "A", .time = 0xFFFF, .method = 2}, 59, "  31:63:62  "},
    // CRC: four upper-case hexadecimal digits.
    {"CRC 0x00FF", {.name = "A", .crc = 0x00FF, .method = 2}, 69, "  00FF"},
    {"CRC 0xABCD", {.name = "A", .crc = 0xABCD, .method = 2}, 69, "  ABCD"},
    {"CRC 0xF00E", {.name = "A", .crc = 0xF00E, .method = 2}, 69, "  F00E"},
};

// Each row runs as its own test, and operator<< prints its description when it fails.
INSTANTIATE_TEST_SUITE_P(Fields, ListingFieldTest, ::testing::ValuesIn(kFieldCases));

// An entry whose method is unknown still counts toward the totals like any other entry.
TEST_F(ListingTest, UnknownMethodCountsInTotals) {
  EntryHeader known{.name = "A", .packedSize = 10, .length = 40, .method = 3};
  EntryHeader unknown{.name = "B", .packedSize = 30, .length = 60, .method = 11};
  printListingLine(msg, state, known);
  printListingLine(msg, state, unknown);
  EXPECT_EQ(state.entryCount, 2u);
  EXPECT_EQ(state.totalLength, 100u);
  EXPECT_EQ(state.totalPacked, 40u);
  // From the sums (100 - 40 = 60), not from the lines' 75% and 50%.
  EXPECT_EQ(columns(totalsLineOf(state), 44, 4), " 60%");
}

TEST_F(ListingTest, TotalsOfSizesBeyond32BitsAreSummedIn64) {
  // Two entries of 0xFFFF'FFFF bytes each: their sum, 0x1'FFFF'FFFE, would wrap to 0xFFFF'FFFE in
  // 32 bits.
  EntryHeader big{.name = "A", .packedSize = 0xFFFF'FFFF, .length = 0xFFFF'FFFF, .method = 2};
  printListingLine(msg, state, big);
  printListingLine(msg, state, big);
  EXPECT_EQ(state.totalLength, 0x1'FFFF'FFFEu);
  EXPECT_EQ(state.totalPacked, 0x1'FFFF'FFFEu);
}

struct TotalsCase {
  const char* what;
  // Brace-initialized in the order the rows use: heading shown, entry count, length sum, packed
  // sum.
  ListingState state;
  const char* count;   // four positions
  const char* length;  // eight positions each
  const char* packed;
  const char* ratio;  // three positions
};

std::ostream& operator<<(std::ostream& os, const TotalsCase& c) { return os << c.what; }

class ListingTotalsTest : public ListingTest, public ::testing::WithParamInterface<TotalsCase> {};

// Count in 1-4, sizes in 14-24 and 33-43, ratio in 45-47, then the line end.
TEST_P(ListingTotalsTest, ShowsTheSumsInTheLinesColumns) {
  const TotalsCase& c = GetParam();
  // The blanks stand where an entry line has its name and method, so the sums line up under the
  // entries' sizes.
  std::string expected = std::string(c.count) + std::string(9, ' ') + " " + c.length + "  " + std::string(8, ' ') +
                         " " + c.packed + "  " + " " + c.ratio + "\r\n";
  EXPECT_EQ(totalsLineOf(c.state), expected);
}

// All 64 bits set, that is 18,446,744,073,709,551,615.
constexpr std::uint64_t kMax64 = ~std::uint64_t{0};

// Counts above 9,999 become three zero-padded digits with a decimal unit, so 123,456 gives 123K
// and 0xFFFF'FFFF gives 004G. Sums above eight digits take the smallest binary unit whose
// truncated value fits in seven digits. For example, 10,240,000,000 is 10,000,000 KiB, which is
// too wide, so it shows as 9765M. kMax64 is one byte short of 16384 PiB, so it shows as 16383P,
// while kMax64 / 2 fits as 8388607T. Ratios follow the entry rule on the sums: 1,024,000,000 of
// 10,240,000,000 gives 100 - 10 = 90%.
const TotalsCase kTotalsCases[] = {
    {"twelve entries", {true, 12, 1200, 300}, "0012", "    1200", "     300", "75%"},
    {"one entry", {true, 1, 0, 0}, "0001", "       0", "       0", " 0%"},
    {"count 9,999", {true, 9999, 10, 10}, "9999", "      10", "      10", " 0%"},
    {"count 10,000 in thousands", {true, 10'000, 10, 10}, "010K", "      10", "      10", " 0%"},
    {"count 123,456 in thousands", {true, 123'456, 10, 10}, "123K", "      10", "      10", " 0%"},
    {"count 999,999 in thousands", {true, 999'999, 10, 10}, "999K", "      10", "      10", " 0%"},
    {"count 1,000,000 in millions", {true, 1'000'000, 10, 10}, "001M", "      10", "      10", " 0%"},
    {"count 999,999,999 in millions", {true, 999'999'999, 10, 10}, "999M", "      10", "      10", " 0%"},
    {"largest count in billions", {true, 0xFFFF'FFFF, 10, 10}, "004G", "      10", "      10", " 0%"},
    {"sums of eight digits", {true, 3, 99'999'999, 50'000'000}, "0003", "99999999", "50000000", "50%"},
    {"sums in KiB", {true, 3, 150'000'000, 100'000'000}, "0003", " 146484K", "  97656K", "34%"},
    {"largest sums in KiB", {true, 3, 10'239'998'976, 10'239'998'976}, "0003", "9999999K", "9999999K", " 0%"},
    {"sum in MiB", {true, 3, 10'240'000'000, 1'024'000'000}, "0003", "   9765M", "1000000K", "90%"},
    {"sums at the 64-bit top", {true, 3, kMax64, kMax64 - 1}, "0003", "  16383P", "  16383P", " 1%"},
    {"half at the 64-bit top", {true, 3, kMax64, kMax64 / 2}, "0003", "  16383P", "8388607T", "51%"},
    {"packed sum larger", {true, 3, 1000, 1090}, "0003", "    1000", "    1090", "-9%"},
    {"packed sum far larger", {true, 3, 1, kMax64}, "0003", "       1", "  16383P", "--%"},
};

INSTANTIATE_TEST_SUITE_P(Sums, ListingTotalsTest, ::testing::ValuesIn(kTotalsCases));

}  // namespace
}  // namespace dunar
