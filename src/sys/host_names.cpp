/*
 * Turns the logic's output paths into host file names: setTargetPrefix records the typed prefix
 * once, and fileSystemPath keeps that prefix byte for byte while writing the rest as UTF-8 glyphs
 * into the HostNames buffer, which the next call overwrites.
 */
#include "sys/host_names.h"

#include <cstdint>
#include <cstring>

#include "sys/dos_names.h"

namespace dunar {

void setTargetPrefix(HostNames& names, const char* prefix) {
  std::size_t length = std::strlen(prefix);
  if (length >= sizeof names.prefix) return;
  std::memcpy(names.prefix, prefix, length + 1);
  names.prefixLength = length;
  names.prefixKnown = true;
}

const char* fileSystemPath(HostNames& names, const char* path) {
  if (!names.translate || !names.prefixKnown) return path;
  const std::size_t head = names.prefixLength;
  if (std::strncmp(path, names.prefix, head) != 0) return path;
  const auto* name = reinterpret_cast<const std::uint8_t*>(path + head);
  const std::size_t nameLength = std::strlen(path + head);
  std::size_t i = 0;
  while (i < nameLength && name[i] < 0x80 && !isControlByte(name[i])) ++i;
  if (i == nameLength) return path;  // printable ASCII: the same bytes
  std::size_t length = head + cp437GlyphUtf8Length(name, nameLength);
  if (length >= sizeof names.path) return nullptr;
  char* out = names.path;
  std::memcpy(out, path, head + i);
  out += head + i;
  for (; i < nameLength; ++i) out += cp437GlyphToUtf8(name[i], out);
  *out = '\0';
  return names.path;
}

bool namesDrive(const char* path) { return driveLength(path) != 0; }

}  // namespace dunar
