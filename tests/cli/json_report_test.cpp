// The JSON report of whole runs on the simulated MS-DOS: every field against
// the program's own listing and test texts, damaged archives and every way a
// run ends, every byte value in names, comments and messages, and a report
// that is written while the walk goes on.
#include "cli/json_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/json_reader.h"
#include "support/lzw_streams.h"
#include "support/squeeze_encoder.h"
#include "sys/cp437.h"

namespace dunar::sim {
namespace {

using Kind = JsonValue::Kind;

// --- running with a report ---

struct Captured {
  // Holds every piece the report writer has handed over, joined in the order they came, so that
  // once the run is over it is the whole JSON document.
  std::string text;
  // Counts the pieces received; the streaming test needs more pieces than entries to show that the
  // report is written entry by entry.
  std::size_t writes = 0;
  std::function<void(const Captured&)> onWrite;  // called after each piece
};

// The writer callback given to JsonReport; context must point to a Captured. It appends the piece
// and counts it before calling the hook, so the hook always sees the text including the piece just
// received.
void capture(void* context, const char* bytes, std::size_t n) {
  auto* c = static_cast<Captured*>(context);
  c->text.append(bytes, n);
  ++c->writes;
  if (c->onWrite) c->onWrite(*c);
}

// The reader keeps member names in document order, so comparing this vector checks the order of
// the members as well as their names.
std::vector<std::string> keysOf(const JsonValue& v) { return v.names; }

// Only upper-case hex digits pass, and the length must be even: "0A" passes, "0a" and "0A1" fail,
// and "" passes because it has no digits and an even length.
bool isHexText(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return s.size() % 2 == 0;
}

// A 16-bit CRC as the report writes it: a string of exactly four upper-case hex digits, such as
// "1F3C".
bool isCrcField(const JsonValue& v) { return v.kind == Kind::String && v.text.size() == 4 && isHexText(v.text); }

// The document's shape: members in order, and each field of its kind.
void expectSchema(const JsonValue& doc) {
  // ASSERT only leaves this helper, so the remaining checks are skipped for a non-object rather
  // than indexing into it.
  ASSERT_EQ(doc.kind, Kind::Object);
  // The order is checked as well as the names: a report with the right members in another order
  // fails here.
  EXPECT_EQ(keysOf(doc), (std::vector<std::string>{"file", "archiveStart", "comment", "entries", "status", "message"}));
  EXPECT_EQ(doc["file"].kind, Kind::String);
  EXPECT_TRUE(doc["archiveStart"].isNull() || doc["archiveStart"].kind == Kind::Number);
  EXPECT_TRUE(doc["comment"].isNull() || doc["comment"].kind == Kind::String);
  EXPECT_EQ(doc["status"].kind, Kind::Number);
  EXPECT_TRUE(doc["message"].isNull() || doc["message"].kind == Kind::String);
  ASSERT_EQ(doc["entries"].kind, Kind::Array);
  // Any verdict string outside this list fails the check below; null is allowed separately, for
  // listings.
  static const std::vector<std::string> kVerdicts = {"ok",          "crc",  "unknown-method", "invalid-tree",
                                                     "not-created", "kept", "skipped",      "damaged"};
  for (const JsonValue& e : doc["entries"].items) {
    // "kept" follows "output" only where the system kept an existing file.
    std::vector<std::string> keys{"name", "nameBytes", "method", "methodName", "packedSize", "length", "date",
                                  "time", "modified", "crc", "verdict", "computedCrc", "output"};
    if (e.has("kept")) {
      keys.push_back("kept");
      // "kept" is only ever true, and it comes with a null output because nothing was written.
      EXPECT_TRUE(e["kept"].kind == Kind::Bool && e["kept"].boolean);
      EXPECT_TRUE(e["output"].isNull());
    }
    ASSERT_EQ(keysOf(e), keys);
    EXPECT_EQ(e["name"].kind, Kind::String);
    EXPECT_TRUE(isHexText(e["nameBytes"].str()));
    for (const char* number : {"method", "packedSize", "length", "date", "time"})
      EXPECT_EQ(e[number].kind, Kind::Number) << number;
    // A real date is written as nineteen characters, e.g. "2000-02-29T00:00:00"; an impossible
    // packed date gives null.
    EXPECT_TRUE(e["modified"].isNull() || e["modified"].str().size() == 19);
    EXPECT_TRUE(isCrcField(e["crc"]));
    const JsonValue& v = e["verdict"];
    EXPECT_TRUE(v.isNull() || std::find(kVerdicts.begin(), kVerdicts.end(), v.str()) != kVerdicts.end()) << v.text;
    // Only "ok" and "crc" mean the data was decoded; exactly those verdicts carry a computed CRC,
    // and only they may name an output file.
    const bool decoded = !v.isNull() && (v.text == "ok" || v.text == "crc");
    EXPECT_EQ(isCrcField(e["computedCrc"]), decoded);
    EXPECT_TRUE(decoded || e["computedCrc"].isNull());
    EXPECT_TRUE(e["output"].isNull() || (decoded && e["output"].kind == Kind::String));
  }
}

// One reported run: what the program printed and its status, the raw JSON, the parsed document and
// the number of writer calls.
struct Reported {
  RunResult run;
  std::string json;
  JsonValue doc;
  std::size_t writes = 0;
};

// Runs the program with a report on dos, and the same run without one on a
// copy of dos made before: a report only listens, so both runs must print and
// end alike. program nullptr: the program file is not put in place.
Reported reportOf(SimDos& dos, const Bytes* program, const std::vector<std::string>& args,
                  std::function<void(const Captured&)> onWrite = {}) {
  // The copy is taken before either run touches dos, so the plain run starts from the same files,
  // keys and budgets.
  SimDos without = dos;
  Captured c;
  c.onWrite = std::move(onWrite);
  // The report is told the program path the simulated system holds, which may contain any bytes,
  // including UTF-8.
  const std::string file = dos.ownPathText;
  JsonReport report(capture, &c, file.c_str());
  Reported r;
  // With no program, runDunar is used, which leaves the program file absent; the "Can't find" rows
  // depend on this.
  r.run = program ? runOn(dos, *program, args, &report) : runDunar(dos, args, &report);
  RunResult plain = program ? runOn(without, *program, args) : runDunar(without, args);
  // The output must be identical byte for byte; any difference means the report affected the run.
  EXPECT_EQ(r.run.output, plain.output) << "the report changed what the run printed";
  EXPECT_EQ(r.run.status, plain.status);
  r.json = c.text;
  r.writes = c.writes;
  std::string error;
  // On a parse failure the reader's error and the whole raw text are printed, so the bad spot can
  // be found.
  EXPECT_TRUE(parseJson(r.json, r.doc, &error)) << error << "\n" << r.json;
  expectSchema(r.doc);
  // The status is compared only when the document parsed as an object; the other failures have
  // already been reported above.
  if (r.doc.kind == Kind::Object) {
    EXPECT_EQ(r.doc["status"].integer(), r.run.status);
  }
  return r;
}

// The common form: a program image that is always put in place, and no hook on the writes.
Reported reportOf(SimDos& dos, const Bytes& program, const std::vector<std::string>& args) {
  return reportOf(dos, &program, args);
}

// --- expected texts ---

std::string hexOf(const std::string& bytes) {
  // Two upper-case digits per byte, high nibble first: byte 0xC3 gives "C3". Iterating as unsigned
  // char keeps bytes above 0x7F from turning negative.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

std::string bytesOfHex(const std::string& hex) {
  std::string s;
  // The inverse of hexOf: "4142" gives "AB". Because the loop requires i + 1 < size, a trailing
  // odd digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return s;
}

std::string hex4(std::uint16_t v) {
  char text[5];
  // Always four zero-padded upper-case digits: 0x1F gives "001F". The buffer leaves room for the
  // terminator.
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

// What a reader of the document should see for code page 437 bytes.
std::u32string cp437Characters(const std::string& bytes) {
  std::u32string s;
  // Each byte maps to one code point, so the result has exactly as many characters as the input
  // has bytes.
  for (unsigned char b : bytes) s += cp437CodePoint(b);
  return s;
}

std::string trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(' ');
  std::size_t b = s.find_last_not_of(' ');
  // Trims spaces only, at both ends; a text made only of spaces gives "".
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string twoDigits(unsigned a, unsigned b, unsigned c, char separator) {
  char text[16];
  // Each value is reduced modulo 100, so every field has two digits. The year field of 2107 is
  // 127; adding 80 gives 207, which prints as "07".
  std::snprintf(text, sizeof text, "%02u%c%02u%c%02u", a % 100, separator, b % 100, separator, c % 100);
  return text;
}

// The listing's lines for the entries: between the heading and the totals.
std::vector<std::string> listingLines(const std::string& output) {
  // The dashed line under the listing heading; the entry lines begin right after it.
  const std::string dashes = "--------\t------\t ------    ------  -----    ----      ----    ---\r\n";
  std::size_t at = output.find(dashes);
  std::vector<std::string> lines;
  if (at == std::string::npos) return lines;
  at += dashes.size();
  // Lines are split on CRLF until the next line that starts with "----", which is the separator
  // above the totals; a last piece without CRLF is not taken.
  for (std::size_t end; (end = output.find("\r\n", at)) != std::string::npos; at = end + 2) {
    std::string line = output.substr(at, end - at);
    if (line.compare(0, 4, "----") == 0) break;
    lines.push_back(line);
  }
  return lines;
}

// Each entry of a -V report against its listing line, column by column.
void expectMatchesListing(const JsonValue& entries, const std::string& output) {
  std::vector<std::string> lines = listingLines(output);
  ASSERT_EQ(lines.size(), entries.items.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const JsonValue& e = entries[i];
    const std::string& line = lines[i];
    SCOPED_TRACE(line);
    // Every entry line is 74 characters with fixed columns, so each field is compared by position
    // rather than by splitting on whitespace.
    ASSERT_EQ(line.size(), 74u);
    const std::string stored = bytesOfHex(e["nameBytes"].str());
    // The first 13 columns hold the stored name bytes unchanged, padded with spaces; the JSON name
    // must be the same bytes read as code page 437.
    EXPECT_EQ(line.substr(0, 13), stored + std::string(13 - stored.size(), ' '));
    EXPECT_EQ(utf8CodePoints(e["name"].str()), cp437Characters(stored));
    EXPECT_EQ(std::to_string(e["length"].integer()), trimmed(line.substr(13, 11)));
    EXPECT_EQ(e["methodName"].str(), trimmed(line.substr(24, 8)));
    EXPECT_EQ(std::to_string(e["packedSize"].integer()), trimmed(line.substr(32, 11)));
    const auto date = static_cast<unsigned>(e["date"].integer());
    const auto time = static_cast<unsigned>(e["time"].integer());
    // Packed date: day in bits 0-4, month in bits 5-8, years since 1980 from bit 9, shown as
    // MM-DD-YY. For 2000-02-29 the year field is 20; adding 80 gives 100, which prints as
    // "02-29-00".
    EXPECT_EQ(line.substr(50, 8), twoDigits(date >> 5 & 15, date & 31, (date >> 9) + 80, '-'));
    // Packed time: hour from bit 11, minute in bits 5-10, seconds halved in bits 0-4. For 23:59:58
    // the seconds field is 29, which prints as "23:59:58".
    EXPECT_EQ(line.substr(60, 8), twoDigits(time >> 11, time >> 5 & 63, 2 * (time & 31), ':'));
    EXPECT_EQ(line.substr(70, 4), e["crc"].str());
    // A listing decodes nothing, so all three result fields must be null.
    EXPECT_TRUE(e["verdict"].isNull());
    EXPECT_TRUE(e["computedCrc"].isNull());
    EXPECT_TRUE(e["output"].isNull());
  }
}

// The -T text that each entry's verdict stands for, in the report's order.
std::string testTextsOf(const JsonValue& entries) {
  std::string text;
  for (const JsonValue& e : entries.items) {
    const std::string name = bytesOfHex(e["nameBytes"].str());
    // The name is padded to 14 columns before the result; a name of 14 characters or more gets no
    // padding.
    const std::string testing = "Testing: " + name + std::string(name.size() < 14 ? 14 - name.size() : 0, ' ');
    const std::string& v = e["verdict"].str();
    if (v == "ok") {
      text += testing + "Ok\r\n";
    } else if (v == "crc") {
      text += testing + "DUNAR:  Warning!  file " + name + " fails CRC check.\r\n";
    } else if (v == "unknown-method") {
      text += "DUNAR: Unknown compression method for: " + name + "\r\n";
    } else if (v == "invalid-tree") {
      text += testing + "DUNAR: " + name + " has an invalid decode tree.\r\n";
    } else {
      // A verdict that a -T run cannot give produces a marker text, so the comparison with the
      // real output fails and names that verdict.
      text += "<" + v + " is no verdict of a test>";
    }
  }
  return text;
}

// --- archives ---

Bytes mixed(std::size_t n, unsigned seed) {
  // A fixed linear congruential generator, wrapping modulo 2^32, so each seed always gives the
  // same bytes.
  Bytes b;
  std::uint32_t x = seed;
  while (b.size() < n) {
    x = x * 1103515245 + 12345;
    // Three chances in sixteen of a run of up to 39 copies of one byte; otherwise a short word.
    // Runs and repeated words give the compressing methods something to work on.
    if ((x >> 28) < 3) {
      b.insert(b.end(), (x >> 8) % 40, static_cast<std::uint8_t>(x >> 16));
    } else {
      std::string w = (x >> 20) % 2 ? "entry " : "DUNAR\r\n";
      b.insert(b.end(), w.begin(), w.end());
    }
  }
  b.resize(n);
  return b;
}

struct MethodRow {
  Entry entry;
  // The method the report shows can differ from the one built: an entry made with method 1 is
  // reported as 2.
  int method;                           // as the report holds it
  std::optional<std::string> modified;  // nullopt: not a real date
};

std::vector<MethodRow> everyMethod() {
  const Bytes a = mixed(3000, 1), b = mixed(2000, 2), c = mixed(2500, 3), d = mixed(900, 4);
  Entry badCrc = Entry::stored("BAD.CRC", d);
  // Flips bits 0 and 15, so the stored CRC cannot match the CRC of the data.
  badCrc.crc ^= 0x8001;
  // Row positions matter: the bad CRC is row 10 and the invalid tree is row 11, and the test
  // checks those indices directly.
  std::vector<MethodRow> rows = {
      {Entry::make(1, "ONE.TXT", a, a).dated(packDate(2000, 2, 29), packTime(0, 0, 0)), 2, "2000-02-29T00:00:00"},
      {Entry::stored("TWO.TXT", b).dated(packDate(1992, 2, 29), packTime(23, 59, 58)), 2, "1992-02-29T23:59:58"},
      {Entry::packed("THREE.TXT", c), 3, "1991-06-15T12:30:44"},
      {squeezedEntry("FOUR.TXT", d).dated(packDate(2107, 12, 31), packTime(9, 5, 2)), 4, "2107-12-31T09:05:02"},
      {Entry::make(5, "FIVE", a, a).dated(packDate(1990, 0, 1), 0), 5, std::nullopt},  // month 0
      {Entry::make(6, "SIX", a, a).dated(packDate(1990, 2, 29), 0), 6, std::nullopt},  // not a leap year
      {Entry::make(7, "SEVEN", a, a).dated(packDate(1990, 1, 1), packTime(24, 0, 0)), 7, std::nullopt},
      {Entry::make(10, "TEN", b, b).dated(packDate(1990, 4, 31), 0), 10, std::nullopt},         // April has 30
      {Entry::make(11, "ELEVEN.DAT", b, b).dated(packDate(2100, 2, 29), 0), 11, std::nullopt},  // nor 2100
      {Entry::stored("ZERO.DAY", b).dated(packDate(1985, 5, 0), 0), 2, std::nullopt},
      {badCrc.dated(packDate(1980, 1, 1), packTime(12, 60, 0)), 2, std::nullopt},                    // minute 60
      {invalidTreeEntry("TREE.SQ").dated(packDate(1999, 12, 31), packTime(12, 0, 60)), 4, std::nullopt},  // 60 s
  };
  // These rows are appended after the fixed rows, so they never shift rows 10 and 11; they exist
  // only when the compression tool is available.
  if (haveCompressTool()) {
    rows.push_back(
        {crunchedEntry("EIGHT.TXT", b).dated(packDate(1989, 1, 31), packTime(8, 0, 2)), 8, "1989-01-31T08:00:02"});
    rows.push_back(
        {squashedEntry("NINE.TXT", c).dated(packDate(1993, 3, 3), packTime(12, 0, 0)), 9, "1993-03-03T12:00:00"});
  }
  return rows;
}

Bytes programOf(const std::vector<MethodRow>& rows, const std::string& comment = "") {
  ArchiveBuilder builder;
  for (const MethodRow& r : rows) builder.add(r.entry);
  builder.end();
  // An empty text adds no comment, so the report's comment stays null.
  if (!comment.empty()) builder.comment(comment);
  return builder.programFile();
}

// Reads the name field up to its first zero byte.
std::string nameOf(const Entry& e) { return std::string(reinterpret_cast<const char*>(e.nameField)); }

// --- the cases ---

// The reader that judges the report must itself refuse what is not JSON.
TEST(JsonReader, AcceptsJsonAndRefusesTheRest) {
  struct Row {
    std::string text;
    bool valid;
  } rows[] = {
      {R"({"a": [1, -2.5e3, true, false, null], "b": "\u00e9\ud83d\ude00\n"})", true},
      {"\"\xC3\xA9\xE2\x94\x9C\xF0\x9F\x98\x80\"", true},  // UTF-8 of 2, 3 and 4 bytes
      {" [] \n", true},
      {"\"\x01\"", false},              // a raw control character
      {"\"\x7F\"", true},               // DEL needs no escape
      {"\"\x80\"", false},              // a stray continuation byte
      {"\"\xC3\"", false},              // cut short
      {"\"\xC0\xAF\"", false},          // overlong
      {"\"\xED\xA0\x80\"", false},      // a surrogate
      {"\"\xF4\x90\x80\x80\"", false},  // above U+10FFFF
      {"\"\xFF\"", false},
      {"\x82", false},         // outside a string too
      {R"("\ud800")", false},  // a lone surrogate escape
      {R"("\x41")", false},    // no such escape
      {"[1,]", false},
      {"01", false},
      {R"({"a": 1, "a": 2})", false},
      {"{} {}", false},
      {"", false},
      {std::string(100, '['), false},  // deeper than any report
  };
  // Each text is shown in hex on failure, because many of them are not printable.
  for (const Row& row : rows) {
    JsonValue v;
    EXPECT_EQ(parseJson(row.text, v), row.valid) << hexOf(row.text);
  }
  JsonValue v;
  ASSERT_TRUE(parseJson(rows[0].text, v));
  EXPECT_EQ(v["b"].str(), "\xC3\xA9\xF0\x9F\x98\x80\n");
  // -2.5e3 has to read as exactly -2500.
  EXPECT_EQ(v["a"][1].number, -2500);
}

TEST(JsonReport, EveryMethodAgreesWithTheListingAndTheTestTexts) {
  const std::vector<MethodRow> rows = everyMethod();
  const Bytes program = programOf(rows, "Games of 1988");

  SimDos listed;
  // The listing pass: every entry's header fields, with no verdicts.
  Reported v = reportOf(listed, program, {"-V"});
  EXPECT_EQ(v.doc["file"].str(), "C:\\DUNAR.EXE");
  EXPECT_EQ(v.doc["archiveStart"].integer(), 13160);
  EXPECT_EQ(v.doc["comment"].str(), "Games of 1988");
  EXPECT_TRUE(v.doc["message"].isNull());
  // Compared column by column against the program's own listing, so the report and the listing
  // cannot drift apart.
  expectMatchesListing(v.doc["entries"], v.run.output);
  ASSERT_EQ(v.doc["entries"].items.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const JsonValue& e = v.doc["entries"][i];
    SCOPED_TRACE(nameOf(rows[i].entry));
    EXPECT_EQ(e["name"].str(), nameOf(rows[i].entry));
    EXPECT_EQ(e["nameBytes"].str(), hexOf(nameOf(rows[i].entry)));
    EXPECT_EQ(e["method"].integer(), rows[i].method);
    EXPECT_EQ(e["date"].integer(), rows[i].entry.date);
    EXPECT_EQ(e["time"].integer(), rows[i].entry.time);
    EXPECT_EQ(e["crc"].str(), hex4(rows[i].entry.crc));
    if (rows[i].modified) {
      EXPECT_EQ(e["modified"].str(), *rows[i].modified);
    } else {
      EXPECT_TRUE(e["modified"].isNull()) << e["modified"].text;
    }
  }

  SimDos tested;
  Reported t = reportOf(tested, program, {"-T"});
  // The whole -T output is rebuilt from the report's verdicts, so each verdict's wording and its
  // place in the order must match the program.
  EXPECT_EQ(afterStartup(t.run), "\r\nSearching: C:/DUNAR.EXE - Games of 1988\r\n" + testTextsOf(t.doc["entries"]));
  // Status 1 because at least one entry fails: the bad CRC, the unknown methods and the invalid
  // tree.
  EXPECT_EQ(t.doc["status"].integer(), 1);
  ASSERT_EQ(t.doc["entries"].items.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const JsonValue& e = t.doc["entries"][i];
    const JsonValue& listedEntry = v.doc["entries"][i];
    // Header fields must read the same whether the run lists or tests.
    for (const char* field : {"name", "nameBytes", "methodName", "modified", "crc"})
      EXPECT_EQ(e[field].text, listedEntry[field].text) << field;
    for (const char* field : {"method", "packedSize", "length", "date", "time"})
      EXPECT_EQ(e[field].integer(), listedEntry[field].integer()) << field;
    EXPECT_TRUE(e["output"].isNull());
    // "ok" requires the computed CRC to equal the stored one; "crc" requires them to differ.
    if (e["verdict"].str() == "ok") {
      EXPECT_EQ(e["computedCrc"].str(), e["crc"].str());
    } else if (e["verdict"].str() == "crc") {
      EXPECT_NE(e["computedCrc"].str(), e["crc"].str());
    }
  }
  EXPECT_EQ(t.doc["entries"][10]["verdict"].str(), "crc");
  // The computed CRC must be the CRC of the entry's real data, not just some other value.
  EXPECT_EQ(t.doc["entries"][10]["computedCrc"].str(), hex4(crcOf(rows[10].entry.data)));
  EXPECT_EQ(t.doc["entries"][11]["verdict"].str(), "invalid-tree");

  // Extraction writes each decodable entry under the target and says where.
  SimDos extracted;
  extracted.addDirectory("OUT");
  // The single argument is a directory that exists, so it is taken as the target for extraction.
  Reported x = reportOf(extracted, program, {"OUT"});
  ASSERT_EQ(x.doc["entries"].items.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const JsonValue& e = x.doc["entries"][i];
    // Extracting gives the same verdicts as testing the same archive.
    EXPECT_EQ(e["verdict"].text, t.doc["entries"][i]["verdict"].text);
    const std::string& verdict = e["verdict"].str();
    if (verdict == "ok" || verdict == "crc") {
      // The output path joins the target and the stored name with a forward slash, and the file
      // must then exist.
      EXPECT_EQ(e["output"].str(), "OUT/" + nameOf(rows[i].entry));
      EXPECT_TRUE(extracted.hasFile(e["output"].str()));
    } else {
      EXPECT_TRUE(e["output"].isNull());
    }
  }
}

struct EndRow {
  const char* what;
  std::function<Bytes()> program;  // empty: the program file is not there
  std::vector<std::string> args;
  std::function<void(SimDos&)> setup;
  int status;
  const char* message;  // nullptr: null
  std::vector<std::string> verdicts;
  // A null output reads as "" in the comparison, which is why the empty string stands for null.
  std::vector<std::string> outputs;  // "" for null
  bool walked = true;                // archiveStart is a number
  bool programsWords = true;         // the message is also the program's last line
};

// A program image holding exactly one entry followed by the end marker.
Bytes oneEntry(const Entry& e) { return ArchiveBuilder().add(e).end().programFile(); }

Bytes stored(const std::string& name, const std::string& text = "some text") {
  return oneEntry(Entry::stored(name, bytesOf(text)));
}

// Timestamps for files already on the disk: in the -N rows, an existing file dated kNew is kept as
// "skipped" and one dated kOld is replaced.
const PackedDateTime kOld{packDate(1985, 1, 1), 0};
const PackedDateTime kNew{packDate(2001, 1, 1), 0};

TEST(JsonReport, VerdictsAndEveryWayARunEnds) {
  const std::vector<EndRow> rows = {
      {"truncated in the second entry",
       [] {
         Bytes f = ArchiveBuilder()
                       .add(Entry::stored("A.TXT", bytesOf("first")))
                       .add(Entry::stored("B.TXT", mixed(500, 5)))
                       .end()
                       .programFile();
         // Cutting 100 bytes removes the end marker and the tail of B's 500 bytes, so B is decoded
         // from short data and reported as "crc".
         f.resize(f.size() - 100);
         return f;
       },
       // The data that is there is checked; the next header is not.
       {"-T"},
       {},
       5,
       "C:/DUNAR.EXE - error in archive.",
       {"ok", "crc"},
       {"", ""}},
      {"truncated in a header",
       [] { return Bytes(programImage().size() + 10, 0x1A); },
       {},
       {},
       5,
       "C:/DUNAR.EXE - error in archive.",
       {},
       {}},
      {"CRC failure",
       [] {
         Entry e = Entry::stored("A.TXT", bytesOf("text"));
         // Flipping bit 0 of the stored CRC makes the check fail while the data still decodes.
         e.crc ^= 1;
         return oneEntry(e);
       },
       {},
       {},
       1,
       nullptr,
       {"crc"},
       {"A.TXT"}},
      {"unknown method",
       [] { return oneEntry(Entry::make(10, "A.TXT", bytesOf("x"), bytesOf("x"))); },
       {},
       {},
       1,
       nullptr,
       {"unknown-method"},
       {""}},
      {"invalid decode tree",
       [] {
         return ArchiveBuilder()
             .add(invalidTreeEntry("A.SQ"))
             .add(Entry::stored("B", bytesOf("b")))
             .end()
             .programFile();
       },
       {"-R"},
       {},
       1,
       nullptr,
       {"invalid-tree", "ok"},
       {"", "B"}},
      {"-N and a newer file",
       [] { return stored("A.TXT"); },
       {"-N"},
       [](SimDos& d) { d.addFile("A.TXT", bytesOf("new"), kNew); },
       0,
       nullptr,
       {"skipped"},
       {""}},
      {"-N and an older file",
       [] { return stored("A.TXT"); },
       {"-N"},
       [](SimDos& d) { d.addFile("A.TXT", bytesOf("old"), kOld); },
       0,
       nullptr,
       {"ok"},
       {"A.TXT"}},
      {"overwrite answered n",
       [] { return stored("A.TXT"); },
       {},
       [](SimDos& d) {
         d.addFile("A.TXT", bytesOf("old"), kOld);
         // The key answers the overwrite question; "n" keeps the existing file and gives the
         // "kept" verdict.
         d.keys = {'n'};
       },
       0,
       nullptr,
       {"kept"},
       {""}},
      {"overwrite answered y",
       [] { return stored("A.TXT"); },
       {},
       [](SimDos& d) {
         d.addFile("A.TXT", bytesOf("old"), kOld);
         // An upper-case "Y" is accepted as a yes.
         d.keys = {'Y'};
       },
       0,
       nullptr,
       {"ok"},
       {"A.TXT"}},
      {"unsafe names",
       [] {
         return ArchiveBuilder()
             .add(Entry::stored("..", bytesOf("x")))
             .add(Entry::stored("..\\X", bytesOf("x")))
             .add(Entry::stored("C:X", bytesOf("x")))
             .end()
             .programFile();
       },
       {},
       {},
       1,
       nullptr,
       {"not-created", "not-created", "not-created"},
       {"", "", ""}},
      {"unsafe name tested", [] { return stored(".."); }, {"-T"}, {}, 0, nullptr, {"ok"}, {""}},
      {"target directory missing", [] { return stored("A.TXT"); }, {"NODIR/"}, {}, 1, nullptr, {"not-created"}, {""}},
      {"target directory",
       [] { return stored("A.TXT"); },
       {"SUB"},
       [](SimDos& d) { d.addDirectory("SUB"); },
       0,
       nullptr,
       {"ok"},
       {"SUB/A.TXT"}},
      {"target prefix with a drive",
       [] { return stored("A.TXT"); },
       {"c:sub\\"},
       [](SimDos& d) { d.addDirectory("SUB"); },
       0,
       nullptr,
       {"ok"},
       {"c:sub/A.TXT"}},
      {"console", [] { return stored("A.TXT"); }, {"-C"}, {}, 0, nullptr, {"ok"}, {""}},
      {"printer", [] { return stored("A.TXT"); }, {"-P"}, {}, 0, nullptr, {"ok"}, {""}},
      {"disk full",
       [] { return stored("A.TXT", std::string(100, 'x')); },
       {},
       [](SimDos& d) { d.writeBudget = 10; },
       7,
       "Disk full file: A.TXT",
       {"damaged"},
       {""}},
      {"disk full in the second entry",
       [] {
         return ArchiveBuilder()
             .add(Entry::stored("A.TXT", bytesOf("a")))
             .add(Entry::packed("B.TXT", bytesOf(std::string(100, 'b'))))
             .add(Entry::stored("C.TXT", bytesOf("c")))
             .end()
             .programFile();
       },
       {},
       [](SimDos& d) { d.writeBudget = 10; },
       7,
       "Disk full file: B.TXT",
       {"ok", "damaged"},
       {"A.TXT", ""}},
      {"no file found", [] { return stored("A.TXT"); }, {"-T", "B*.*"}, {}, 1, "No file(s) found.", {}, {}},
      {"empty archive", [] { return ArchiveBuilder().end().programFile(); }, {}, {}, 1, "No file(s) found.", {}, {}},
      {"program file missing", {}, {}, {}, 3, "Can't find: C:\\DUNAR.EXE", {}, {}, false},
      {"usage", [] { return stored("A.TXT"); }, {"-Z"}, {}, 1, "usage text shown", {}, {}, false, false},
      {"usage with a password too long",
       [] { return stored("A.TXT"); },
       {"-G" + std::string(70, 'P')},
       {},
       1,
       "usage text shown",
       {},
       {},
       false,
       false},
      {"-L", [] { return stored("A.TXT"); }, {"-L"}, {}, 1, "-L text shown", {}, {}, false, false},
  };
  for (const EndRow& row : rows) {
    SCOPED_TRACE(row.what);
    SimDos dos;
    if (row.setup) row.setup(dos);
    // No program function means no program file; it is then passed on as nullptr.
    Bytes program = row.program ? row.program() : Bytes{};
    Reported r = reportOf(dos, row.program ? &program : nullptr, row.args);
    // If the report did not parse, reportOf has already failed the test; the checks below would
    // only add noise.
    if (r.doc.kind != Kind::Object) continue;
    EXPECT_EQ(r.run.status, row.status);
    if (row.message) {
      EXPECT_EQ(r.doc["message"].str(), row.message);
    }
    if (row.message && row.programsWords) {
      // The same words as the program's own last line.
      const std::string last = std::string("DUNAR: ") + row.message + "\r\n";
      // The tail of the output is compared; std::min keeps substr valid when the output is shorter
      // than the expected line.
      EXPECT_EQ(r.run.output.substr(r.run.output.size() - std::min(r.run.output.size(), last.size())), last);
    } else if (!row.message) {
      EXPECT_TRUE(r.doc["message"].isNull()) << r.doc["message"].text;
    }
    // archiveStart is null exactly when the run ended before reaching the archive, and then the
    // comment is null too.
    EXPECT_EQ(r.doc["archiveStart"].isNull(), !row.walked);
    if (!row.walked) {
      EXPECT_TRUE(r.doc["comment"].isNull());
    }
    std::vector<std::string> verdicts, outputs;
    for (const JsonValue& e : r.doc["entries"].items) {
      // The raw texts are collected, so a null reads as "" and compares against the rows' ""
      // entries.
      verdicts.push_back(e["verdict"].text);
      outputs.push_back(e["output"].text);
    }
    EXPECT_EQ(verdicts, row.verdicts);
    EXPECT_EQ(outputs, row.outputs);
  }
}

// A system may end the process with a higher status than the run's (the
// host, when a printout failed): the report says the status the process
// ends with.
TEST(JsonReport, StatusIsTheOneTheSystemEndsWith) {
  struct FailingPrinterDos : SimDos {
    // Turns a successful run's 0 into 1, the way a system might when a printout failed, and leaves
    // other statuses as they are.
    int exitStatus(int status) override { return status == 0 ? 1 : status; }
  };
  const struct {
    std::vector<std::string> args;
    int status;
  } rows[] = {{{"-P"}, 1}, {{"-T"}, 1}, {{"-T", "X.*"}, 1}, {{"-Z"}, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    FailingPrinterDos dos;
    Captured c;
    JsonReport report(capture, &c, dos.ownPathText.c_str());
    RunResult r = runOn(dos, stored("A.TXT"), row.args, &report);
    EXPECT_EQ(r.status, row.status);
    JsonValue doc;
    ASSERT_TRUE(parseJson(c.text, doc)) << c.text;
    EXPECT_EQ(doc["status"].integer(), row.status);
  }
}

TEST(JsonReport, ArchiveStartAndComment) {
  const Bytes plain = ArchiveBuilder().add(Entry::stored("A.TXT", bytesOf("a"))).end().programFile();
  const Bytes commented =
      ArchiveBuilder().add(Entry::stored("A.TXT", bytesOf("a"))).end().comment("Games of 1988").programFile();
  // Removes the program image, leaving only the entries, the end marker and the comment, so the
  // archive starts at offset 0.
  const Bytes bare(commented.begin() + static_cast<long>(kProgramSize), commented.end());
  struct Row {
    const char* what;
    // A reference, so each row points at one of the buffers above and nothing is copied.
    const Bytes& program;
    long archiveStart;
    const char* comment;
  } rows[] = {
      {"no comment", plain, 13160, nullptr},
      {"a comment", commented, 13160, "Games of 1988"},
      {"a bare archive with its comment", bare, 0, "Games of 1988"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SimDos dos;
    Reported r = reportOf(dos, row.program, {"-V"});
    EXPECT_EQ(r.doc["archiveStart"].integer(), row.archiveStart);
    if (row.comment) {
      EXPECT_EQ(r.doc["comment"].str(), row.comment);
    } else {
      EXPECT_TRUE(r.doc["comment"].isNull());
    }
    ASSERT_EQ(r.doc["entries"].items.size(), 1u);
    EXPECT_EQ(r.doc["entries"][0]["name"].str(), "A.TXT");
  }
}

// Byte values 1 to 255 in pieces of at most n, leaving out those in `skip`
// (0 ends every text the program holds, so it never occurs).
std::vector<std::string> allBytesIn(std::size_t n, const std::string& skip = "") {
  // Starts with one empty piece and opens a new one each time the last is full. With n = 12, the
  // 255 byte values give 21 full pieces and one of 3; with three values skipped, 252 values give
  // exactly 21.
  std::vector<std::string> pieces(1);
  for (int b = 1; b < 256; ++b) {
    if (skip.find(static_cast<char>(b)) != std::string::npos) continue;
    if (pieces.back().size() == n) pieces.emplace_back();
    pieces.back() += static_cast<char>(b);
  }
  return pieces;
}

TEST(JsonReport, EveryByteOfANameIsValidJson) {
  ArchiveBuilder builder;
  // One entry per 12-byte piece, so every byte value from 1 to 255 appears in some stored name.
  const std::vector<std::string> names = allBytesIn(12);
  for (const std::string& name : names) builder.add(Entry::stored(name, bytesOf("x")));
  const Bytes program = builder.end().programFile();
  SimDos dos;
  Reported r = reportOf(dos, program, {"-V"});
  expectMatchesListing(r.doc["entries"], r.run.output);
  ASSERT_EQ(r.doc["entries"].items.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(r.doc["entries"][i]["nameBytes"].str(), hexOf(names[i]));
    EXPECT_EQ(utf8CodePoints(r.doc["entries"][i]["name"].str()), cp437Characters(names[i]));
  }
  // Control characters are escaped, not written raw; a few characters for
  // certain rather than from the table under test.
  EXPECT_NE(r.json.find("\\u0001\\u0002\\u0003"), std::string::npos);
  EXPECT_NE(r.json.find("\\u007F"), std::string::npos);
  // The quote and the backslash must be escaped as \" and \\.
  EXPECT_NE(r.json.find("!\\\"#$"), std::string::npos);
  EXPECT_NE(r.json.find("[\\\\]^_"), std::string::npos);
  EXPECT_NE(r.json.find("\xC3\x87\xC3\xBC"), std::string::npos);          // 0x80 0x81: Ç ü
  EXPECT_NE(r.json.find("\xE2\x96\x91\xE2\x96\x92"), std::string::npos);  // 0xB0 0xB1: ░ ▒
}

TEST(JsonReport, EveryByteOfACommentIsValidJson) {
  // 32-byte pieces: seven full comments and one of 31 bytes, one run each.
  for (const std::string& text : allBytesIn(32)) {
    Bytes program = ArchiveBuilder().add(Entry::stored("A", bytesOf("a"))).end().comment(text).programFile();
    SimDos dos;
    Reported r = reportOf(dos, program, {"-V"});
    EXPECT_EQ(utf8CodePoints(r.doc["comment"].str()), cp437Characters(text)) << hexOf(text);
  }
}

// A path of the host's: UTF-8 sequences stay, other bytes are code page 437.
TEST(JsonReport, EveryByteOfAMessageIsValidJson) {
  // The program path in "Can't find: " and in the archive error (which shows
  // it with forward slashes). Ascending bytes never make a UTF-8 sequence.
  for (const std::string& piece : allBytesIn(40)) {
    SCOPED_TRACE(hexOf(piece));
    // The piece becomes the file name, so each byte value from 1 to 255 passes through the path
    // text.
    const std::string path = "C:\\" + piece;
    SimDos missing;
    missing.ownPathText = path;
    Reported r = reportOf(missing, nullptr, {});
    EXPECT_EQ(r.run.status, 3);
    EXPECT_EQ(utf8CodePoints(r.doc["message"].str()), cp437Characters("Can't find: " + path));
    EXPECT_EQ(utf8CodePoints(r.doc["file"].str()), cp437Characters(path));

    SimDos damaged;
    damaged.ownPathText = path;
    // Only three bytes follow the program image, which is too short for any header.
    const Bytes cut(programImage().size() + 3, 0x1A);
    r = reportOf(damaged, cut, {});
    EXPECT_EQ(r.run.status, 5);
    std::string shown = path;
    // The archive error shows the path with forward slashes, so the expected text is converted the
    // same way.
    for (char& c : shown)
      if (c == '\\') c = '/';
    EXPECT_EQ(utf8CodePoints(r.doc["message"].str()), cp437Characters(shown + " - error in archive."));
  }

  // The entry's name in the disk-full message: stored bytes, code page 437
  // (names with a path character are never created).
  for (const std::string& name : allBytesIn(12, "/\\:")) {
    if (name == "." || name == "..") continue;
    SCOPED_TRACE(hexOf(name));
    SimDos dos;
    // A budget of zero makes the first write fail, which ends the run with status 7 and names the
    // entry.
    dos.writeBudget = 0;
    Reported r = reportOf(dos, oneEntry(Entry::stored(name, bytesOf("data"))), {});
    EXPECT_EQ(r.run.status, 7);
    EXPECT_EQ(utf8CodePoints(r.doc["message"].str()), cp437Characters("Disk full file: " + name));
  }
}

TEST(JsonReport, HostTextKeepsUtf8AndNamesStayCodePage437) {
  // "É" typed as UTF-8 in the target and the program path; the same two
  // bytes stored in an entry's name are code page 437 ("├ë").
  const std::string e = "\xC3\x89";
  SimDos dos;
  dos.ownPathText = "C:\\" + e + "T" + e + ".EXE";
  dos.addDirectory(e + "T" + e);
  dos.writeBudget = 0;
  // The target is typed with a lower-case "t"; the message repeats the target exactly as typed.
  Reported r = reportOf(dos, oneEntry(Entry::stored(e + ".TXT", bytesOf("data"))), {e + "t" + e + "/"});
  EXPECT_EQ(r.doc["file"].str(), "C:\\\xC3\x89T\xC3\x89.EXE");
  // The target keeps its UTF-8, while the same two bytes in the entry's name are read as code page
  // 437 and become E2 94 9C and C3 AB.
  EXPECT_EQ(r.doc["message"].str(), "Disk full file: \xC3\x89t\xC3\x89/\xE2\x94\x9C\xC3\xAB.TXT");

  // Bytes that are no UTF-8 beside a sequence that is: each on its own.
  SimDos mixedPath;
  // 0x82 and the lone 0xC3 form no UTF-8 sequence, so each is mapped through code page 437: 0x82
  // becomes C3 A9 and 0xC3 becomes E2 94 9C.
  mixedPath.ownPathText = "C:\\" + e + "\x82\xC3";
  r = reportOf(mixedPath, nullptr, {});
  EXPECT_EQ(r.doc["message"].str(), "Can't find: C:\\\xC3\x89\xC3\xA9\xE2\x94\x9C");

  // A successful extraction into the UTF-8 target names its file alike.
  SimDos out;
  out.addDirectory(e + "T" + e);
  r = reportOf(out, oneEntry(Entry::stored(e + ".TXT", bytesOf("data"))), {e + "T" + e});
  // The output path is the target as given, a slash, and the stored name read as code page 437.
  EXPECT_EQ(r.doc["entries"][0]["output"].str(), e + "T" + e + "/\xE2\x94\x9C\xC3\xAB.TXT");
  EXPECT_EQ(r.doc["entries"][0]["name"].str(), "\xE2\x94\x9C\xC3\xAB.TXT");
}

TEST(JsonReport, WrittenWhileTheWalkGoesOn) {
  // At every piece the writer receives, the report holds exactly the entries
  // that the listing has shown so far: nothing waits for the end.
  constexpr std::size_t kEntries = 1500;
  ArchiveBuilder builder;
  for (std::size_t i = 0; i < kEntries; ++i) {
    builder.add(Entry::stored("F" + std::to_string(i) + ".TXT", bytesOf(std::to_string(i))));
  }
  const Bytes program = builder.end().programFile();
  SimDos dos;
  std::size_t checked = 0;
  std::size_t mismatches = 0;
  // Counted as the texts grow: entries begin with "name", listing lines hold
  // ".TXT " (names padded to their column).
  struct Count {
    std::size_t seen = 0;
    std::size_t at = 0;
    // The search starts at the end of the previous search, so hits already counted are not counted
    // again; moving on by one from each hit finds every occurrence.
    void update(const std::string& s, const std::string& what) {
      for (std::size_t hit; (hit = s.find(what, at)) != std::string::npos; at = hit + 1) ++seen;
    }
  } reported, listed;
  Reported r = reportOf(dos, &program, {"-V"}, [&](const Captured& c) {
    // Once "status" appears near the end of the text, the document is being closed, and those last
    // pieces are not compared.
    if (c.text.find("\"status\"", c.text.size() > 64 ? c.text.size() - 64 : 0) != std::string::npos) return;
    reported.update(c.text, "\"name\"");
    // dos.output is what the listing has printed up to this write.
    listed.update(dos.output, ".TXT ");
    // At every piece, the number of entries reported must equal the number of lines listed so far.
    if (reported.seen != listed.seen) ++mismatches;
    ++checked;
  });
  EXPECT_EQ(r.doc["entries"].items.size(), kEntries);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(checked, kEntries);  // the head, then at least one piece per entry
  // More writer calls than entries, so the entries are not sent in one piece at the end.
  EXPECT_GT(r.writes, kEntries);
}

}  // namespace
}  // namespace dunar::sim
