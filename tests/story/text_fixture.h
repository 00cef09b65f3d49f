// A live machine for the message window and text drawing: the layer fixture's task and screen,
// the current font at 24 pixels, white on black, without effect, an access list for file names,
// and the layout settings back at their defaults after each test.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/adv_startup.h"
#include "core/adv_tables.h"
#include "graphics/graphic_load.h"
#include "graphics/layer_fixture.h"
#include "platform/host/host.h"
#include "story/text_layout.h"
#include "story/text_window.h"

class TextFixture : public LayerFixture {
  protected:
    static constexpr uint32_t kOut = 1;  // the result variable of every call

    void SetUp() override {
        LayerFixture::SetUp();
        HostSetGameFolder(root_);
        KivSystemPathClear();
        AdvTaskOf(m_)->hAccessList = KivListCreate();
        savedRuby_ = RubySpaceOption;
        RubySpaceOption = 1;
        KivFontSetType(0);
        KivFontSetFontSize(24);
        KivFontSetEffect(0);
        KivFontSetColor(0xFFFFFF, 0);
        for (NameColourEntry& e : AdvTaskOf(m_)->settings.nameColour) e = NameColourEntry();
        AdvTaskOf(m_)->settings.nWindowBaseImage = -1;
        AdvTaskOf(m_)->settings.nWindowAlpha = -1;
    }

    void TearDown() override {
        AdvGraphicDatFree();
        AdvScriptReset(m_);
        AdvAccessListFree(AdvTaskOf(m_));
        KivListRelease(AdvTaskOf(m_)->hAccessList);
        AdvTaskOf(m_)->hAccessList = 0;
        TextLayout = {2, 2, 2};
        TextReveal = {0, 1, 0};
        TextWindowSetup = {0, ADV_TEXT_PRIORITY, 0};
        RubySpaceOption = savedRuby_;
        KivFontSetFontSize(24);
        KivFontSetColor(0xFFFFFF, 0);
        KivFontSetEffect(0);
        LayerFixture::TearDown();
    }

    // A name or text in string slot n.
    uint32_t Slot(uint32_t n, const char* text) {
        std::memset(m_->szSlot[n], 0, ADV_STRING_SLOT_BYTES);
        std::strncpy(m_->szSlot[n], text, ADV_STRING_SLOT_BYTES - 1);
        return ADV_STRINGREF_SLOT | n;
    }

    // Calls the handler with the arguments in the script's order.
    int Call(AdvCommandHandler handler, std::initializer_list<uint32_t> args) {
        std::vector<uint32_t> list(args);
        for (auto it = list.rbegin(); it != list.rend(); ++it) AdvScriptPushArg(m_, *it);
        m_->dwResultIndex = kOut;
        m_->nVar[kOut] = 0x5A5A5A5A;
        m_->runner.bStop = 0;
        return handler(m_);
    }
    int32_t Result() const { return m_->nVar[kOut]; }

    TextWindow& W() { return m_->textWindow; }

    void SetPlayerName(const char* name, uint32_t length) {
        std::memset(m_->playerName.szName, 0, sizeof m_->playerName.szName);
        std::strncpy(m_->playerName.szName, name, sizeof m_->playerName.szName - 1);
        m_->playerName.dwLength = length;
    }

    static bool Visible(const SpriteNode* node) {
        KivSpriteInfo info;
        return node && KivSpriteGetInfo(node->hSprite, &info) && info.bVisible;
    }

    static bool Has(const std::vector<std::string>& texts, const std::string& text) {
        for (const std::string& t : texts)
            if (t == text) return true;
        return false;
    }

    uint32_t savedRuby_ = 1;
};
