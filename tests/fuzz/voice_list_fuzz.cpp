// A voice list "NAME.mix" as a line's voice reads it: 32-byte records of voice file names,
// each loaded into the next line channel, then every loaded channel started; afterwards all of
// it is released again.
#include <algorithm>
#include <cstring>

#include "core/script_machine.h"
#include "fuzz/fuzz_support.h"
#include "platform/kiv/kiv.h"
#include "story/voice.h"
#include "support/sound_fixture.h"

namespace {

FuzzBytes Record(const char* name, size_t size = 32) {
    FuzzBytes r(size, 0);
    std::memcpy(r.data(), name, std::min(std::strlen(name), size));
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScriptMachine* m = [] {
        ScriptMachine* machine = fuzz::Machine();
        // A short silent WAV, the one voice file a list can name and find ("V1").
        fuzz::Write("V1.wav", testsupport::WavConstant(8000, 1, 64, 0.0));
        return machine;
    }();
    fuzz::Write("LIST.mix", data, size);
    AdvVoicePlay(m, 0, "LIST", 0x002, 0, 0);  // waiting: every record's wait bit is set
    AdvVoiceRelease(m);
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    FuzzBytes three;
    for (const char* name : {"V1", "v1", "MISSING"}) {
        const FuzzBytes r = Record(name);
        three.insert(three.end(), r.begin(), r.end());
    }
    seeds->push_back(three);
    FuzzBytes tail = Record("V1");  // a 40-byte list: the 8-byte rest is no record
    tail.resize(40, 'x');
    seeds->push_back(tail);
    seeds->push_back(Record("V1XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"));  // no NUL in its 32 bytes
    FuzzBytes nine;
    for (int i = 0; i < 9; ++i) {
        const FuzzBytes r = Record("V1");
        nine.insert(nine.end(), r.begin(), r.end());
    }
    seeds->push_back(nine);
}
