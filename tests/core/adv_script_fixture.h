// A script machine inside a zeroed task block, its EngineList, a temporary game folder with a
// trace file, and scripts assembled by advasm into that folder and loaded as the engine loads
// them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/adv_script.h"
#include "core/adv_tables.h"
#include "core/script_machine.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_internal.h"
#include "save/save_buffer.h"
#include "support/game_fixture.h"

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testsupport::MakeTempDir("advscript");
        ASSERT_FALSE(root_.empty());
        HostSetGameFolder(root_);
        KivSystemPathClear();
        OpenTrace();
        kiv::InputReset();
        // The machine lives in a registered task block, as in a run, so that the functions
        // that reach it through the task data find it.
        void* data = nullptr;
        taskHandle_ = KivTaskCreate(Idle, nullptr, uint32_t(sizeof(AdvTaskData)), &data, 1, 0,
                                    "test");
        ASSERT_NE(data, nullptr);
        KivTaskSetTaskData(taskHandle_);
        task_ = static_cast<AdvTaskData*>(data);
        m_ = &task_->machine;
        m_->hEngineList = KivListCreate();
        ScriptContext = ADV_CONTEXT_MAIN;
        AdvAsyncHook = nullptr;
        AdvClickLatchReset();
        AdvSaveBufferReset(&m_->save);  // as the machine's reset leaves it: no after-load label
    }

    void TearDown() override {
        while (void* entry = KivListPopFirst(m_->hEngineList)) KivMemoryFree(entry);
        KivListRelease(m_->hEngineList);
        AdvAccessListFree(task_);
        KivListRelease(task_->hAccessList);
        KivMemoryFree(task_->lpAccessMap);
        AdvScriptImageRelease(m_);
        KivTaskFree(taskHandle_);
        kiv::InputReset();
        KivDeviceShutdown();
        testsupport::RemoveTree(root_);
    }

    void OpenTrace() { trace_.Open(root_); }

    // Assembles `source` into the game folder. False with the assembler's output on failure.
    bool Assemble(const std::string& source, const std::vector<std::string>& flags = {}) {
        std::string file = root_ + "/script.asm";
        if (!testsupport::WriteText(file, source)) return false;
        std::vector<std::string> args = {ADVASM_PATH, "-o", root_};
        args.insert(args.end(), flags.begin(), flags.end());
        args.push_back(file);
        testsupport::ProcessResult result = testsupport::RunProcess(args);
        EXPECT_EQ(result.status, 0) << result.output;
        return result.status == 0;
    }

    // Assembles and loads; the machine stands at the entry.
    void Load(const std::string& source, const std::vector<std::string>& flags = {}) {
        ASSERT_TRUE(Assemble(source, flags));
        AdvScriptImageRelease(m_);
        const char* failure = AdvScriptLoadAll(m_);
        ASSERT_EQ(failure, nullptr) << failure;
    }

    // The trace written so far (the trace starts afresh afterwards).
    std::vector<testsupport::TraceLine> Trace() { return trace_.Take(); }

    // Texts of one target, in UTF-8.
    std::vector<std::string> Texts(const std::string& target) {
        return testsupport::TraceTexts(Trace(), target);
    }

    uint32_t Label(uint32_t number) {
        uint32_t value = 0;
        EXPECT_TRUE(AdvLabelValue(m_, number, &value));
        return ADV_CODE_BASE + value;
    }

    std::string root_;
    testsupport::TraceCapture trace_;
    static void Idle(void*) {}

    KivHandle taskHandle_ = 0;
    AdvTaskData* task_ = nullptr;
    ScriptMachine* m_ = nullptr;
};

using testsupport::U8;
