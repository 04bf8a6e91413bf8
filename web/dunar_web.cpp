// The page's entry points: a C interface over one run of the program on the
// browser's system, with the JSON report written into memory. The page (or a
// Node script) opens a file once, then runs the program over it as often as it
// likes, each time with the program's own arguments, and reads back what the
// run left: the report, standard output, the files it created.
//
// Strings the page passes in are UTF-8; the program's arguments and the
// opened file's name reach the program in code page 437, as an MS-DOS user
// typed them. Names of created files go back as UTF-8.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/json_report.h"
#include "sys/browser_system.h"
#include "sys/cp437.h"

namespace {

using dunar::ByteArray;

// One page holds one opened file and the results of its last run.
struct Session {
  std::string name;         // the opened file's name, UTF-8
  std::string programPath;  // the same in code page 437 when it converts
  ByteArray file;
  std::string report;  // the JSON document of the last run
  ByteArray output;    // its standard output
  std::string outputText;  // the same shown as UTF-8, made when first asked for
  struct Created {
    std::string name;  // UTF-8
    dunar::MemoryFile file;
  };
  std::vector<Created> files;
};

Session session;

// The code-page form of a UTF-8 text, or the text itself when it holds a
// character the code page lacks.
std::string toCp437(const char* text) {
  std::string out(std::strlen(text) + 1, '\0');
  if (!dunar::utf8ToCp437(text, out.data(), out.size())) return text;
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string toUtf8(const std::string& bytes) {
  std::string out;
  char one[dunar::kLongestCp437Utf8];
  for (char c : bytes) out.append(one, dunar::cp437ToUtf8(static_cast<std::uint8_t>(c), one));
  return out;
}

void appendReport(void* context, const char* bytes, std::size_t n) {
  static_cast<std::string*>(context)->append(bytes, n);
}

const Session::Created* createdFile(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= session.files.size()) return nullptr;
  return &session.files[static_cast<std::size_t>(i)];
}

}  // namespace

extern "C" {

// Opens a file of size bytes under name: the room the caller copies the
// bytes into, valid until the next call of dunar_open.
EMSCRIPTEN_KEEPALIVE std::uint8_t* dunar_open(const char* name, std::size_t size) {
  session = Session{};
  session.name = name;
  session.programPath = toCp437(name);
  session.file.resize(size);
  return session.file.data();
}

// Runs the program over the opened file with argc arguments, given as
// zero-terminated UTF-8 strings one after the other. The run's exit status.
EMSCRIPTEN_KEEPALIVE int dunar_run(int argc, const char* packed) {
  std::vector<std::string> texts;  // the program upper-cases these in place
  for (int i = 0; i < argc; ++i) {
    texts.push_back(toCp437(packed));
    packed += std::strlen(packed) + 1;
  }
  std::vector<char*> args;
  for (auto& t : texts) args.push_back(t.data());
  args.push_back(nullptr);

  session.report.clear();
  session.outputText.clear();
  session.files.clear();
  dunar::BrowserSystem sys(session.programPath.c_str(), session.file);
  dunar::JsonReport report(appendReport, &session.report, session.name.c_str());
  int status = dunar::runInBrowser(sys, &report, argc, args.data());
  session.output = std::move(sys.output);
  for (auto& [name, file] : sys.files) session.files.push_back({toUtf8(name), std::move(file)});
  return status;
}

EMSCRIPTEN_KEEPALIVE const char* dunar_report() { return session.report.c_str(); }
EMSCRIPTEN_KEEPALIVE std::size_t dunar_report_length() { return session.report.size(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* dunar_output() { return session.output.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t dunar_output_length() { return session.output.size(); }

// Standard output as the page shows it: code page 437 turned into UTF-8
// (control bytes, line ends among them, unchanged).
EMSCRIPTEN_KEEPALIVE const char* dunar_output_text() {
  if (session.outputText.empty() && !session.output.empty()) {
    session.outputText = toUtf8(std::string(session.output.begin(), session.output.end()));
  }
  return session.outputText.c_str();
}
EMSCRIPTEN_KEEPALIVE std::size_t dunar_output_text_length() {
  (void)dunar_output_text();
  return session.outputText.size();
}

EMSCRIPTEN_KEEPALIVE int dunar_file_count() { return static_cast<int>(session.files.size()); }

EMSCRIPTEN_KEEPALIVE const char* dunar_file_name(int i) {
  const auto* f = createdFile(i);
  return f ? f->name.c_str() : "";
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* dunar_file_data(int i) {
  const auto* f = createdFile(i);
  return f ? f->file.data.data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE std::size_t dunar_file_size(int i) {
  const auto* f = createdFile(i);
  return f ? f->file.data.size() : 0;
}

// The packed date and time the run gave the file.
EMSCRIPTEN_KEEPALIVE int dunar_file_date(int i) {
  const auto* f = createdFile(i);
  return f ? f->file.when.date : 0;
}

EMSCRIPTEN_KEEPALIVE int dunar_file_time(int i) {
  const auto* f = createdFile(i);
  return f ? f->file.when.time : 0;
}

}  // extern "C"
