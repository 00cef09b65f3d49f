// Text conversion of the assembler: sources are UTF-8, the script's texts and file names are
// Shift-JIS (code page 932) as the engine keeps them.
#pragma once

#include <string>

namespace advasm {

// Converts UTF-8 text to CP932. On failure returns false and describes the first character
// that is not valid UTF-8 or has no CP932 form.
bool Utf8ToCp932(const std::string& utf8, std::string* cp932, std::string* error);

// Upper-cases a CP932 name the way the engine does before a "File.dat" lookup: ASCII 'a'..'z'
// become 'A'..'Z', and a byte with its top bit set leaves the byte after it unchanged.
std::string UpperCaseCp932(const std::string& name);

}  // namespace advasm
