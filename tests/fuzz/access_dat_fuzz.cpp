// "access.dat": the scrambled list of files seen, read from the save folder.
#include <cstring>

#include "core/adv_scramble.h"
#include "core/adv_startup.h"
#include "core/adv_tables.h"
#include "core/script_machine.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"

namespace {
// Set up at the first input and kept for the life of the process, so later inputs reuse one task
// and one save folder.
AdvTaskData* Task() {
    static AdvTaskData* task = [] {
        fuzz::InitKiv();
        auto* t = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
        std::string save = HostPathFromPosix(fuzz::Folder() + "/save");
        std::strncpy(SaveDir, save.c_str(), sizeof SaveDir - 1);
        return t;
    }();
    return task;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AdvTaskData* task = Task();
    fuzz::Write("save/access.dat", data, size);
    // Each input gets its own list, so entries read from one cannot carry over to the next.
    task->hAccessList = KivListCreate();
    AdvAccessListRead(task);
    AdvAccessListFree(task);
    KivListRelease(task->hAccessList);
    task->hAccessList = 0;
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    // Three records of 33 bytes: a name from byte 0 and a single byte at offset 32, set in the
    // first and third (66 + 32 = 98).
    FuzzBytes records(33 * 3, 0);
    std::memcpy(records.data(), "BG01", 4);
    records[32] = 1;
    std::memcpy(records.data() + 33, "CHARA_A", 7);
    std::memcpy(records.data() + 66, "\x95\x5C.PNG", 6);
    records[98] = 1;
    AdvScramble(records.data(), records.size());
    seeds->push_back(records);
    // 40 bytes keep one whole record and 7 bytes of the second.
    records.resize(40);
    seeds->push_back(records);
}
