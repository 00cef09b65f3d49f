// The run's decoded table: random programs give the same machine state and the same trace with
// it as through the general path alone, run after run; and the table follows a script loaded
// in place of another.
#include <cstring>
#include <string>
#include <vector>

#include "adv_script_fixture.h"
#include "core/adv_bytes.h"

namespace {

class ScriptDecodeTest : public ScriptFixture {
protected:
    void TearDown() override {
        AdvScriptSetDecoding(true);
        ScriptFixture::TearDown();
    }
};

// A small generator that is the same on every machine.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    bool OneIn(uint32_t n) { return Below(n) == 0; }

private:
    uint32_t state_;
};

constexpr uint32_t kBinary[] = {ADV_OP_MOV, ADV_OP_ADD, ADV_OP_SUB, ADV_OP_IMUL, ADV_OP_IDIV,
                                ADV_OP_AND, ADV_OP_OR,  ADV_OP_XOR, ADV_OP_EQ,   ADV_OP_NE,
                                ADV_OP_LE,  ADV_OP_GE,  ADV_OP_LT,  ADV_OP_GT,   ADV_OP_LOR,
                                ADV_OP_LAND, ADV_OP_MOD, ADV_OP_SHL, ADV_OP_SAR};

// An operand word: mostly a few variables and constants, sometimes another place or a bad one.
uint32_t Operand(Random& r) {
    switch (r.Below(30)) {
    case 0: return 0x40000000u | 0xFFFF;                    // a variable beyond the table
    case 1: return 0x10000000u | r.Below(4);                // UserMemory[v0..v3]
    case 2: return 0x50000000u | r.Below(4);                // TempMemory[v0..v3]
    case 3: return 0x30000000u | r.Below(3);                // an argument slot
    case 4: return 0x90000000u;                             // the frame base
    case 5: case 6: case 7: case 8:
        return r.OneIn(2) ? r.Below(5) : r.Next() & 0x0FFFFFFF;  // a constant
    case 9: return 0xA0000000u | r.Below(100);              // a constant of a high class
    default: return 0x40000000u | r.Below(6);               // v0..v5
    }
}

struct Program {
    std::vector<uint32_t> code;    // the words after the header
    std::vector<uint32_t> labels;  // label values (from label 1)
    uint32_t point = 0;            // a script point (a pc) the runs stop at; 0 none
};

// Blocks of random instructions, some inside a counted loop (a counter of its own, v10 and up,
// that no random operand names: `mov vC, K; top: BLOCK; sub vC, 1; mov vC+1, vC; le vC+1, 0;
// jz top, vC+1`). Every label a random jump names lies after the last random jump (or beyond
// "Point.dat", or beyond the code), and a jump names it by a constant: each program ends, by its
// code end, an end, a bad pc or a ret with nothing to return to, long before the run's budget.
Program MakeProgram(Random& r) {
    Program p;
    std::vector<uint32_t> starts;
    const uint32_t labels = 6;  // random ones; loop tops follow them
    // A random label, its place out of the code (labels + 1), or a number beyond "Point.dat".
    auto label = [&]() { return r.OneIn(12) ? 1000u : 1 + r.Below(labels + 1); };
    uint32_t lastJump = 0;
    std::vector<uint32_t> tops;
    auto op = [&](uint32_t index) { p.code.push_back(0x010000u | index); };
    auto random = [&]() {
        starts.push_back(uint32_t(p.code.size()) * 4);
        switch (r.Below(24)) {
        case 0:
        case 1:
            op(r.OneIn(3) ? ADV_OP_JMP : r.OneIn(2) ? ADV_OP_GOSUB : ADV_OP_JZ);
            if (p.code.back() == (0x010000u | ADV_OP_JZ)) {
                p.code.push_back(label());
                p.code.push_back(Operand(r));
            } else {
                p.code.push_back(r.OneIn(5) ? 0xA0000000u | label() : label());
            }
            lastJump = uint32_t(starts.size());
            break;
        case 2:
            op(r.OneIn(3) ? ADV_OP_RET : ADV_OP_NOP);
            break;
        case 3:
            op(r.OneIn(2) ? ADV_OP_LNOT : ADV_OP_NEG);
            p.code.push_back(r.OneIn(5) ? 0x40000000u | 0xFFFF : 0x40000000u | r.Below(6));
            break;
        case 4:
            op(r.OneIn(2) ? ADV_OP_PUSH : ADV_OP_POP);
            p.code.push_back(Operand(r));
            break;
        case 5:
            switch (r.Below(4)) {
            case 0: op(ADV_OP_END); break;
            case 1: op(0); break;                        // no such instruction
            case 2: p.code.push_back(0x0F000Du); break;  // a word of another group
            default:                                     // a command call
                op(ADV_OP_CALL);
                p.code.push_back(0x0F000Du);
                p.code.push_back(r.Below(6));
            }
            break;
        default:
            op(kBinary[r.Below(sizeof kBinary / sizeof kBinary[0])]);
            p.code.push_back(r.OneIn(12) ? Operand(r) : 0x40000000u | r.Below(6));
            p.code.push_back(Operand(r));
        }
    };
    const uint32_t blocks = 1 + r.Below(4);
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t length = 4 + r.Below(16);
        if (!r.OneIn(3)) {
            for (uint32_t i = 0; i < length; ++i) random();
            continue;
        }
        const uint32_t counter = 10 + 2 * b;
        op(ADV_OP_MOV), p.code.push_back(0x40000000u | counter), p.code.push_back(5 + r.Below(40));
        tops.push_back(uint32_t(p.code.size()) * 4);
        for (uint32_t i = 0; i < length; ++i) random();
        op(ADV_OP_SUB), p.code.push_back(0x40000000u | counter), p.code.push_back(1);
        op(ADV_OP_MOV), p.code.push_back(0x40000000u | (counter + 1));
        p.code.push_back(0x40000000u | counter);
        op(ADV_OP_LE), p.code.push_back(0x40000000u | (counter + 1)), p.code.push_back(0);
        op(ADV_OP_JZ), p.code.push_back(labels + 1 + uint32_t(tops.size()));
        p.code.push_back(0x40000000u | (counter + 1));
    }
    const uint32_t size = uint32_t(p.code.size()) * 4;
    for (uint32_t n = 0; n < labels; ++n) {
        if (r.OneIn(10) || lastJump >= starts.size())
            p.labels.push_back(r.OneIn(2) ? size : size + 4);  // the code end, or beyond it
        else
            p.labels.push_back(starts[lastJump + r.Below(uint32_t(starts.size()) - lastJump)]);
    }
    p.labels.push_back(size + 4);  // labels + 1; the loop tops follow
    p.labels.insert(p.labels.end(), tops.begin(), tops.end());
    if (r.OneIn(3)) p.point = ADV_CODE_BASE + starts[r.Below(uint32_t(starts.size()))];
    return p;
}

void* Copy(const std::vector<uint8_t>& bytes) {
    void* block = KivMemoryAlloc(bytes.size(), 0);
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// What a run leaves that the two paths must agree on.
struct Outcome {
    std::vector<int32_t> words;
    std::vector<uint32_t> returns;
    std::vector<std::string> trace;
    bool operator==(const Outcome&) const = default;
};

class Machine {
public:
    explicit Machine(ScriptMachine* m) : m_(m) {}
    void Install(const Program& p) {
        AdvScriptImageRelease(m_);
        std::vector<uint8_t> image;
        ByteWriter out(&image);
        out.Bytes("Sv20", 4);
        out.U32(1);
        out.U32(ADV_CODE_BASE);
        for (uint32_t w : p.code) out.U32(w);
        std::vector<uint8_t> points(16);
        ByteWriter pw(&points);
        for (size_t i = p.labels.size(); i-- > 0;) pw.U32(p.labels[i]);
        ScriptRunner& r = m_->runner;
        r.lpCode = static_cast<uint8_t*>(Copy(image));
        r.dwCodeSize = uint32_t(image.size());
        r.dwCodeBase = r.dwEntryPc = ADV_CODE_BASE;
        m_->data.lpPointList = static_cast<uint8_t*>(Copy(points));
        m_->data.dwPointListSize = uint32_t(points.size());
        AdvScriptCodeChanged(m_);
    }
    void Restart(uint32_t point) {
        while (void* e = KivListPopFirst(m_->hEngineList)) KivMemoryFree(e);
        std::memset(m_->nVar, 0, sizeof m_->nVar);
        std::memset(m_->nUserMemory, 0, sizeof m_->nUserMemory);
        std::memset(m_->nTempMemory, 0, sizeof m_->nTempMemory);
        std::memset(m_->dwArg, 0, sizeof m_->dwArg);
        std::memset(m_->nFrame, 0, sizeof m_->nFrame);
        m_->nArgDepth = m_->nFrameBase = m_->nFrameTop = 0;
        m_->dwRetFramePairs = 0;
        m_->dwImmediate = m_->dwInstructionPc = 0;
        ScriptRunner& r = m_->runner;
        r.dwPc = r.dwEntryPc;
        r.bStop = r.dwCurrentWord = r.dwScriptPointDepth = 0;
        if (point) {
            r.dwScriptPoint[0] = point;
            r.dwScriptPointDepth = 1;
        }
    }
    Outcome State(std::vector<std::string> trace) const {
        Outcome o;
        auto add = [&](const int32_t* p, size_t n) { o.words.insert(o.words.end(), p, p + n); };
        add(m_->nVar, ADV_VARIABLES);
        add(m_->nUserMemory, 8);
        add(m_->nTempMemory, 8);
        add(reinterpret_cast<const int32_t*>(m_->dwArg), ADV_ARG_SLOTS);
        const ScriptRunner& r = m_->runner;
        for (uint32_t v : {uint32_t(m_->nArgDepth), uint32_t(m_->nFrameBase), uint32_t(m_->nFrameTop),
                           r.dwPc, r.bStop, r.dwCurrentWord, m_->dwInstructionPc})
            o.words.push_back(int32_t(v));
        // The count, and the newest entries (a gosub loop leaves a long list).
        uint32_t count = KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN);
        o.returns.push_back(count);
        for (uint32_t i = 0; i < count && i < 64; ++i)
            o.returns.push_back(
                static_cast<const DataEntry*>(KivListGetData(m_->hEngineList, ADV_LIST_RETURN, i))->dwPc);
        o.trace = std::move(trace);
        return o;
    }

private:
    ScriptMachine* m_;
};

TEST_F(ScriptDecodeTest, RandomProgramsRunAsThroughTheGeneralPath) {
    Machine machine(m_);
    const uint32_t first = getenv("SEED0") ? uint32_t(atoi(getenv("SEED0"))) : 1;
    const uint32_t lastSeed = getenv("SEED1") ? uint32_t(atoi(getenv("SEED1"))) : 300;
    for (uint32_t seed = first; seed <= lastSeed; ++seed) {
        Random random(seed);
        const Program program = MakeProgram(random);
        machine.Install(program);
        std::vector<Outcome> outcomes[2];
        for (int decoded = 1; decoded >= 0; --decoded) {
            AdvScriptSetDecoding(decoded != 0);
            machine.Restart(program.point);
            Trace();
            // Three runs: the first fills the table, the later ones run from it. A run stopped
            // at the script point goes on past it.
            for (int run = 0; run < 3; ++run) {
                if (program.point && m_->runner.dwPc == program.point) m_->runner.dwPc += 4;
                AdvScriptRun(m_);
                std::vector<std::string> lines;
                for (const testsupport::TraceLine& line : Trace())
                    lines.push_back(line.target + " " + line.text);
                outcomes[decoded].push_back(machine.State(lines));
            }
        }
        ASSERT_EQ(outcomes[1].size(), outcomes[0].size());
        for (size_t run = 0; run < outcomes[0].size(); ++run) {
            EXPECT_EQ(outcomes[1][run].words, outcomes[0][run].words) << "seed " << seed << " run " << run;
            EXPECT_EQ(outcomes[1][run].returns, outcomes[0][run].returns) << "seed " << seed;
            EXPECT_EQ(outcomes[1][run].trace, outcomes[0][run].trace) << "seed " << seed;
        }
        if (HasFailure()) break;
    }
}

// A script loaded in place of another (the same size, so likely at the same address) runs as
// itself: the table is rebuilt at load, not kept from the first.
TEST_F(ScriptDecodeTest, ALoadedScriptReplacesTheDecodedOne) {
    Load("loop:\n  add v1, 1\n  li v2, 3\n  lt v2, v1\n  jz loop, v2\n  end\n");
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 4);
    Load("loop:\n  add v1, 2\n  li v2, 7\n  lt v2, v1\n  jz loop, v2\n  end\n");
    m_->nVar[1] = 0;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 8);
}

}  // namespace
