// The INI reader that the INI functions and the version block share (host layer only).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace host_ini {

enum LoadResult { LOAD_OK, LOAD_MISSING, LOAD_UNREADABLE };

// The file as engine text (a UTF-8 file is converted).
LoadResult LoadText(const char* path, std::string* text);
// The keys and trimmed values of the first section of that name; false when there is none.
bool SectionValues(const std::string& text, const char* section,
                   std::vector<std::pair<std::string, std::string>>* values);
bool NameEquals(const std::string& a, const char* b);

}  // namespace host_ini
