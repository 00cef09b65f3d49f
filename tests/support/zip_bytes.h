// A ZIP file built byte by byte with stored (uncompressed) entries, so that a test can make an
// archive lie about its entries' sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ZipEntry {
    std::string name;
    std::string data;
    uint32_t declaredSize;  // what both headers say the entry holds
};

inline std::vector<uint8_t> StoredZip(const std::vector<ZipEntry>& entries) {
    std::vector<uint8_t> out, central;
    auto u16 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    auto u32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        u16(v, x & 0xFFFF);
        u16(v, x >> 16);
    };
    auto crc32 = [](const std::string& s) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : s) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return ~c;
    };
    for (const ZipEntry& e : entries) {
        uint32_t offset = uint32_t(out.size());
        uint32_t crc = crc32(e.data);
        u32(out, 0x04034b50);
        for (uint32_t w : {20u, 0u, 0u, 0u, 0u}) u16(out, w);  // version, flags, method, time, date
        u32(out, crc);
        u32(out, e.declaredSize);
        u32(out, e.declaredSize);
        u16(out, uint32_t(e.name.size()));
        u16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.data.begin(), e.data.end());

        u32(central, 0x02014b50);
        for (uint32_t w : {20u, 20u, 0u, 0u, 0u, 0u}) u16(central, w);
        u32(central, crc);
        u32(central, e.declaredSize);
        u32(central, e.declaredSize);
        u16(central, uint32_t(e.name.size()));
        for (int k = 0; k < 4; ++k) u16(central, 0);  // extra, comment, disk, internal attributes
        u32(central, 0);                              // external attributes
        u32(central, offset);
        central.insert(central.end(), e.name.begin(), e.name.end());
    }
    uint32_t centralAt = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, uint32_t(entries.size()));
    u16(out, uint32_t(entries.size()));
    u32(out, uint32_t(central.size()));
    u32(out, centralAt);
    u16(out, 0);
    return out;
}

}  // namespace testsupport
