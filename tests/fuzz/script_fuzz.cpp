// The script image and its four tables, loaded as the start loads them, then one run of the
// script (bounded by the run's budget). The input is five parts (see fuzz::Split): Script.src,
// File.dat, Text.dat, Mem.dat, Point.dat.
#include "core/adv_script.h"
#include "core/adv_tables.h"
#include "core/script_machine.h"
#include "fuzz/fuzz_support.h"
#include "platform/kiv/kiv.h"

namespace {
const char* const kFiles[] = {"Script.src", "File.dat", "Text.dat", "Mem.dat", "Point.dat"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptMachine* m = fuzz::Machine();
    std::vector<FuzzBytes> parts = fuzz::Split(data, size, 5);
    for (size_t i = 0; i < 5; ++i) fuzz::Write(kFiles[i], parts[i]);
    if (!AdvScriptLoadAll(m)) {
        uint32_t value = 0;
        for (uint32_t label : {1u, 2u, 0xFFFFFFFFu}) AdvLabelValue(m, label, &value);
        AdvScriptReset(m);
        AdvScriptRun(m);
        AdvScriptReset(m);
    }
    while (void* entry = KivListPopFirst(m->hEngineList)) KivMemoryFree(entry);
    AdvScriptImageRelease(m);
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    // "Sv20", the stamp, the entry (12), then end (group 1, index 21).
    FuzzBytes script = {'S', 'v', '2', '0', 7, 0, 0, 0, 12, 0, 0, 0, 21, 0, 1, 0};
    seeds->push_back(fuzz::Join({script, fuzz::Table({1, 0}), fuzz::Table({1, 0}),
                                 fuzz::Table({5, 6}), fuzz::Table({12, 12})}));
}
