// The layer commands on a live machine: a LayerFixture with the game folder, the access list and
// the font set up, two small pictures (IMG: 8 x 4, red left half and blue right half; SMALL: 2 x 2
// green), and calls of command handlers with their arguments in the script's order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/adv_bytes.h"
#include "core/adv_tables.h"
#include "graphics/layer_commands.h"
#include "layer_fixture.h"
#include "platform/host/host.h"

constexpr uint32_t kOut = 1;  // the result variable of every call

class LayerCommandsTest : public LayerFixture {
  protected:
    void SetUp() override {
        LayerFixture::SetUp();
        HostSetGameFolder(root_);
        KivSystemPathClear();
        AdvTaskOf(m_)->hAccessList = KivListCreate();
        KivFontSetFontSize(16);
        KivFontSetEffect(0);
        KivFontSetColor(0xFFFFFF, 0);
        // An 8 x 4 picture: red on the left half, blue on the right.
        std::vector<uint32_t> pixels(8 * 4);
        for (int i = 0; i < 32; ++i) pixels[i] = i % 8 < 4 ? 0xFFFF0000u : 0xFF0000FFu;
        std::string error;
        ASSERT_TRUE(KivImageWritePng(root_ + "/IMG.png", pixels.data(), 8, 4, &error)) << error;
        std::vector<uint32_t> small(2 * 2, 0xFF00FF00u);
        ASSERT_TRUE(KivImageWritePng(root_ + "/SMALL.png", small.data(), 2, 2, &error)) << error;
    }

    void TearDown() override {
        AdvLayerCommandsSetTextDraw(nullptr);
        AdvGraphicDatFree();
        Drain();
        AdvScriptReset(m_);
        AdvAccessListFree(AdvTaskOf(m_));
        KivListRelease(AdvTaskOf(m_)->hAccessList);
        AdvTaskOf(m_)->hAccessList = 0;
        KivFontSetFontSize(24);
        LayerFixture::TearDown();
    }

    // A name or text in string slot n.
    uint32_t Slot(uint32_t n, const char* text) {
        std::strncpy(m_->szSlot[n], text, ADV_STRING_SLOT_BYTES - 1);
        return ADV_STRINGREF_SLOT | n;
    }

    // Calls the handler with the arguments in the script's order.
    int Call(AdvCommandHandler handler, const std::vector<uint32_t>& args) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) AdvScriptPushArg(m_, *it);
        m_->dwResultIndex = kOut;
        m_->nVar[kOut] = 0x5A5A5A5A;
        return handler(m_);
    }
    int Call(AdvCommandHandler handler, std::initializer_list<uint32_t> args) {
        return Call(handler, std::vector<uint32_t>(args));
    }
    // Puts a picture on the layer with sp_set_ex at (x, y) and shows it.
    void Show(uint32_t layer, uint32_t name, int32_t x = 0, int32_t y = 0) {
        ASSERT_EQ(Call(AdvCmdSpSetEx, {name, layer, uint32_t(x), uint32_t(y), 0}), 1);
        AdvDisplayOpFlush(m_);
    }
    int32_t Result() const { return m_->nVar[kOut]; }

    // Takes the queued operations out, oldest first, without applying them.
    std::vector<DisplayOp> Drain() {
        std::vector<DisplayOp> ops;
        while (void* p = KivListPop(m_->hEngineList, ADV_LIST_DISPLAY)) {
            const DisplayOp* op = static_cast<const DisplayOp*>(p);
            if (op->dwOp == ADV_DISPLAY_RELEASE)
                KivSpriteRelease(KivRenderGetActive(), op->dwTarget);
            ops.push_back(*op);
            KivMemoryFree(p);
        }
        return ops;
    }

    // The whole trace written so far (it starts afresh afterwards).
    std::vector<testsupport::TraceLine> Trace() { return trace_.Take(); }

    // Allocations counted from here on are the commands' own: the name's first use has been
    // recorded in the access list already.
    int32_t AllocsAfterNaming(uint32_t ref) {
        char name[ADV_FILE_NAME_BYTES];
        AdvScriptGetFileName(name, m_, ref, 1);
        return KivGetAllocCount();
    }

    SpriteNode* Node(uint32_t layer) { return AdvLayerNode(m_, layer); }
    static bool Live(const SpriteNode* node) {
        for (const SpriteNode* n = AdvSpriteNodeHead(); n; n = n->pNext)
            if (n == node) return true;
        return false;
    }
    static std::string Str(const char8_t* text) { return testsupport::U8(text); }
};

inline bool Has(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& t : texts)
        if (t == text) return true;
    return false;
}

inline void ExpectOp(const DisplayOp& op, uint32_t code, uint32_t target, uint32_t p0 = 0) {
    EXPECT_EQ(op.dwOp, code);
    EXPECT_EQ(op.dwTarget, target);
    EXPECT_EQ(op.dwParam[0], p0);
}
