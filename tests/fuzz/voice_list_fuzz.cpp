// A voice list "NAME.mix" as a line's voice reads it: 32-byte records of voice file names,
// each loaded into the next line channel, then every loaded channel started; afterwards all of
// it is released again.
#include <algorithm>
#include <cstring>

#include "core/script_machine.h"
#include "fuzz/fuzz_support.h"
#include "platform/kiv/kiv.h"
#include "story/voice.h"

namespace {

// A short silent WAV, the one voice file a list can name and find ("V1").
FuzzBytes Wav() {
    const uint32_t frames = 64, bytes = frames * 2;
    FuzzBytes b;
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    auto u16 = [&](uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    tag("RIFF"), u32(36 + bytes), tag("WAVE"), tag("fmt "), u32(16), u16(1), u16(1), u32(8000),
        u32(16000), u16(2), u16(16), tag("data"), u32(bytes);
    b.resize(b.size() + bytes, 0);
    return b;
}

FuzzBytes Record(const char* name, size_t size = 32) {
    FuzzBytes r(size, 0);
    std::memcpy(r.data(), name, std::min(std::strlen(name), size));
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScriptMachine* m = [] {
        ScriptMachine* machine = fuzz::Machine();
        fuzz::Write("V1.wav", Wav());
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
