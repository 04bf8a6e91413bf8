// The -V listing: a heading, one line per selected entry, and totals.
#pragma once

#include <cstdint>

namespace dunar {

struct Run;
struct EntryHeader;
struct Messages;

struct ListingState {
  bool headingShown = false;   // also tells the walk that totals are due
  std::uint32_t entryCount = 0;
  std::uint64_t totalLength = 0;
  std::uint64_t totalPacked = 0;
};

// The Method column for a method byte: always 8 characters, the name padded
// with blanks (" Stored ", "Unknown ").
const char* listingMethodText(std::uint8_t method);

void printListingLine(Messages& m, ListingState& s, const EntryHeader& h);
void printListingTotals(Messages& m, const ListingState& s);

}  // namespace dunar
