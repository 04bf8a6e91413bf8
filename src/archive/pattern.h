// File-name patterns of the command line against entry names.
//
// A name is a base part and an extension separated by its first dot. In a
// pattern "?" stands for one character (or for nothing once the name's part
// has ended) and "*" for the rest of a part; every other byte matches itself.
#pragma once

namespace dunar {

// Turns the letters a to z of a zero-terminated text into capitals, in place;
// every other byte, those above 127 included, stays as it is.
void upperCase(char* text);

// True when the name matches the pattern. Both must already be upper-cased.
// The rules have uneven corners that the selection of entries depends on:
// "A*B" matches nothing, "*" matches no name with an extension, and "AB?.?"
// does not match "AB" while "ABC.?" matches "ABC".
bool matchPattern(const char* pattern, const char* name);

}  // namespace dunar
