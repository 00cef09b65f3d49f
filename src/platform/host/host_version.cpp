// The version block: company, product and file names and the build options, kept beside the
// game in "version.ini", section [Version], Shift-JIS or UTF-8. Names compare without ASCII
// case; a value is everything after the '=' up to the line end.
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host.h"

// The INI reader of host_ini.cpp.
namespace host_ini {
enum LoadResult { LOAD_OK, LOAD_MISSING, LOAD_UNREADABLE };
LoadResult LoadText(const char* path, std::string* text);
bool SectionValues(const std::string& text, const char* section, bool raw,
                   std::vector<std::pair<std::string, std::string>>* values);
bool NameEquals(const std::string& a, const char* b);
}  // namespace host_ini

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
    // The values stand for the strings of a version resource and are kept as written: the
    // build options in Comments are found by their leading blank (" FHD", " -RUBY").
    if (!host_ini::SectionValues(text, "Version", true, &block->values))
        return HOST_VERSION_NO_SECTION;
    return HOST_VERSION_OK;
}

std::string HostVersionGet(const HostVersionBlock& block, const char* key) {
    if (!key) return std::string();
    for (const auto& kv : block.values)
        if (host_ini::NameEquals(kv.first, key)) return kv.second;
    return std::string();
}
