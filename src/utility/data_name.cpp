/*
 * Follows the name one component at a time and keeps its depth below the starting folder.
 */
#include "utility/data_name.h"

#include <cstring>

#include "core/adv_string.h"

bool AdvDataNameIsSafe(const char* name) {
    if (!name) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name[0] != 0 && name[1] == ':') return false;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0;; ) {
        bool end = name[i] == 0 || name[i] == '/' || name[i] == '\\';
        if (end) {
            size_t length = i - start;
            if (length == 2 && std::strncmp(name + start, "..", 2) == 0) {
                // "a/../b" goes 1, 0, 1 and passes; "a/../../b" reaches -1 and is refused there.
                if (--depth < 0) return false;
            } else if (length > 0 && !(length == 1 && name[start] == '.')) {
                ++depth;
            }
            if (name[i] == 0) return true;
            start = ++i;
            continue;
        }
        // Pairs are skipped whole, since a Shift-JIS trail byte can equal a backslash.
        i += AdvIsLeadByte(static_cast<unsigned char>(name[i])) && name[i + 1] != 0 ? 2 : 1;
    }
}
