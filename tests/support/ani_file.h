// ".ani" files for tests: ops with their 32-bit operands, labels bound to the next op, and the
// start offset, laid out as the player reads them (the label table backwards at the end, an
// unused word, the start offset last).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

namespace testsupport {

class AniFile {
public:
    // One op and its operand words.
    AniFile& Op(uint8_t op, std::initializer_list<int64_t> words = {}) {
        ops_.push_back(op);
        for (int64_t w : words)
            for (int i = 0; i < 4; ++i) ops_.push_back(uint8_t(uint64_t(w) >> (8 * i)));
        return *this;
    }
    // Raw bytes (an op cut short, say).
    AniFile& Raw(std::initializer_list<uint8_t> bytes) {
        ops_.insert(ops_.end(), bytes);
        return *this;
    }
    // Label i jumps to the next op.
    AniFile& Label(uint32_t i) {
        labels_[i] = Here();
        return *this;
    }
    // Label i holds any target, inside the file or not.
    AniFile& LabelTo(uint32_t i, uint32_t target) {
        labels_[i] = target;
        return *this;
    }
    // The script starts at the next op (by default at the first).
    AniFile& Start() {
        start_ = Here();
        return *this;
    }
    AniFile& StartAt(uint32_t offset) {
        start_ = offset;
        return *this;
    }
    uint32_t Here() const { return uint32_t(ops_.size()); }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out = ops_;
        const uint32_t count = labels_.empty() ? 0 : labels_.rbegin()->first + 1;
        for (uint32_t i = count; i-- > 0;) {
            auto it = labels_.find(i);
            Put(&out, it == labels_.end() ? 0 : it->second);
        }
        Put(&out, 0);
        Put(&out, start_);
        return out;
    }

private:
    static void Put(std::vector<uint8_t>* out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t> ops_;
    std::map<uint32_t, uint32_t> labels_;
    uint32_t start_ = 0;
};

}  // namespace testsupport
