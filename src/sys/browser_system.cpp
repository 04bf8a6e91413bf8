/*
 * Serves a run's system calls from memory for a page, each handle a slot in handles_ that records
 * what it reads or writes and where. Only the program file opens for reading; its bytes come from
 * the buffer given at construction or, when that is null, from BrowserHost::readProgram, with
 * readInPlace taking whole blocks from one read-ahead stretch. Created files collect in files_ by
 * name until close hands them to the host and forgets them. Standard output goes straight to the
 * host, and terminate ends the run by throwing BrowserExit.
 */
#include "sys/browser_system.h"

#include <cstring>

#include "sys/handle_table.h"

namespace dunar {

namespace {

constexpr int kSystemVersion = 5;
constexpr int kFileAttribute = 0x20;  // the archive bit: a plain file
// seek refuses any position outside 0 to this value, so pos always fits its 32 bits.
constexpr std::int64_t kLargestPosition = 0xFFFFFFFFLL;  // positions are 32-bit
// A program file read on demand is asked of the host this much at a time.
constexpr std::size_t kStageSize = std::size_t{1} << 20;

}  // namespace

// handles_ starts with kFirstFileHandle default, free slots, one per standard handle, so file
// handles are numbered after them.
BrowserSystem::BrowserSystem(const char* programName, const std::uint8_t* program, std::size_t size,
                             BrowserHost& host)
    : programName_(programName), program_(program), programSize_(size), host_(host), handles_(kFirstFileHandle) {}
int BrowserSystem::systemVersion() { return kSystemVersion; }

std::size_t BrowserSystem::longestPath() { return kPathAreaSize; }

bool BrowserSystem::ownPath(char* out, std::size_t cap) {
  std::size_t length = std::strlen(programName_);
  // length >= cap leaves room for the terminator, which the copy below includes.
  if (length == 0 || length >= cap) return false;
  std::memcpy(out, programName_, length + 1);
  return true;
}

bool BrowserSystem::environment(const char*, char*, std::size_t) { return false; }

std::uint16_t BrowserSystem::terminateHandlerSegment() { return 0; }

std::uint16_t BrowserSystem::listOfListsSegment() { return 0; }

const std::uint8_t* BrowserSystem::memoryView(std::uint32_t, std::size_t) { return nullptr; }

BrowserSystem::Open* BrowserSystem::handle(Handle h) { return findHandle(handles_, h); }

Handle BrowserSystem::addHandle(const Open& o) { return dunar::addHandle(handles_, o); }

Handle BrowserSystem::openForReading(const char* path) {
  // An exact, case-sensitive match on the program's own name; every other path fails.
  if (std::strcmp(path, programName_) != 0) return kNoHandle;
  Open o;
  o.kind = Kind::Program;
  return addHandle(o);
}

// Every name is a file, "NUL" and the other device names too.
Handle BrowserSystem::create(const char* path) {
  if (path[0] == '\0') return kNoHandle;
  Open o;
  o.kind = Kind::Created;
  o.name = path;
  // Creating a name that is already open replaces its bytes with an empty file.
  files_[o.name] = MemoryFile{};
  return addHandle(o);
}

Handle BrowserSystem::openNullDevice(NullUse) {
  Open o;
  o.kind = Kind::Nul;
  return addHandle(o);
}

long BrowserSystem::read(Handle h, std::uint8_t* into, std::size_t n) {
  // Checked before the table lookup, so standard input reads as ended even with no slot behind it.
  if (h == kStdIn) return 0;  // standard input has ended
  Open* o = handle(h);
  if (o == nullptr) return -1;
  if (o->kind != Kind::Program) return 0;
  // seek may leave pos past the end; that reads as end of file.
  if (o->pos >= programSize_) return 0;
  std::size_t k = programSize_ - o->pos;
  if (k > n) k = n;
  if (program_ != nullptr) {
    std::memcpy(into, program_ + o->pos, k);
  } else {
    const long got = host_.readProgram(o->pos, into, k);
    if (got < 0) return -1;
    // The host may return fewer bytes: asked 100, got 40, pos advances by 40.
    k = static_cast<std::size_t>(got) < k ? static_cast<std::size_t>(got) : k;
  }
  o->pos += static_cast<std::uint32_t>(k);
  host_.programRead(o->pos);
  return static_cast<long>(k);
}

// A whole block is handed over where it lies: in the program file's memory,
// or in the stretch read ahead from the host.
const std::uint8_t* BrowserSystem::readInPlace(Handle h, std::size_t n) {
  Open* o = handle(h);
  if (o == nullptr || o->kind != Kind::Program) return nullptr;
  // Written as a subtraction so that pos + n cannot overflow.
  if (o->pos > programSize_ || programSize_ - o->pos < n) return nullptr;
  const std::uint8_t* at = program_ != nullptr ? program_ + o->pos : stagedBlock(h, o->pos, n);
  if (at == nullptr) return nullptr;
  o->pos += static_cast<std::uint32_t>(n);
  host_.programRead(o->pos);
  return at;
}

// The n bytes at position from the stretch read ahead, reading the next
// stretch when they lie outside it. One handle owns the stretch while it is
// open: blocks handed to it stay valid until its next call.
const std::uint8_t* BrowserSystem::stagedBlock(Handle h, std::size_t position, std::size_t n) {
  // Refilling for a second handle would move bytes the owner still holds, so the second handle
  // gets nullptr.
  if (stageOwner_ != kNoHandle && stageOwner_ != h) return nullptr;
  // For example, start 0, length 1,048,576, position 1,048,000, n 1,000: only 576 bytes remain, so
  // the stretch is read again from 1,048,000.
  if (stageOwner_ == h && position >= stageStart_ && position - stageStart_ <= stageLength_ &&
      stageLength_ - (position - stageStart_) >= n)
    return stage_.data() + (position - stageStart_);
  if (stage_.empty()) stage_.resize(kStageSize);
  // position never passes programSize_ here, because readInPlace checked it first.
  std::size_t want = programSize_ - position < kStageSize ? programSize_ - position : kStageSize;
  std::size_t done = 0;
  while (done < want) {
    const long got = host_.readProgram(static_cast<std::uint32_t>(position + done), stage_.data() + done, want - done);
    // A failure or end stops the fill; a stretch shorter than n makes the call return nullptr
    // below.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  stageOwner_ = h;
  stageStart_ = position;
  stageLength_ = done;
  // The new stretch starts at position, so the block is its first n bytes.
  return done >= n ? stage_.data() : nullptr;
}

long BrowserSystem::write(Handle h, const std::uint8_t* from, std::size_t n) {
  if (h == kStdOut) {
    host_.standardOutput(from, n);
    return static_cast<long>(n);
  }
  Open* o = handle(h);
  if (o == nullptr || o->kind == Kind::Program) return -1;  // the printer too: there is none
  if (o->kind == Kind::Nul || n == 0) return static_cast<long>(n);
  ByteArray& data = files_[o->name].data;
  // resize fills any gap left by a seek past the end with zeros.
  if (data.size() < o->pos + n) data.resize(o->pos + n);
  std::memcpy(data.data() + o->pos, from, n);
  o->pos += static_cast<std::uint32_t>(n);
  return static_cast<long>(n);
}

bool BrowserSystem::seek(Handle h, std::int64_t offset, SeekFrom from, std::uint32_t* newPosition) {
  Open* o = handle(h);
  if (o == nullptr) return false;
  std::int64_t base = 0;
  if (from == SeekFrom::End) {
    if (o->kind == Kind::Program) base = static_cast<std::int64_t>(programSize_);
    if (o->kind == Kind::Created) base = static_cast<std::int64_t>(files_[o->name].data.size());
  }
  std::int64_t at = base + offset;
  if (at < 0 || at > kLargestPosition) return false;
  o->pos = static_cast<std::uint32_t>(at);
  if (newPosition != nullptr) *newPosition = o->pos;
  return true;
}

void BrowserSystem::close(Handle h) {
  Open* o = handle(h);
  if (o == nullptr) return;
  // Frees the stretch so that another handle may use it.
  if (h == stageOwner_) {
    stageOwner_ = kNoHandle;
    stageLength_ = 0;
  }
  if (o->kind == Kind::Created) {
    auto it = files_.find(o->name);
    if (it != files_.end()) {
      // The host may take the bytes before the entry is erased, so a later create of the same name
      // starts a new file.
      host_.fileClosed(it->first, it->second.data, it->second.when);
      files_.erase(it);
    }
  }
  *o = Open{};
}

void BrowserSystem::remove(const char* path) {
  // The host is told even when no open file had that name.
  files_.erase(path);
  host_.fileRemoved(path);
}

// Only created files still open exist; the program file and closed files do not.
int BrowserSystem::fileAttributes(const char* path) { return files_.count(path) != 0 ? kFileAttribute : -1; }

bool BrowserSystem::findFile(const char* path, PackedDateTime* found) {
  auto it = files_.find(path);
  if (it == files_.end()) return false;
  *found = it->second.when;
  return true;
}

void BrowserSystem::setFileDateTime(Handle h, PackedDateTime when) {
  Open* o = handle(h);
  if (o != nullptr && o->kind == Kind::Created) files_[o->name].when = when;
}

char BrowserSystem::switchCharacter() { return '-'; }

bool BrowserSystem::printerMode(std::uint8_t*) { return false; }

void BrowserSystem::setPrinterMode(std::uint8_t) {}

void BrowserSystem::printerChar(std::uint8_t) {}

// Every key read finds the input ended, which makes the pager stop asking.
int BrowserSystem::readKey() { return kKeyEnd; }

void BrowserSystem::installBreakHandler(std::uint8_t) {}

void BrowserSystem::terminate(int status) {
  // Slots are reset without close, so files still open never reach fileClosed.
  for (std::size_t i = kFirstFileHandle; i < handles_.size(); ++i) handles_[i] = Open{};
  throw BrowserExit{status};
}

}  // namespace dunar
