// "system.dat": the parse that takes the whole file or nothing.
#include <memory>

#include "core/adv_system_data.h"
#include "core/script_machine.h"
#include "fuzz/fuzz_support.h"
#include "platform/kiv/kiv.h"

namespace {
// One zeroed task serves the whole process, shared by the seeds and the inputs, so each user must
// leave its buffers unset.
AdvTaskData* Task() {
    static AdvTaskData* task = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
    return task;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitKiv();
    AdvTaskData* task = Task();
    AdvSystemDataDecode(FuzzBytes(data, data + size), task);
    KivMemoryFree(task->lpReadText);
    KivMemoryFree(task->lpAccessMap);
    // The task is reused, so a pointer left here would be freed again after the next input.
    task->lpReadText = task->lpAccessMap = nullptr;
    task->dwReadTextSize = task->dwAccessMapSize = 0;
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    fuzz::InitKiv();
    AdvTaskData* task = Task();
    AdvSystemSettingsDefault(task);
    seeds->push_back(AdvSystemDataEncode(task));
    uint8_t flags[3] = {1, 2, 3};
    task->lpReadText = flags;
    task->dwReadTextSize = 3;
    seeds->push_back(AdvSystemDataEncode(task));
    // `flags` is on the stack: the pointer must go before returning, or the harness would pass it
    // to KivMemoryFree.
    task->lpReadText = nullptr;
    task->dwReadTextSize = 0;
}
