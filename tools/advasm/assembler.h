// The script assembler: one source text in, the five files of a compiled script out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace advasm {

struct Diagnostic {
    int line;
    std::string message;
};

// The bytes of the five files, ready to be written.
struct Output {
    std::vector<uint8_t> script;  // "Script.src"
    std::vector<uint8_t> point;   // "Point.dat"
    std::vector<uint8_t> mem;     // "Mem.dat"
    std::vector<uint8_t> text;    // "Text.dat"
    std::vector<uint8_t> file;    // "File.dat"
};

// Assembles `source` (UTF-8). `scramble` asks for scrambled tables (as `.scramble` does).
// On failure returns false with every error found, sorted by line; `out` is then unspecified.
bool Assemble(const std::string& source, bool scramble, Output* out,
              std::vector<Diagnostic>* errors);

}  // namespace advasm
