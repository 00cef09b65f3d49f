// ".pac" archives (ZIP files) as KIV registers and reads them, an archive inside one too.
#include "fuzz/fuzz_support.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "support/zip_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitKiv();
    fuzz::Write("fz.pac", data, size);
    KivSystemPathClear();
    KivSystemPathSet("fz");
    // Set after "fz", because the inner archive can be found just through the outer one.
    KivSystemPathSet("inner");  // an archive inside the first
    // The second name differs from the seed's "DIR/B.PNG" in case and separator, so the lookup has
    // to match across both.
    for (const char* name : {"A.TXT", "dir\\b.png", "C.TXT"}) {
        KivFileInfo info;
        if (HostFile* file = KivFileCreate(name, &info)) {
            uint8_t buffer[256];
            uint32_t got = 0;
            HostFileRead(file, buffer, sizeof buffer, &got);
            HostFileClose(file);
        }
    }
    KivSystemPathClear();
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    using testsupport::StoredZip;
    seeds->push_back(StoredZip({{"A.TXT", "alpha", 5}, {"DIR/B.PNG", "bee", 3}}));
    FuzzBytes inner = StoredZip({{"C.TXT", "inner text", 10}});
    seeds->push_back(StoredZip(
        {{"inner.pac", std::string(inner.begin(), inner.end()), uint32_t(inner.size())}}));
    // The third field is the size the archive states. Here it is close to 4 GiB for five stored
    // bytes, so the seed starts from a size that disagrees with its data.
    seeds->push_back(StoredZip({{"A.TXT", "short", 0xFFFFFFF0u}}));
}
