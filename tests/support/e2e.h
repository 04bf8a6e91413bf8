// Helpers for end-to-end runs on the simulated MS-DOS.
#pragma once

#include <string>

#include "app/stored_texts.h"
#include "support/archive_builder.h"
#include "support/sim_dos.h"

namespace dunar::sim {

// The bytes one stored text prints.
std::string storedText(StoredText which);

// What a run printed after its start-up text; "<no start-up text>" when the
// output does not begin with it.
std::string afterStartup(const std::string& output);
inline std::string afterStartup(const RunResult& r) { return afterStartup(r.output); }

// The line that opens every walk, for the default program path.
inline std::string unarcing(const std::string& path = "C:/DUNAR.EXE") { return "\r\nUnarcing: " + path + "\r\n"; }
inline std::string searching(const std::string& path = "C:/DUNAR.EXE") { return "\r\nSearching: " + path + "\r\n"; }

inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace dunar::sim
