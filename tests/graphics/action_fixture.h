// Action sets on a live machine: entries written into a set's lines, frames stepped on the
// headless clock (frame n at floor(n x 1000 / 60) ms, so frame 6 is 100 ms and frame 30 is
// 500 ms), and the nodes' offsets read back.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/adv_script.h"
#include "graphics/action.h"
#include "graphics/action_commands.h"
#include "layer_fixture.h"

class ActionFixture : public LayerFixture {
  protected:
    static constexpr uint32_t kOut = 1;  // the result variable of every call

    void SetUp() override {
        LayerFixture::SetUp();
        kiv::ClockSetFrame(0);
    }

    ActionSet& Set(uint32_t set) { return m_->action.sets[set]; }

    // An entry of `kind` with params 0, 1, ... as given, appended to a line of a set.
    ActionEntry& Add(uint32_t set, uint32_t line, uint32_t kind,
                     std::initializer_list<uint32_t> params, uint32_t ms) {
        ActionLine& l = Set(set).lines[line];
        ActionEntry& e = l.entries[l.nCount++];
        e = ActionEntry{};
        uint32_t i = 0;
        for (uint32_t p : params) e.param[i++] = p;
        e.nKind = kind;
        e.dwTime = ms;
        return e;
    }

    // The node index of layer n, as the adders store it.
    static uint32_t NodeOf(uint32_t layer) { return ADV_NODE_LAYER_BASE + layer; }
    static SpriteNode* Node(uint32_t layer) { return &SpriteNodeTable[NodeOf(layer)]; }

    // Starts a set as the run commands do, at the present frame.
    void Start(uint32_t set, uint32_t mode, uint32_t time) {
        Set(set).nMode = mode;
        Set(set).dwTime = time;
        ActionSetStart(&Set(set));
    }

    // One frame of the steps that concern actions: the frame block cleared, the driver.
    void Step(uint32_t frame) {
        frame_ = frame;
        kiv::ClockSetFrame(frame);
        AdvSpriteNodeClearFrame();
        ActionManagerUpdate(m_);
    }
    // Every frame after the last one stepped, up to `frame`.
    void StepTo(uint32_t frame) {
        for (uint32_t f = frame_ + 1; f <= frame; ++f) Step(f);
    }

    // Calls a command handler with its arguments in the script's order.
    int Call(AdvCommandHandler handler, std::initializer_list<uint32_t> args) {
        std::vector<uint32_t> list(args);
        for (auto it = list.rbegin(); it != list.rend(); ++it) AdvScriptPushArg(m_, *it);
        m_->dwResultIndex = kOut;
        m_->nVar[kOut] = 0x5A5A5A5A;
        m_->runner.bStop = 0;
        return handler(m_);
    }
    int32_t Result() const { return m_->nVar[kOut]; }

    uint32_t frame_ = uint32_t(-1);  // the last frame stepped; StepTo starts at frame 0
};
