// Script-side data files: value tables (open_file) and tips dictionary CSV tables
// (tips_csv_read), parsed from their text.
#include "fuzz/fuzz_support.h"
#include "utility/tips_dictionary.h"
#include "utility/value_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<uint32_t> values;
    std::string strings;
    AdvValueTableParse(text, size, &values, &strings);
    AdvTipsParse(text, size);
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    seeds->push_back(fuzz::Bytes("1, 2, 3 // a comment\r\n0x10, -4, \"text\", 'c'\r\n/* block */ 5\r\n"));
    seeds->push_back(fuzz::Bytes("word,reading,text one,text two\r\nkey,\"quoted, reading\",a,b\r\n"
                                 "// comment line\r\nlast,r,x,\r\n"));
}
