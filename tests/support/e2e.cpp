/*
 * Derives expected text from the program's own stored texts by printing them on a throwaway
 * SimDos, and strips the start-up text from run output.
 */
#include "support/e2e.h"

namespace dunar::sim {

std::string storedText(StoredText which) {
  SimDos dos;
  Messages m;
  m.sys = &dos;
  printStoredText(m, which);
  return dos.output;
}

std::string afterStartup(const std::string& output) {
  std::string start = storedText(StoredText::Startup);
  if (output.compare(0, start.size(), start) != 0) return "<no start-up text>" + output;
  return output.substr(start.size());
}

}  // namespace dunar::sim
