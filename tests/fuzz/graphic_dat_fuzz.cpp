// "graphic.dat": the picture attribute records, read at start.
#include "fuzz/fuzz_support.h"
#include "graphics/graphic_load.h"
#include "platform/kiv/kiv.h"
#include "support/graphic_dat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitKiv();
    fuzz::Write("graphic.dat", data, size);
    AdvGraphicDatLoad();
    GraphicDatRecord record;
    AdvGraphicDatFind("BG01", &record);
    AdvGraphicDatFind("CHARA_A", &record);
    AdvGraphicDatFree();
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    // The header, the 255-entry index and the records of the two names looked up (one group
    // each, a second record behind "BG01"), plain and scrambled.
    using testsupport::Rec;
    const std::vector<Rec> records = {
        {"BG01", 1, "BG01_FILE", "BG01.ani", 2, 1, 10, 20, 100, 0xFF102030, 5, 6},
        {"BG02", 3, "BG02_FILE", ""},
        {"CHARA_A", 0x40, "CHARA_A_FILE", "", 0, 0, -4, -8}};
    seeds->push_back(testsupport::GraphicDat(records));
    seeds->push_back(testsupport::GraphicDat(records, true));
}
