// "archive.dat": the sets of archives a game registers.
#include "core/adv_system_data.h"
#include "fuzz/fuzz_support.h"
#include "platform/kiv/kiv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitKiv();
    fuzz::Write("data/archive.dat", data, size);
    AdvArchiveSet(0);
    AdvArchiveSet(2);
    // The registered paths outlive the call, so they are cleared here; otherwise one input's
    // archives would still be registered when the next input is read.
    KivSystemPathClear();
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    seeds->push_back(fuzz::Bytes(" first | patch ,\r\n other\n"));
    seeds->push_back(fuzz::Bytes("a|b|c,d,,e|\t f"));
}
