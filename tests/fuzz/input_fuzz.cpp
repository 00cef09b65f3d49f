// The --input script of timed events.
#include "fuzz/fuzz_support.h"
#include "platform/kiv/kiv_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<KivInputEvent> events;
    std::string error;
    // The string is built with an explicit length, so zero bytes inside the input reach the parser
    // instead of ending the text early. Events and error text are dropped on return.
    KivInputScriptParse(std::string(reinterpret_cast<const char*>(data), size), "in.txt", &events,
                        &error);
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    seeds->push_back(fuzz::Bytes("# a comment\n0 click 10 20\n3 move 1 2\n4 wheel -3\n"
                                 "5 key esc\n6 hold ctrl\n9 release ctrl\n"));
}
