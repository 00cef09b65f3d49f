// A live machine with a small script whose literals and "File.dat" names the commands' operands
// can name, and a call helper that pushes arguments in the script's order.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/adv_dispatch.h"
#include "core/adv_script_fixture.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"

inline constexpr uint32_t kOut = 1;
inline constexpr int32_t kUntouched = 0x5A5A5A5A;

inline uint32_t SlotRef(uint32_t n) { return ADV_STRINGREF_SLOT | n; }

class UtilityFixture : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // Literals and a "File.dat" name the operands can name; .mem keeps the literals' offsets.
        std::string wide;
        for (int i = 0; i < 1100; ++i) wide += U8(u8"あ");
        Load(U8(u8R"(
.file "BG012"
.mem LIT "txt", "abc", "あいう", "Abc", "aBC", "ア", "ヂ", "abcde", "ab", "x", "a", "b", )") +
             "\"x" + wide + "\"\n    end\n");
        Trace();
    }

    // Offset of the literal number n of the .mem line; 12 is "x" and 1,100 full-width characters.
    uint32_t Lit(uint32_t n) const {
        const uint8_t* p = m_->data.lpMemList + ADV_TABLE_HEADER_BYTES + 4 * n;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint32_t File(const char* name) const { return uint32_t(AdvFileListFind(&m_->data, name)); }

    uint32_t Put(uint32_t n, const char* text) {
        std::memset(m_->szSlot[n], 0, ADV_STRING_SLOT_BYTES);
        std::strncpy(m_->szSlot[n], text, ADV_STRING_SLOT_BYTES - 1);
        return SlotRef(n);
    }

    int Call(AdvCommandHandler handler, const std::vector<uint32_t>& args) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) AdvScriptPushArg(m_, *it);
        m_->dwResultIndex = kOut;
        m_->nVar[kOut] = kUntouched;
        return handler(m_);
    }
    int32_t Result() const { return m_->nVar[kOut]; }
    std::string SlotText(uint32_t n) const { return m_->szSlot[n]; }
};

