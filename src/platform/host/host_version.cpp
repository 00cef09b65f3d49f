// The version block: company, product and file names and the build options, kept beside the
// game in "version.ini", section [Version], Shift-JIS or UTF-8. Names compare without ASCII
// case; values are trimmed as in any INI file.
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host.h"

#include "platform/host/host_ini.h"

HostVersionStatus HostVersionLoad(HostVersionBlock* block) {
    block->values.clear();
    const char* folder = HostGameFolder();
    std::string path = (folder && folder[0]) ? std::string(folder) + "\\version.ini"
                                             : std::string("version.ini");
    std::string text;
    switch (host_ini::LoadText(path.c_str(), &text)) {
        case host_ini::LOAD_MISSING: return HOST_VERSION_MISSING;
        case host_ini::LOAD_UNREADABLE: return HOST_VERSION_UNREADABLE;
        case host_ini::LOAD_OK: break;
    }
    if (!host_ini::SectionValues(text, "Version", &block->values))
        return HOST_VERSION_NO_SECTION;
    return HOST_VERSION_OK;
}

std::string HostVersionGet(const HostVersionBlock& block, const char* key) {
    if (!key) return std::string();
    for (const auto& kv : block.values)
        if (host_ini::NameEquals(kv.first, key)) return kv.second;
    return std::string();
}
