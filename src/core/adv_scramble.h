// The transform that hides the bodies of the script tables and "access.dat" from casual reading.
// It works on whole little-endian words from the start of a range; 1 to 3 trailing bytes stay.
#pragma once

#include <cstddef>
#include <cstdint>

void AdvScramble(uint8_t* data, size_t size);
void AdvUnscramble(uint8_t* data, size_t size);
