// "graphic.dat": the picture attribute records, read at start.
#include "fuzz/fuzz_support.h"
#include "graphics/graphic_load.h"
#include "platform/kiv/kiv.h"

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
    // A header, an index of 512 words and two records: enough to reach the record reader.
    FuzzBytes file(16 + 2040, 0);
    file[0] = 'G';
    for (const char* name : {"BG01", "CHARA_A"}) {
        FuzzBytes record(200, 0);
        for (size_t i = 0; name[i]; ++i) record[i] = uint8_t(name[i]);
        record[40] = 1;
        file.insert(file.end(), record.begin(), record.end());
    }
    seeds->push_back(file);
    file[0] = '$';
    seeds->push_back(file);
}
