// A script machine inside a real "StartFunc"-like task (so that every module reaches it), a small
// screen, a trace file, and a helper that puts a colour picture on a layer the way the layer
// commands do: hidden, then queued for the next flush.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_tables.h"
#include "core/script_machine.h"
#include "graphics/display_op.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/sprite_node.h"
#include "platform/host/host.h"
#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_internal.h"
#include "support/game_fixture.h"

class LayerFixture : public ::testing::Test {
  protected:
    static constexpr int32_t kWidth = 32;
    static constexpr int32_t kHeight = 16;

    void SetUp() override {
        root_ = testsupport::MakeTempDir("advlayer");
        ASSERT_FALSE(root_.empty());
        OpenTrace();
        savedWidth_ = ScreenWidth, savedHeight_ = ScreenHeight;
        savedPosition_ = GraphicPositionOption;
        ScreenWidth = kWidth, ScreenHeight = kHeight;
        GraphicPositionOption = 1;
        KivSpriteSystemRelease();
        KivSpriteSystemInit(kWidth, kHeight);
        KivEffectEnable(1);
        kiv::InputReset();
        kiv::ClockSetFrame(0);
        void* data = nullptr;
        task_ = KivTaskCreate(Idle, nullptr, uint32_t(sizeof(AdvTaskData)), &data, 1, 0, "test");
        ASSERT_NE(data, nullptr);
        KivTaskSetTaskData(task_);
        m_ = &static_cast<AdvTaskData*>(data)->machine;
        m_->hEngineList = KivListCreate();
        m_->hRenderer = KivRenderInit();
        KivRenderSetActive(m_->hRenderer);
        AdvScriptReset(m_);
        RunForceFlag = 0;
        trace_.Take();  // a test sees only what it causes, not the start-up reset's lines
    }

    void TearDown() override {
        DropCode();
        AdvScriptImageRelease(m_);
        AdvScriptReset(m_);
        AdvSaveBufferRelease(&m_->save);
        KivListRelease(m_->hEngineList);
        KivRenderUninit(m_->hRenderer);
        KivTaskFree(task_);
        AdvSpriteNodeSetQueueRelease(nullptr);  // its machine is gone
        KivSpriteSystemRelease();
        KivSpriteSystemInit(1280, 720);
        ScreenWidth = savedWidth_, ScreenHeight = savedHeight_;
        GraphicPositionOption = savedPosition_;
        kiv::ClockSetFrame(0);
        KivDeviceShutdown();
        testsupport::RemoveTree(root_);
    }

    static void Idle(void*) {}

    // Assembles `source` into the test's folder and loads it as the engine does.
    void LoadScript(const std::string& source) {
        const std::string file = root_ + "/script.asm";
        ASSERT_TRUE(testsupport::WriteText(file, source));
        testsupport::ProcessResult r = testsupport::RunProcess({ADVASM_PATH, "-o", root_, file});
        ASSERT_EQ(r.status, 0) << r.output;
        HostSetGameFolder(root_);
        KivSystemPathClear();
        const char* failure = AdvScriptLoadAll(m_);
        ASSERT_EQ(failure, nullptr) << failure;
    }

    // Loads a game assembled once into `dir` (shared by the tests of a file): its files are
    // copied into the test's folder, as a game ships them.
    void LoadAssembled(const std::string& dir) {
        for (const char* file : {"Script.src", "Point.dat", "Mem.dat", "Text.dat", "File.dat"}) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(testsupport::ReadBytes(dir + "/" + file, &bytes)) << file;
            ASSERT_TRUE(testsupport::WriteBytes(root_ + "/" + file, bytes));
        }
        KivSystemPathClear();
        const char* failure = AdvScriptLoadAll(m_);
        ASSERT_EQ(failure, nullptr) << failure;
    }

    // A zeroed code area for handlers that read or mark the program counter (save points,
    // script points, repeats), without a script loaded. Taken away again by the test's end.
    void StandInCode(uint32_t pc, uint32_t base) {
        code_.assign(0x100, 0);
        m_->runner.lpCode = code_.data();
        m_->runner.dwCodeSize = uint32_t(code_.size());
        m_->runner.dwCodeBase = base;
        m_->runner.dwPc = pc;
    }
    void DropCode() {
        if (code_.empty()) return;
        m_->runner.lpCode = nullptr;
        m_->runner.dwCodeSize = 0;
        code_.clear();
    }
    std::vector<uint8_t> code_;

    void OpenTrace() { trace_.Open(root_); }

    // Texts of one trace target written so far, in UTF-8; the trace starts afresh.
    std::vector<std::string> Texts(const std::string& target) { return trace_.Texts(target); }

    // Puts a picture of one colour ("#AARRGGBB") on the layer at (x, y), hidden, named by string
    // slot `slot` as a script would name it, and queues its showing (0x30003).
    SpriteNode* Put(uint32_t layer, const char* colour, int32_t x, int32_t y, int32_t w, int32_t h,
                    uint32_t slot = 0) {
        GraphicLayer* record = AdvLayerGet(m_, layer);
        // A picture kept for a transition stays: only the node goes.
        if (record->bCopied)
            AdvSpriteNodeRelease(record->pNode);
        else if (record->pNode)
            AdvLayerRelease(m_, layer);
        SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, layer);
        node->hSprite = AdvSpriteLoad(colour, w, h, AdvLayerPriority(m_, layer));
        node->nPos[0] = x, node->nPos[1] = y;
        node->fPos[0] = float(x), node->fPos[1] = float(y);
        node->dwName = ADV_STRINGREF_SLOT | slot;
        std::strncpy(node->szName, colour, sizeof node->szName - 1);
        record->pNode = node;
        AdvSpriteNodeApply(node);
        Queue(ADV_DISPLAY_SET_EX, layer);
        return node;
    }

    void Queue(uint32_t op, uint32_t target, uint32_t p0 = 0, uint32_t p1 = 0) {
        DisplayOp entry = {};
        entry.dwOp = op;
        entry.dwTarget = target;
        entry.dwParam[0] = p0;
        entry.dwParam[1] = p1;
        AdvDisplayOpPush(m_, &entry);
    }

    uint32_t Queued() { return KivListGetDataCount(m_->hEngineList, ADV_LIST_DISPLAY); }

    // One frame of the machine's own steps that concern layers, then the presentation.
    void Frame(uint32_t frame) {
        kiv::ClockSetFrame(frame);
        AdvSpriteNodeClearFrame();
        AdvLayerUpdate(m_);
        AdvSpriteNodeApplyAll();
        KivDeviceFrameDone(frame);
    }

    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> frame;
        int32_t w = 0, h = 0;
        KivComposeScreen(&frame, &w, &h);
        return frame;
    }
    static uint32_t Pixel(int32_t x, int32_t y) { return Screen()[size_t(y) * kWidth + x]; }

    std::string root_;
    testsupport::TraceCapture trace_;
    KivHandle task_ = 0;
    ScriptMachine* m_ = nullptr;
    uint32_t savedWidth_ = 0, savedHeight_ = 0, savedPosition_ = 0;
};
