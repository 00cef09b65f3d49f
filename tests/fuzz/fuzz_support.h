// What the fuzz harnesses share. A harness (tests/fuzz/NAME_fuzz.cpp) defines
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
//   void AdvFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds);
// The first feeds one input to the reader under test and must not fail on any input; the
// second makes the seed inputs (small, valid files built in code, never stored binaries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzBytes = std::vector<uint8_t>;
struct ScriptMachine;

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds);

namespace fuzz {

// A folder of this process for the files a harness writes (created once, emptied never: each
// input overwrites the same names).
const std::string& Folder();
// Writes bytes to Folder() + "/" + name (folders made as needed).
void Write(const std::string& name, const uint8_t* data, size_t size);
inline void Write(const std::string& name, const FuzzBytes& data) {
    Write(name, data.data(), data.size());
}
void Remove(const std::string& name);
// Sets up KIV once for the harness: the game folder is Folder(), no trace, the error log in
// Folder(). Repeated calls do nothing.
void InitKiv();
// A script machine in a task's data, as in a run, with its EngineList (made once).
ScriptMachine* Machine();
// Splits an input into parts: each part is a little-endian u16 length and that many bytes; the
// last part takes what is left. Used by harnesses that read several files.
std::vector<FuzzBytes> Split(const uint8_t* data, size_t size, size_t parts);
// The inverse, for seeds.
FuzzBytes Join(const std::vector<FuzzBytes>& parts);
FuzzBytes Bytes(const std::string& text);
// A table file (File.dat, Text.dat, Mem.dat, Point.dat): the 16-byte header, then the words.
FuzzBytes Table(const std::vector<uint32_t>& words);

}  // namespace fuzz
