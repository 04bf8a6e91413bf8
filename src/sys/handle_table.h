// Handle numbering as MS-DOS does it, for the system layers that keep their
// open files in memory (the browser's, the simulated MS-DOS): handles 0 to 4
// are the standard devices, and an open takes the lowest free number from 5
// on. A slot is free when its kind is its enumeration's first value.
#pragma once

#include <cstddef>
#include <vector>

#include "sys/services.h"

namespace dunar {

constexpr Handle kFirstFileHandle = 5;

template <class Open>
bool isFreeSlot(const Open& o) {
  return o.kind == decltype(o.kind){};
}

// The open slot of a handle, or nullptr for a standard, unknown or closed one.
template <class Open>
Open* findHandle(std::vector<Open>& slots, Handle h) {
  if (h < kFirstFileHandle || static_cast<std::size_t>(h) >= slots.size()) return nullptr;
  Open* o = &slots[static_cast<std::size_t>(h)];
  return isFreeSlot(*o) ? nullptr : o;
}

// Puts o in the lowest free slot; its handle.
template <class Open>
Handle addHandle(std::vector<Open>& slots, const Open& o) {
  if (slots.size() < static_cast<std::size_t>(kFirstFileHandle)) slots.resize(kFirstFileHandle);
  for (std::size_t i = kFirstFileHandle; i < slots.size(); ++i) {
    if (isFreeSlot(slots[i])) {
      slots[i] = o;
      return static_cast<Handle>(i);
    }
  }
  slots.push_back(o);
  return static_cast<Handle>(slots.size() - 1);
}

}  // namespace dunar
