// The favourites file: a text file the script names, read over the store's records.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "utility/favourites.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitKiv();
    fuzz::Write("fav.txt", data, size);
    std::memset(&Favourites, 0, sizeof Favourites);
    std::strcpy(Favourites.szFile, "fav.txt");
    const int32_t count = AdvFavRead();
    if (count > 0) AdvFavWrite();  // what was read can be written again
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    seeds->push_back(fuzz::Bytes("000000,0,\"Aya\",\"VO01_0001\",\"one, two\"\r\n"
                                 "1234568,-3,\"\x96\xBC\",\"\",\"three\"\r\n"));
    seeds->push_back(fuzz::Bytes("000001,1,\"a\",\"b\",\"c\"\n000002,0,\"d\",\"e\",\"f\""));
    seeds->push_back(fuzz::Bytes(""));
}
