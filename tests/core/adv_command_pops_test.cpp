// Every command handler that exists pops exactly the arguments its signature lists: each runs
// in a fresh machine on a stack that holds its arguments and a few words more, and the words
// left over tell how many it took. A handler that arrives with a new command row is checked
// here as soon as its name is in the list.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/adv_command_handlers.h"
#include "core/adv_command_signature.h"
#include "core/adv_dispatch.h"
#include "graphics/layer_commands_fixture.h"
#include "story/text_layout.h"
#include "story/text_window.h"

namespace {

struct Command {
    const char* name;
    AdvCommandHandler handler;
    const char* signature;
};

const char* const kSignatures[] = {
#define ADV_COMMAND_ARGS(name, signature) signature,
#include "core/adv_command_args.h"
#undef ADV_COMMAND_ARGS
};

void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

std::vector<Command> HandledCommands() {
    struct Listed {
        const char* name;
        AdvCommandHandler handler;
    };
    static const Listed kListed[] = {
#define ADV_COMMAND(group, index, name, handler) {#name, handler},
#include "core/adv_command_list.h"
#undef ADV_COMMAND
    };
    std::vector<Command> out;
    for (size_t i = 0; i < std::size(kListed); ++i)
        if (kListed[i].handler) out.push_back({kListed[i].name, kListed[i].handler, kSignatures[i]});
    return out;
}

// A small script whose tables give every kind of argument something real to name: a file
// record (a picture of the fixture), a text literal and a label. The handler runs as if from the `call` at `here`, so a
// waiting command's step back lands on a whole instruction.
const char kScript[] =
    ".file \"IMG.PNG\"\n"
    "there: mov v0, \"t\"\n"
    "here: call 0x010016\n"
    "end\n";
constexpr uint32_t kTextRecord = 16;  // the one literal's offset in Text.dat
constexpr uint32_t kCallEnd = 12 + 12 + 12;  // pc after the `call` at `here`

std::string ScriptDir() {
    static const std::string dir = [] {
        std::string d = testsupport::MakeTempDir("advpops");
        testsupport::WriteText(d + "/script.asm", kScript);
        testsupport::RunProcess({ADVASM_PATH, "-o", d, d + "/script.asm"});
        return d;
    }();
    return dir;
}

class CommandPopsTest : public LayerCommandsTest, public testing::WithParamInterface<Command> {
  protected:
    void SetUp() override {
        LayerCommandsTest::SetUp();
        LoadAssembled(ScriptDir());
        m_->runner.dwPc = kCallEnd;
    }
    // The text settings are the process's: the next test finds them as they were.
    void TearDown() override {
        TextLayout = layout_;
        TextReveal = reveal_;
        TextWindowSetup = window_;
        LayerCommandsTest::TearDown();
    }
    const TextLayoutSettings layout_ = TextLayout;
    const TextRevealSettings reveal_ = TextReveal;
    const TextWindowSettings window_ = TextWindowSetup;
};

// The word each kind of argument gets: values that name something that exists.
uint32_t ArgumentFor(AdvArgKind kind) {
    switch (kind) {
        case ADV_ARG_TEXT: return kTextRecord;
        case ADV_ARG_SLOT: return ADV_STRINGREF_SLOT;  // slot 0
        case ADV_ARG_LABEL: return 1;                  // `there`
        case ADV_ARG_NUM:
        case ADV_ARG_VAR:
        case ADV_ARG_FILE:  // record 0
        case ADV_ARG_ANY: return 0;
    }
    return 0;
}

TEST_P(CommandPopsTest, HandlerPopsItsSignaturesArguments) {
    const Command& c = GetParam();
    AdvCommandSignature sig = AdvParseSignature(c.signature);
    ASSERT_TRUE(sig.valid);
    if (!sig.checked) GTEST_SKIP() << c.name << " has no known arguments";
    constexpr uint32_t kSpare = 3;
    for (uint32_t i = 0; i < kSpare; ++i) AdvScriptPushArg(m_, 0xC0DE0000u + i);
    for (uint32_t i = sig.count; i-- > 0;) AdvScriptPushArg(m_, ArgumentFor(sig.args[i].kind));
    m_->dwResultIndex = kOut;
    c.handler(m_);
    kiv::WorkTurn();  // a load started on the work thread ends with this machine
    const uint32_t pops = uint32_t(int32_t(kSpare + sig.count) - m_->nArgDepth);
    EXPECT_EQ(pops, sig.count) << c.name << " \"" << c.signature << "\"";
}

INSTANTIATE_TEST_SUITE_P(EveryHandler, CommandPopsTest, testing::ValuesIn(HandledCommands()),
                         [](const testing::TestParamInfo<Command>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
