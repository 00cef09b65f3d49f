// "graphic.dat" for test games: records grouped by the first byte of their names behind the
// 255-entry index, optionally scrambled as the game tools write them.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/adv_scramble.h"

namespace testsupport {

struct Rec {
    std::string name;
    uint32_t flags = 0;
    std::string file;
    std::string anime;
    int32_t step = 0, mode = 0, x = 0, y = 0, scale = 0;
    uint32_t color = 0;
    int32_t cx = 0, cy = 0;
};

inline void Put32(std::vector<uint8_t>* v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v->push_back(uint8_t(x >> (8 * i)));
}
// Names take exactly 32 bytes: shorter ones are padded with zeros, longer ones cut, and one of 32
// bytes or more has no terminating zero.
inline void PutName(std::vector<uint8_t>* v, const std::string& s) {
    for (size_t i = 0; i < 32; ++i) v->push_back(i < s.size() ? uint8_t(s[i]) : 0);
}

// The records in the order given within each group.
inline std::vector<uint8_t> GraphicDat(const std::vector<Rec>& recs, bool scrambled = false) {
    // The map orders the groups by byte value. The cast keeps bytes above 0x7F positive; the first
    // byte must be below 255, since the index has entries 0 to 254.
    std::map<uint8_t, std::vector<const Rec*>> buckets;
    for (const Rec& r : recs) buckets[uint8_t(r.name[0])].push_back(&r);
    std::vector<uint8_t> out(16, 0);
    out[0] = scrambled ? '$' : 'G';
    std::vector<uint8_t> records;
    std::vector<uint8_t> index(255 * 8, 0);
    for (auto& [b, list] : buckets) {
        // An entry holds the record count in its first byte, so at most 255 records a group, and
        // in its last four the offset from the first record. A record is 132 bytes: after two
        // records under 'A', the 'B' group starts at 264.
        index[b * 8] = uint8_t(list.size());
        uint32_t offset = uint32_t(records.size());
        std::memcpy(&index[b * 8 + 4], &offset, 4);
        for (const Rec* r : list) {
            PutName(&records, r->name);
            Put32(&records, r->flags);
            PutName(&records, r->file);
            PutName(&records, r->anime);
            for (int32_t v : {r->step, r->mode, r->x, r->y, r->scale}) Put32(&records, uint32_t(v));
            Put32(&records, r->color);
            Put32(&records, uint32_t(r->cx));
            Put32(&records, uint32_t(r->cy));
        }
    }
    out.insert(out.end(), index.begin(), index.end());
    out.insert(out.end(), records.begin(), records.end());
    // The 16-byte header stays plain, with '$' as its first byte for scrambled data and 'G'
    // otherwise.
    if (scrambled) AdvScramble(out.data() + 16, out.size() - 16);
    return out;
}

}  // namespace testsupport
