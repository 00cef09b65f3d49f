// INI files as the host reads them (script INI files, the debug INI, the installer INI) and
// "version.ini", the version block.
#include "fuzz/fuzz_support.h"
#include "platform/host/host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitKiv();
    fuzz::Write("x.ini", data, size);
    std::string ini = HostPathFromPosix(fuzz::Folder() + "/x.ini");
    char value[64];
    HostGetPrivateProfileString("INSTALL", "SaveFold", "", value, sizeof value, ini.c_str());
    HostGetPrivateProfileString("Version", "ProductName", "d", value, 1, ini.c_str());
    HostGetPrivateProfileInt("DebugWindow", "History", 1, ini.c_str());
    // The lookup over text in memory that the script's INI commands use, in both of its modes.
    std::string found;
    HostIniFindValue(data, size, "INSTALL", "SaveFold", &found, 0);
    HostIniFindValue(data, size, "Version", "ProductName", &found,
                     HOST_INI_CASE_SENSITIVE | HOST_INI_RAW_VALUE);
    fuzz::Write("version.ini", data, size);
    HostVersionBlock block;
    if (HostVersionLoad(&block) == HOST_VERSION_OK) HostVersionGet(block, "CompanyName");
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    seeds->push_back(fuzz::Bytes("[Version]\r\nCompanyName=c/d\r\nProductName=p\r\n"
                                 "OriginalFilename=x.exe\r\nComments= FHD -RUBY\r\n"));
    seeds->push_back(fuzz::Bytes("; note\n[INSTALL]\nSaveFold = C:\\\\save\n[DebugWindow]\nHistory=0\n"));
}
