/*
 * Simulates the MS-DOS services the program calls, all in memory: files and directories sit in
 * maps keyed by normalized path, open files in a handle table, and standard output and printer
 * writes gather in strings a test can compare. Settings such as readChunk, inPlaceReads and
 * writeBudget let a test force short reads or a full disk. A run ends by throwing SimExit, from
 * terminate or from a break key, and runDunar catches it to report the status and only the output
 * added during that run.
 */
#include "support/sim_dos.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "sys/handle_table.h"

namespace dunar::sim {

namespace {
constexpr std::size_t kMemorySize = 1 << 20;
constexpr std::size_t kDosPathLimit = 63;
}  // namespace

// memory is a zeroed 1 MiB image that memoryView hands out; handles_ starts with kFirstFileHandle
// slots, which terminate leaves untouched.
SimDos::SimDos() : memory(kMemorySize, 0), handles_(kFirstFileHandle) {}

// Drops a drive letter, turns backslashes into slashes, upper-cases ASCII letters, prefixes
// currentDirectory to relative paths, then strips leading and trailing slashes; e.g.
// "C:/DUNAR.EXE" becomes "DUNAR.EXE", and with currentDirectory "WORK", "c:sub\a.txt" becomes
// "WORK/SUB/A.TXT".
std::string SimDos::normalize(const std::string& path) const {
  std::string s = path;
  if (s.size() >= 2 && s[1] == ':') s.erase(0, 2);
  for (char& c : s) {
    if (c == '\\') c = '/';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  // A bare NUL skips the directory prefix so it stays the device name.
  if (s == "NUL") return s;
  if (!s.empty() && s.front() != '/' && !currentDirectory.empty()) s = currentDirectory + "/" + s;
  while (!s.empty() && s.front() == '/') s.erase(0, 1);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void SimDos::addFile(const std::string& path, const Bytes& data, PackedDateTime when) {
  files_[normalize(path)] = SimFile{data, when, false};
}

void SimDos::addDirectory(const std::string& path) { dirs_.insert(normalize(path)); }

bool SimDos::hasFile(const std::string& path) const { return files_.count(normalize(path)) != 0; }

const SimFile& SimDos::file(const std::string& path) const {
  auto it = files_.find(normalize(path));
  if (it == files_.end()) throw std::runtime_error("no such simulated file: " + path);
  return it->second;
}

bool SimDos::ownPath(char* out, std::size_t cap) {
  if (!givesOwnPath || ownPathText.size() + 1 > cap) return false;
  // Copies the terminating zero too, so a 12-character path needs cap 13.
  std::memcpy(out, ownPathText.c_str(), ownPathText.size() + 1);
  return true;
}

bool SimDos::environment(const char* name, char* out, std::size_t cap) {
  auto it = env.find(name);
  if (it == env.end() || it->second.size() + 1 > cap) return false;
  std::memcpy(out, it->second.c_str(), it->second.size() + 1);
  return true;
}

const std::uint8_t* SimDos::memoryView(std::uint32_t linear, std::size_t n) {
  // Comparing n with size - linear avoids overflow in linear + n.
  if (linear > memory.size() || n > memory.size() - linear) return nullptr;
  return memory.data() + linear;
}

SimDos::Open* SimDos::handle(Handle h) { return findHandle(handles_, h); }

Handle SimDos::addHandle(const Open& o) { return dunar::addHandle(handles_, o); }

Handle SimDos::openForReading(const char* path) {
  openAttempts.emplace_back(path);
  std::string key = normalize(path);
  // The attempt is recorded even when it fails, and the length limit applies to the path as given,
  // not the normalized one.
  if (std::strlen(path) > kDosPathLimit) return kNoHandle;
  Open o;
  if (key == "NUL") {
    o.kind = Kind::Nul;
  } else if (files_.count(key)) {
    o.kind = Kind::File;
    o.path = key;
  } else {
    return kNoHandle;
  }
  return addHandle(o);
}

Handle SimDos::create(const char* path) {
  std::string key = normalize(path);
  // Creating refuses an empty name, an existing directory, a path inside a directory never added,
  // and a read-only file; otherwise any earlier content is dropped and the file gets createdWhen.
  if (std::strlen(path) > kDosPathLimit || key.empty()) return kNoHandle;
  Open o;
  o.writable = true;
  if (key == "NUL") {
    o.kind = Kind::Nul;
  } else {
    if (dirs_.count(key)) return kNoHandle;
    auto slash = key.rfind('/');
    if (slash != std::string::npos && !dirs_.count(key.substr(0, slash))) return kNoHandle;
    auto it = files_.find(key);
    if (it != files_.end() && it->second.readOnly) return kNoHandle;
    files_[key] = SimFile{{}, createdWhen, false};
    o.kind = Kind::File;
    o.path = key;
  }
  return addHandle(o);
}

long SimDos::read(Handle h, std::uint8_t* into, std::size_t n) {
  if (h == kStdIn) {
    // Standard input needs no handle; it is served from standardInput and returns 0 once used up.
    std::size_t k = std::min(n, standardInput.size() - stdinPos_);
    std::memcpy(into, standardInput.data() + stdinPos_, k);
    stdinPos_ += k;
    return static_cast<long>(k);
  }
  Open* o = handle(h);
  if (!o) return -1;
  if (o->kind == Kind::Nul) return 0;
  const Bytes& data = files_[o->path].data;
  if (o->pos >= data.size()) return 0;
  std::size_t k = std::min<std::size_t>(n, data.size() - o->pos);
  // A nonzero readChunk caps every file read, to force short reads.
  if (readChunk && k > readChunk) k = readChunk;
  std::memcpy(into, data.data() + o->pos, k);
  o->pos += static_cast<std::uint32_t>(k);
  return static_cast<long>(k);
}

const std::uint8_t* SimDos::readInPlace(Handle h, std::size_t n) {
  Open* o = handle(h);
  // In-place reads are offered only when enabled, with no readChunk, and only for the whole n
  // bytes; the pointer stays valid until the file's data changes.
  if (!inPlaceReads || readChunk || !o || o->kind != Kind::File) return nullptr;
  const Bytes& data = files_[o->path].data;
  if (o->pos > data.size() || data.size() - o->pos < n) return nullptr;
  const std::uint8_t* at = data.data() + o->pos;
  o->pos += static_cast<std::uint32_t>(n);
  return at;
}

long SimDos::write(Handle h, const std::uint8_t* from, std::size_t n) {
  if (h == kStdOut) {
    output.append(reinterpret_cast<const char*>(from), n);
    return static_cast<long>(n);
  }
  if (h == kStdPrinter) {
    printed.append(reinterpret_cast<const char*>(from), n);
    return static_cast<long>(n);
  }
  Open* o = handle(h);
  if (!o || !o->writable) return -1;
  if (o->kind == Kind::Nul) return static_cast<long>(n);
  std::size_t k = n;
  // A nonnegative writeBudget is the disk space left: a larger write is cut short and the budget
  // falls to 0, after which writes store nothing; e.g. budget 5 and an 8-byte write store 5 bytes.
  if (writeBudget >= 0 && static_cast<std::size_t>(writeBudget) < k) k = static_cast<std::size_t>(writeBudget);
  if (writeBudget >= 0) writeBudget -= static_cast<long>(k);
  Bytes& data = files_[o->path].data;
  if (k == 0) return 0;  // an empty file's data may be null
  // Writing past the end grows the file, zero-filling any gap left by a seek.
  if (data.size() < o->pos + k) data.resize(o->pos + k);
  std::memcpy(data.data() + o->pos, from, k);
  o->pos += static_cast<std::uint32_t>(k);
  return static_cast<long>(k);
}

bool SimDos::seek(Handle h, std::int64_t offset, SeekFrom from, std::uint32_t* newPosition) {
  Open* o = handle(h);
  if (!o) return false;
  std::int64_t base = 0;
  // Seeking from the end of a file adds its size to the offset; the result must lie in
  // 0..0xFFFFFFFF and may be past the end.
  if (from == SeekFrom::End && o->kind == Kind::File) base = static_cast<std::int64_t>(files_[o->path].data.size());
  std::int64_t pos = base + offset;
  if (pos < 0 || pos > 0xFFFFFFFFLL) return false;
  o->pos = static_cast<std::uint32_t>(pos);
  if (newPosition) *newPosition = o->pos;
  return true;
}

void SimDos::close(Handle h) {
  if (Open* o = handle(h)) *o = Open{};
}

void SimDos::remove(const char* path) { files_.erase(normalize(path)); }

int SimDos::fileAttributes(const char* path) {
  std::string key = normalize(path);
  if (dirs_.count(key)) return kDirectoryAttribute;
  auto it = files_.find(key);
  if (it == files_.end()) return -1;
  // Files report the archive bit 0x20, plus the read-only bit 0x01 when set.
  return it->second.readOnly ? 0x21 : 0x20;
}

bool SimDos::findFile(const char* path, PackedDateTime* found) {
  auto it = files_.find(normalize(path));
  if (it == files_.end()) return false;
  *found = it->second.when;
  return true;
}

void SimDos::setFileDateTime(Handle h, PackedDateTime when) {
  Open* o = handle(h);
  if (o && o->kind == Kind::File) files_[o->path].when = when;
}

bool SimDos::printerMode(std::uint8_t* mode) {
  *mode = printerInfo;
  return true;
}

void SimDos::setPrinterMode(std::uint8_t mode) {
  printerInfo = mode;
  printerModesSet.push_back(mode);
}

int SimDos::readKey() {
  ++keysRead;
  // An empty queue yields kKeyEnd; keysRead still counts the call, so a test sees how often the
  // program asked.
  if (keys.empty()) return kKeyEnd;
  int k = keys.front();
  keys.pop_front();
  // A break key restores the saved printer mode only when a handler was installed, then ends the
  // run as a break with status -1.
  if (k == kBreakKey) {
    if (breakHandlerInstalled) setPrinterMode(breakPrinterMode_);
    throw SimExit{-1, true};
  }
  return k;
}

void SimDos::installBreakHandler(std::uint8_t savedPrinterMode) {
  breakHandlerInstalled = true;
  breakPrinterMode_ = savedPrinterMode;
}

void SimDos::terminate(int status) {
  // File handles are reset on exit, so a test can check that nothing is left open.
  for (std::size_t i = kFirstFileHandle; i < handles_.size(); ++i) handles_[i] = Open{};
  throw SimExit{status, false};
}

std::size_t SimDos::openHandleCount() const {
  return static_cast<std::size_t>(std::count_if(handles_.begin(), handles_.end(),
                                                [](const Open& o) { return o.kind != Kind::Free; }));
}

RunResult runDunar(SimDos& dos, const std::vector<std::string>& args, Report* report) {
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  // argv points into copies, which outlive the run, and ends with a null pointer as C requires.
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto run = std::make_unique<Run>();
  run->msg.report = report;
  std::size_t before = dos.output.size();
  RunResult result;
  try {
    runProgram(*run, dos, static_cast<int>(copies.size()), argv.data());
  } catch (const SimExit& e) {
    result.status = e.status;
    result.byBreak = e.byBreak;
  }
  // Only output added during this run is returned, so one SimDos can serve several runs.
  result.output = dos.output.substr(before);
  return result;
}

RunResult runOn(SimDos& dos, const Bytes& programFile, const std::vector<std::string>& args, Report* report) {
  // The program file is placed at the path the program is given as its own, so the run reads
  // itself from there.
  dos.addFile(dos.ownPathText, programFile);
  return runDunar(dos, args, report);
}

}  // namespace dunar::sim
