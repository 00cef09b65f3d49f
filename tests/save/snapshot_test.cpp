// The snapshot: its layout, the round trip of the machine's areas and the return list, the
// overflow refusal, the packed previous snapshot, and that a damaged image is refused before
// anything of the running machine changes.
#include "save/snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/adv_bytes.h"
#include "core/adv_script.h"
#include "core/script_machine.h"
#include "graphics/action.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"
#include "save/save_buffer.h"

namespace {

constexpr uint32_t kCodeSize = 0x1000;
constexpr uint32_t kN = 128 * 72 * 4;  // thumbnail of the default 1280 x 720 screen
// The layer block with every layer empty: 8 face entries, a zero word for each of layers 0..63.
constexpr uint32_t kLayers = 8 * 16 + 64 * 4;
// The player name (32 bytes, length, set flag) follows the frame, then the button block with
// groups 0..3 uninitialised (four zero words), the choices' seven words and the script thread's
// five.
constexpr uint32_t kNameAt = 76096 + kN;
constexpr uint32_t kName = 40;
constexpr uint32_t kButtonsAt = kNameAt + kName;
constexpr uint32_t kButtons = 16;
constexpr uint32_t kChoicesAt = kButtonsAt + kButtons;
constexpr uint32_t kChoices = 28;
constexpr uint32_t kThreadAt = kChoicesAt + kChoices;
constexpr uint32_t kThread = 20;
constexpr uint32_t kEffectsAt = kThreadAt + kThread + kLayers;  // screen effects, raster slots
// The music block (2 channels), the sound-effect block (pending pan, 4 rules, 16 channels) and
// the voice block (16 autopan entries, 8 background voices).
constexpr uint32_t kSe = 2 * 92 + 4 + 4 * 44 + 16 * 64 + 16 * 40 + 8 * 92;
// The backlog: its count, then the 128 records of 492 bytes.
constexpr uint32_t kBacklogAt = kEffectsAt + 8 + kSe;
constexpr uint32_t kBacklog = 4 + 128 * 492;
// The message window's chunk before text_init: the word 0.
constexpr uint32_t kWindow = 4;
constexpr uint32_t kWindowAt = kBacklogAt + kBacklog;
constexpr uint32_t kActionsAt = kWindowAt + kWindow;  // the action sets
// No set active: the current set, 16 reserved clears and 16 zero active words.
constexpr uint32_t kActions = 4 + 16 * 4 + 16 * 4;
constexpr uint32_t kReturnsAt = kActionsAt + kActions;

uint32_t WordAt(const uint8_t* p, size_t at) {
    ByteReader r(p, at + 4, at);
    return r.U32();
}

void PutWord(uint8_t* p, size_t at, uint32_t v) {
    ByteWriter w(p, at + 4, at);
    w.U32(v);
}

class SnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override { Init(1280, 720); }

    void Init(uint32_t width, uint32_t height) {
        // Tests run in parallel processes: each gets a trace of its own.
        trace_ = ::testing::TempDir() + "snapshot_trace_" + std::to_string(::getpid()) + ".txt";
        ASSERT_TRUE(kiv::TraceOpen(trace_, nullptr));
        m_ = static_cast<ScriptMachine*>(std::calloc(1, sizeof(ScriptMachine)));
        ASSERT_NE(m_, nullptr);
        ASSERT_EQ(AdvSaveBufferInit(&m_->save, width, height), 1);
        AdvSaveBufferReset(&m_->save);
        m_->hEngineList = KivListCreate();
        m_->runner.dwCodeSize = kCodeSize;
        m_->runner.dwCodeBase = ADV_CODE_BASE;
    }

    void TearDown() override {
        if (m_) {
            while (void* e = KivListPopFirst(m_->hEngineList)) KivMemoryFree(e);
            KivListRelease(m_->hEngineList);
            AdvSaveBufferRelease(&m_->save);
            m_->runner.lpCode = nullptr;
            AdvScriptCodeChanged(m_);  // the run's decoded table
            std::free(m_);
        }
        kiv::TraceClose();
    }

    std::string Trace() {
        kiv::TraceClose();
        std::string text;
        if (FILE* f = std::fopen(trace_.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
        }
        kiv::TraceOpen(trace_, nullptr);  // starts it afresh
        return text;
    }

    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    void PushReturn(uint32_t pc, uint32_t type) {
        ASSERT_EQ(AdvDataEntryPush(m_, ADV_LIST_RETURN, pc, type), 1);
    }

    std::vector<DataEntry> Returns() {
        std::vector<DataEntry> out;  // newest first
        uint32_t n = KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN);
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(
                *static_cast<DataEntry*>(KivListGetData(m_->hEngineList, ADV_LIST_RETURN, i)));
        return out;
    }

    // A machine whose every saved area holds something recognisable.
    void Fill() {
        ScriptMachine& m = *m_;
        SaveBuffer& sb = m.save;
        sb.dwTitle = 0x10000003;
        std::strcpy(sb.szSaveText, "hello");
        sb.bMosaic = 1;
        sb.nAfterLoadLabel = -1;
        // A thumbnail made from an image: the snapshot keeps it instead of capturing the screen.
        sb.bAutoThumbnail = 0;
        for (uint32_t i = 0; i < sb.dwThumbnailSize; ++i) sb.lpThumbnail[i] = uint8_t(i * 7);
        for (int i = 0; i < 1024; ++i) m.nUserMemory[i] = i * 3 + 1;
        m.nMemoryStackDepth = 3;
        for (int j = 0; j < 32; ++j) {
            for (int i = 0; i < 256; ++i) m.nMemoryStack[j][i] = j * 1000 + i;
            m.nMemoryStack[j][300] = 99;  // beyond what a snapshot keeps of a level
        }
        m.dwNextSlot = 5;
        std::strcpy(m.szSlot[2], "abc");
        std::strcpy(m.szSlot[15], "zz");
        m.nLayerPriorityBase = 3;
        m.dwKeyCancelMask = 0x808;
        sb.dwHistoryReserved[0] = 11;
        sb.dwHistoryReserved[1] = 22;
        m.nSystemMemory[509] = 41;
        m.nSystemMemory[511] = 42;
        m.nArgDepth = 7;
        for (int i = 0; i < 64; ++i) m.dwArg[i] = 0x100 + i;
        m.nFrameBase = 4;
        m.nFrameTop = 9;
        for (int i = 0; i < 512; ++i) m.nFrame[i] = -i;
        m.nTempMemory[10] = 1234;
        m.thread = {1, 2, 1, 0x30, 7};  // saved in the middle of a turn
        m.select.dwBackName = ADV_STRINGREF_SLOT | 2;
        m.select.dwNormalColor = 0xFF112233;
        m.select.dwHoverColor = 0xFF445566;
        m.select.dwThirdColor = 0xFF778899;
        m.select.dwHover = 0x20;
        m.select.dwLeave = 0x24;
        m.select.dwDecide = 0;
        m.select.nCount = 2;  // options on the screen are not kept
        PushReturn(0x100, ADV_RET_CLICK);
        PushReturn(0x200, ADV_RET_HANDLER);
        PushReturn(0x300, ADV_RET_GOSUB);
    }

    // Overwrites every saved area with other values, as the game would after the save point.
    void Scramble() {
        ScriptMachine& m = *m_;
        std::memset(m.nUserMemory, 0x5A, sizeof m.nUserMemory);
        m.nMemoryStackDepth = 1;
        std::memset(m.nMemoryStack, 0x33, sizeof m.nMemoryStack);
        m.dwNextSlot = 9;
        std::memset(m.szSlot, 0, sizeof m.szSlot);
        m.nArgDepth = 1;
        m.nFrameBase = 0;
        m.nFrameTop = 0;
        std::strcpy(m.save.szSaveText, "later");
        m.save.dwTitle = 7;
        m.runner.dwPc = 0x800;
        m.thread = {0, 0, 0, 0, 0};
        m.select.dwBackName = 1;
        m.select.dwHover = m.select.dwDecide = 0x40;
        PushReturn(0x700, ADV_RET_CLICK);
    }

    size_t TakeSnapshot(uint32_t pc) {
        EXPECT_EQ(AdvSavePointTake(m_, pc), 1);
        return m_->save.dwPosition;
    }

    int LoadImage(const std::vector<uint8_t>& image) {
        std::memcpy(m_->save.lpState, image.data(), image.size());
        m_->save.dwEnd = uint32_t(image.size());
        m_->save.dwPosition = 0;
        return AdvStateLoad(m_);
    }

    std::vector<uint8_t> Image(size_t size) {
        return std::vector<uint8_t>(m_->save.lpState, m_->save.lpState + size);
    }

    ScriptMachine* m_ = nullptr;
    std::string trace_;
};

// Sizes of the blocks that exist now: header and thumbnail, user memory, memory stack, string
// slots, layer priority base, key cancel, two reserved words, history id and counter, argument
// stack, frame, player name, buttons, choices, script thread, layers, screen effects, raster slots, music,
// sound effects, voices, the backlog, the message window, the action sets and the return list.
size_t ExpectedSize(uint32_t returns) {
    return ADV_SNAPSHOT_HEADER_BYTES + kN + 4096 + 32772 + 32756 + 4 + 4 + 8 + 4 + 4 + 260 + 2056 +
           kName + kButtons + kChoices + kThread + kLayers + 4 + 4 + kSe + kBacklog + kWindow + kActions + 4 +
           4 * returns;  // no screen effect, no raster slot, no message window, no action set
}

TEST_F(SnapshotTest, HeaderAndBlocksAtTheirOffsets) {
    Fill();
    m_->save.nAfterLoadLabel = 0x20;
    ASSERT_EQ(TakeSnapshot(0x40), ExpectedSize(3));
    const uint8_t* p = m_->save.lpState;

    EXPECT_EQ(WordAt(p, 0), 0u);  // lock word
    EXPECT_EQ(WordAt(p, 4), 0x10000003u);
    EXPECT_STREQ(reinterpret_cast<const char*>(p + 8), "hello");
    struct Field {
        size_t at;
        uint32_t value;
    } fields[] = {
        {4104, 1},
        {4108, 0x40},
        {4112, 0x20},
        {4116, 128},
        {4120, 72},
        {4124, kN},
        {4128, 0},                 // automatic thumbnail off (Fill)
        {4132 + kN, 1},            // UserMemory word 0
        {8228 + kN, 3},            // memory-stack depth
        {8232 + kN + 1024, 1000},  // level 1, word 0
        {41000 + kN, 5},           // next string slot
        {73756 + kN, 3},           // layer priority base
        {73760 + kN, 0x808},       // key-cancel mask
        {73764 + kN, 11},
        {73768 + kN, 22},  // reserved words
        {73772 + kN, 41},
        {73776 + kN, 42},  // history id and counter
        {73780 + kN, 7},
        {73784 + kN, 0x100},  // argument depth, slot 0
        {74040 + kN, 4},
        {74044 + kN, 9},  // frame base and top
        {kChoicesAt, ADV_STRINGREF_SLOT | 2},  // back image name, the three colours
        {kChoicesAt + 4, 0xFF112233},
        {kChoicesAt + 8, 0xFF445566},
        {kChoicesAt + 12, 0xFF778899},
        {kChoicesAt + 16, 0x20},  // hover, leave and decide callback
        {kChoicesAt + 20, 0x24},
        {kChoicesAt + 24, 0},
        {kThreadAt, 1},
        {kThreadAt + 4, 2},
        {kThreadAt + 8, 1},
        {kThreadAt + 12, 0x30},
        {kThreadAt + 16, 7},  // the thread record as it stands
        {kEffectsAt, 0},            // no screen effect running
        {kEffectsAt + 4, 0xFFFFFFFFu},  // no raster slot
        {kWindowAt, 0},                 // no message window
        {kActionsAt, 0},                // current action set
        {kReturnsAt, 3},  // return count, then the oldest first
        {kReturnsAt + 4, 0x100},
        {kReturnsAt + 8, 0x200},
        {kReturnsAt + 12, 0x300},
    };
    for (const Field& f : fields) EXPECT_EQ(WordAt(p, f.at), f.value) << "offset " << f.at;
    EXPECT_EQ(p[4132], 0);
    EXPECT_EQ(p[4133], 7);  // thumbnail pixels
    EXPECT_STREQ(reinterpret_cast<const char*>(p + 41004 + kN + 2 * 2047), "abc");
}

TEST_F(SnapshotTest, EmptyReturnListIsOneZeroWordAtTheEnd) {
    size_t size = TakeSnapshot(0x40);
    ASSERT_EQ(size, ExpectedSize(0));
    EXPECT_EQ(WordAt(m_->save.lpState, size - 4), 0u);
    EXPECT_TRUE(m_->save.bValid);
}

TEST_F(SnapshotTest, RoundTripRestoresTheMachineAndTheReturnList) {
    Fill();
    size_t size = TakeSnapshot(0x40);
    Scramble();

    m_->save.dwEnd = uint32_t(size);
    m_->save.dwPosition = 0;
    ASSERT_EQ(AdvStateLoad(m_), 1);
    const ScriptMachine& m = *m_;

    EXPECT_EQ(m.runner.dwPc, 0x40u);
    EXPECT_EQ(m.save.dwPosition, size);
    EXPECT_EQ(m.save.dwTitle, 0x10000003u);
    EXPECT_STREQ(m.save.szSaveText, "hello");
    EXPECT_EQ(m.save.bMosaic, 1u);
    EXPECT_EQ(m.save.lpThumbnail[1], 7);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(m.nUserMemory[i], i * 3 + 1);
    EXPECT_EQ(m.nMemoryStackDepth, 3);
    for (int j = 0; j < 32; ++j) {
        for (int i = 0; i < 256; ++i) ASSERT_EQ(m.nMemoryStack[j][i], j * 1000 + i);
        ASSERT_EQ(m.nMemoryStack[j][300], 0);  // a level keeps only its first 1,024 bytes
    }
    EXPECT_EQ(m.dwNextSlot, 5u);
    EXPECT_STREQ(m.szSlot[2], "abc");
    EXPECT_STREQ(m.szSlot[15], "zz");
    EXPECT_EQ(m.nLayerPriorityBase, 3);
    EXPECT_EQ(m.dwKeyCancelMask, 0x808u);
    EXPECT_EQ(m.save.dwHistoryReserved[0], 11u);
    EXPECT_EQ(m.save.dwHistoryReserved[1], 22u);
    EXPECT_EQ(m.save.nRestoredHistoryId, 41);
    EXPECT_EQ(m.save.nRestoredHistoryCounter, 42);
    EXPECT_EQ(m.nArgDepth, 7);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(m.dwArg[i], uint32_t(0x100 + i));
    EXPECT_EQ(m.nFrameBase, 4);
    EXPECT_EQ(m.nFrameTop, 9);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(m.nFrame[i], -i);
    EXPECT_EQ(m.nTempMemory[10], 1234);  // not part of a snapshot: survives
    // The turn in progress does not come back: the routine begins afresh at the next frame.
    EXPECT_EQ(m.thread.bActive, 1u);
    EXPECT_EQ(m.thread.bEnabled, 2u);
    EXPECT_EQ(m.thread.dwStarted, 0u);
    EXPECT_EQ(m.thread.dwStartOffset, 0x30u);
    EXPECT_EQ(m.thread.dwLabel, 7u);
    EXPECT_EQ(m.select.dwBackName, ADV_STRINGREF_SLOT | 2);
    EXPECT_EQ(m.select.dwNormalColor, 0xFF112233u);
    EXPECT_EQ(m.select.dwHoverColor, 0xFF445566u);
    EXPECT_EQ(m.select.dwThirdColor, 0xFF778899u);
    EXPECT_EQ(m.select.dwHover, 0x20u);
    EXPECT_EQ(m.select.dwLeave, 0x24u);
    EXPECT_EQ(m.select.dwDecide, 0u);
    EXPECT_EQ(m.select.nCount, 0);  // a load puts the choice up again from its snapshot

    // The same order as before, the newest first, every entry a plain return; the entry pushed
    // after the save point is gone.
    std::vector<DataEntry> returns = Returns();
    ASSERT_EQ(returns.size(), 3u);
    const uint32_t pcs[] = {0x300, 0x200, 0x100};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(returns[i].dwPc, pcs[i]);
        EXPECT_EQ(returns[i].dwType, ADV_RET_GOSUB);
    }
    EXPECT_EQ(Count(Trace(), "load error"), 0u);
}

TEST_F(SnapshotTest, DamagedImagesAreRefusedWithoutChangingTheMachine) {
    Fill();
    const size_t size = TakeSnapshot(0x40);
    const std::vector<uint8_t> good = Image(size);
    Scramble();

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"cut in the header", [](std::vector<uint8_t>& b) { b.resize(100); }},
        {"cut in the thumbnail", [](std::vector<uint8_t>& b) { b.resize(4132 + 10); }},
        {"cut by one byte", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"bytes after the last block", [](std::vector<uint8_t>& b) { b.resize(b.size() + 4); }},
        {"thumbnail size", [](std::vector<uint8_t>& b) { PutWord(b.data(), 4124, kN + 4); }},
        {"thumbnail width", [](std::vector<uint8_t>& b) { PutWord(b.data(), 4116, 129); }},
        {"save text not terminated",
         [](std::vector<uint8_t>& b) { std::memset(b.data() + 8, 'A', 4096); }},
        {"snapshot position",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), 4108, kCodeSize + 4); }},
        {"after-load label", [](std::vector<uint8_t>& b) { PutWord(b.data(), 4112, kCodeSize); }},
        {"memory-stack depth", [](std::vector<uint8_t>& b) { PutWord(b.data(), 8228 + kN, 33); }},
        {"next string slot", [](std::vector<uint8_t>& b) { PutWord(b.data(), 41000 + kN, 16); }},
        {"string slot not terminated",
         [](std::vector<uint8_t>& b) { std::memset(b.data() + 41004 + kN + 2047, 'x', 2047); }},
        {"argument depth", [](std::vector<uint8_t>& b) { PutWord(b.data(), 73780 + kN, 65); }},
        {"negative argument depth",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), 73780 + kN, 0xFFFFFFFF); }},
        {"frame base", [](std::vector<uint8_t>& b) { PutWord(b.data(), 74040 + kN, 0xFFFFFFFF); }},
        {"frame top", [](std::vector<uint8_t>& b) { PutWord(b.data(), 74044 + kN, 513); }},
        {"player name not terminated",
         [](std::vector<uint8_t>& b) { std::memset(b.data() + kNameAt, 'x', 32); }},
        {"player name length past the name",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kNameAt + 32, 1); }},
        {"thread start outside the code",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kThreadAt + 12, kCodeSize); }},
        {"thread start not a word",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kThreadAt + 12, 0x31); }},
        {"choice back image that names no File.dat record",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kChoicesAt, 1); }},
        {"choice back image in a slot beyond the slots",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kChoicesAt, ADV_STRINGREF_SLOT | 16); }},
        {"choice callback outside the code",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kChoicesAt + 16, kCodeSize); }},
        {"choice callback not a word",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kChoicesAt + 24, 0x31); }},
        {"screen effect that is not saved (the flash)",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kEffectsAt, 2); }},
        {"raster slot state", [](std::vector<uint8_t>& b) { PutWord(b.data(), kEffectsAt + 4, 3); }},
        {"backlog count", [](std::vector<uint8_t>& b) { PutWord(b.data(), kBacklogAt, 129); }},
        {"backlog text not terminated",
         [](std::vector<uint8_t>& b) { std::memset(b.data() + kBacklogAt + 4 + 492 + 64, 'x', 384); }},
        {"current action set", [](std::vector<uint8_t>& b) { PutWord(b.data(), kActionsAt, 16); }},
        {"return count too large",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kReturnsAt, 0xFFFFFFFF); }},
        {"return count one more",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kReturnsAt, 4); }},
        {"return count one less",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kReturnsAt, 2); }},
        {"return position",
         [](std::vector<uint8_t>& b) { PutWord(b.data(), kReturnsAt + 4, 0x7FFFFFF0); }},
    };

    // What the running game holds: the whole machine record and its return list.
    std::vector<uint8_t> before(sizeof(ScriptMachine));
    std::memcpy(before.data(), m_, sizeof(ScriptMachine));
    const std::vector<DataEntry> returnsBefore = Returns();
    Trace();

    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        c.damage(image);
        m_->save.bValid = 1;
        EXPECT_EQ(LoadImage(image), 0) << c.name;

        // Only the buffer's bookkeeping moved: the held image is no snapshot to return to.
        EXPECT_EQ(m_->save.bValid, 0u) << c.name;
        ScriptMachine* was = reinterpret_cast<ScriptMachine*>(before.data());
        was->save.bValid = 0;
        was->save.dwEnd = m_->save.dwEnd;
        was->save.dwPosition = m_->save.dwPosition;
        EXPECT_EQ(std::memcmp(before.data(), m_, sizeof(ScriptMachine)), 0) << c.name;
        std::vector<DataEntry> returns = Returns();
        ASSERT_EQ(returns.size(), returnsBefore.size()) << c.name;
        for (size_t i = 0; i < returns.size(); ++i) {
            EXPECT_EQ(returns[i].dwPc, returnsBefore[i].dwPc) << c.name;
            EXPECT_EQ(returns[i].dwType, returnsBefore[i].dwType) << c.name;
        }
        std::string trace = Trace();
        EXPECT_EQ(Count(trace, "\t0\tload error\n"), 1u) << c.name << "\n" << trace;
        EXPECT_EQ(Count(trace, "snapshot refused"), 1u) << c.name << "\n" << trace;
    }

    // The undamaged image still loads.
    EXPECT_EQ(LoadImage(good), 1);
    EXPECT_EQ(m_->runner.dwPc, 0x40u);
}

TEST_F(SnapshotTest, SavePointRestoreReturnsToTheSnapshotJustTaken) {
    Fill();
    TakeSnapshot(0x40);
    Scramble();
    m_->runner.bStop = 0;
    ASSERT_EQ(AdvSavePointRestore(m_), 1);
    EXPECT_EQ(m_->runner.dwPc, 0x40u);
    EXPECT_EQ(m_->runner.bStop, 1u);  // no after-load label: go on from there next frame
    EXPECT_EQ(m_->save.bValid, 1u);
    EXPECT_EQ(m_->nUserMemory[5], 16);
    EXPECT_EQ(Returns().size(), 3u);

    // With an after-load label the label runs first and returns to the restored position.
    m_->save.nAfterLoadLabel = 0x20;
    TakeSnapshot(0x44);
    m_->runner.bStop = 0;
    ASSERT_EQ(AdvSavePointRestore(m_), 1);
    EXPECT_EQ(m_->runner.dwPc, ADV_CODE_BASE + 0x20u);
    EXPECT_EQ(m_->runner.bStop, 0u);
    std::vector<DataEntry> returns = Returns();
    ASSERT_EQ(returns.size(), 4u);
    EXPECT_EQ(returns[0].dwPc, 0x44u);
    EXPECT_EQ(returns[0].dwType, ADV_RET_GOSUB);
}

// Through the interpreter: a return that stopped the run before the snapshot comes back as a
// plain return, so the restored script runs on after it.
TEST_F(SnapshotTest, RestoredScriptRunsOnThroughItsReturns) {
    std::vector<uint8_t> code;
    ByteWriter w(&code);
    w.Zeros(12);        // header
    w.U32(0x00010018);  // 12: ret
    w.U32(0x00010002);  // 16: add UserMemory[var 0], 1
    w.U32(0x10000000);
    w.U32(1);  // 28: end of the code
    m_->runner.lpCode = code.data();
    m_->runner.dwCodeSize = uint32_t(code.size());

    m_->nUserMemory[0] = 10;
    PushReturn(16, ADV_RET_CLICK);
    m_->runner.dwPc = 12;
    TakeSnapshot(12);

    AdvScriptRun(m_);  // a click return stops the run at once
    EXPECT_EQ(m_->runner.dwPc, 16u);
    EXPECT_EQ(m_->nUserMemory[0], 10);

    ASSERT_EQ(AdvSavePointRestore(m_), 1);
    EXPECT_EQ(m_->runner.dwPc, 12u);
    AdvScriptRun(m_);
    EXPECT_EQ(m_->runner.dwPc, 28u);
    EXPECT_EQ(m_->nUserMemory[0], 11);
    m_->runner.lpCode = nullptr;
}

TEST_F(SnapshotTest, NoRestoreOfAStaleOrMissingSnapshot) {
    Fill();
    TakeSnapshot(0x40);
    Scramble();
    std::vector<uint8_t> before(sizeof(ScriptMachine));
    std::memcpy(before.data(), m_, sizeof(ScriptMachine));

    // Locked: the save point took nothing now, so the held snapshot is stale.
    m_->save.bLock = 1;
    EXPECT_EQ(AdvSavePointTake(m_, 0x80), 0);
    EXPECT_EQ(AdvSavePointRestore(m_), 0);
    m_->save.bLock = 0;
    // No valid snapshot at all.
    m_->save.bValid = 0;
    EXPECT_EQ(AdvSavePointRestore(m_), 0);

    reinterpret_cast<ScriptMachine*>(before.data())->save.bValid = 0;
    EXPECT_EQ(std::memcmp(before.data(), m_, sizeof(ScriptMachine)), 0);
    EXPECT_EQ(Returns().size(), 4u);
}

TEST_F(SnapshotTest, PreviousSnapshotPacksAndComesBack) {
    Fill();
    const size_t size = TakeSnapshot(0x40);
    const std::vector<uint8_t> first = Image(size);
    ASSERT_EQ(AdvStatePack(&m_->save), 1);
    EXPECT_EQ(m_->save.dwPrevRawSize, size);
    EXPECT_LT(m_->save.dwPrevPackedSize, size);

    Scramble();
    TakeSnapshot(0x80);
    ASSERT_EQ(AdvStateUnpack(&m_->save), 1);
    EXPECT_EQ(m_->save.dwEnd, size);
    EXPECT_EQ(m_->save.dwPosition, 0u);
    EXPECT_EQ(Image(size), first);
    ASSERT_EQ(AdvStateLoad(m_), 1);
    EXPECT_EQ(m_->runner.dwPc, 0x40u);
    EXPECT_EQ(m_->nUserMemory[5], 16);

    // Dropped: nothing to unpack, and the state buffer is left alone.
    AdvStateDropPrevious(&m_->save);
    EXPECT_EQ(AdvStateUnpack(&m_->save), 0);
}

TEST_F(SnapshotTest, StepsAfterALoad) {
    struct Case {
        int history;
        int32_t label;
        int32_t historyWord;  // SystemMemory word 509 afterwards
        uint32_t pc;
        uint32_t stop;
        size_t returns;
    } cases[] = {
        {0, -1, 41, 0x40, 1, 3},                    // load: id restored, stop
        {0, 0x20, 41, ADV_CODE_BASE + 0x20, 0, 4},  // load: the after-load label runs first
        {1, 0x20, 43, 0x40, 1, 3},                  // history_load: counter + 1, always stop
    };
    for (const Case& c : cases) {
        Fill();
        m_->save.nAfterLoadLabel = c.label;
        const size_t size = TakeSnapshot(0x40);
        ASSERT_EQ(AdvStatePack(&m_->save), 1);
        m_->nSystemMemory[509] = 7;
        m_->nSystemMemory[511] = 8;
        m_->save.dwEnd = uint32_t(size);
        m_->save.dwPosition = 0;
        ASSERT_EQ(AdvStateLoad(m_), 1);
        m_->runner.bStop = 0;
        // Action sets 7 (running) and 8 (idle) are emptied; the others stay.
        ActionSet* sets = m_->action.sets;
        for (uint32_t s : {7u, 8u, 9u}) {
            sets[s].lines[0].nCount = 1;
            sets[s].lines[0].entries[0].nKind = ADV_ACTION_WAIT;
            sets[s].lines[0].entries[0].dwTime = 100;
        }
        for (uint32_t s : {7u, 9u}) {
            sets[s].nMode = ADV_ACTION_RUN;
            sets[s].dwTime = 1000;
            ActionSetStart(&sets[s]);
        }
        AdvSaveRestoreFinish(m_, c.history);
        EXPECT_EQ(sets[7].bActive, 0u);
        EXPECT_EQ(sets[7].lines[0].nCount, 0);
        EXPECT_EQ(sets[8].lines[0].nCount, 0);
        EXPECT_EQ(sets[9].bActive, 1u);
        EXPECT_EQ(sets[9].lines[0].nCount, 1);
        ActionSetClear(m_, &sets[9]);

        EXPECT_EQ(m_->nSystemMemory[509], c.historyWord) << c.history << " " << c.label;
        EXPECT_EQ(m_->nSystemMemory[511], 8);  // the counter never comes from a snapshot
        EXPECT_EQ(m_->save.dwPrevRawSize, 0u);
        EXPECT_EQ(m_->save.bValid, 1u);  // a fresh snapshot of the loaded state
        EXPECT_EQ(m_->save.dwSnapshotPc, 0x40u);
        EXPECT_EQ(m_->runner.dwPc, c.pc);
        EXPECT_EQ(m_->runner.bStop, c.stop);
        EXPECT_EQ(Returns().size(), c.returns);
        while (void* e = KivListPopFirst(m_->hEngineList)) KivMemoryFree(e);
    }
}

// A snapshot taken with another thumbnail size (save_set_thumbnail_size between the save and the
// load) does not fit the thumbnail block as it is now: refused, even though it is whole.
TEST_F(SnapshotTest, ThumbnailOfAnotherSizeIsRefused) {
    Fill();
    const std::vector<uint8_t> image = Image(TakeSnapshot(0x40));
    SaveBuffer& sb = m_->save;
    KivMemoryFree(sb.lpThumbnail);
    sb.nThumbnailWidth = 64;
    sb.nThumbnailHeight = 36;
    sb.dwThumbnailSize = 64 * 36 * 4;
    sb.lpThumbnail = static_cast<uint8_t*>(KivMemoryAlloc(sb.dwThumbnailSize, 0));
    ASSERT_NE(sb.lpThumbnail, nullptr);
    Trace();

    EXPECT_EQ(LoadImage(image), 0);
    EXPECT_EQ(sb.dwThumbnailSize, 64u * 36 * 4);
    EXPECT_EQ(sb.nThumbnailWidth, 64);
    const std::string trace = Trace();
    EXPECT_EQ(Count(trace, "\t0\tload error\n"), 1u) << trace;
    EXPECT_EQ(Count(trace, "thumbnail size"), 1u) << trace;
}

// A size that is not a multiple of 4 packs its last word padded and comes back with its own size;
// packed data cut short are refused.
TEST_F(SnapshotTest, PreviousSnapshotKeepsAnOddSize) {
    SaveBuffer& sb = m_->save;
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(sb.lpState, bytes, sizeof bytes);
    sb.dwPosition = sizeof bytes;
    sb.bValid = 1;
    ASSERT_EQ(AdvStatePack(&sb), 1);
    EXPECT_EQ(sb.dwPrevRawSize, 6u);
    EXPECT_EQ(sb.dwPrevPackedSize, 9u);  // flag byte and two words

    std::memset(sb.lpState, 0xEE, 16);
    ASSERT_EQ(AdvStateUnpack(&sb), 1);
    EXPECT_EQ(sb.dwEnd, 6u);
    EXPECT_EQ(sb.dwPosition, 0u);
    EXPECT_EQ(std::memcmp(sb.lpState, bytes, sizeof bytes), 0);

    Trace();
    sb.dwPrevPackedSize = 5;  // the second word is missing
    EXPECT_EQ(AdvStateUnpack(&sb), 0);
    EXPECT_EQ(sb.bValid, 0u);
    EXPECT_EQ(Count(Trace(), "\t0\tload error\n"), 1u);
}

// A snapshot the engine no longer holds as valid is not offered as the previous one: the pack is
// refused and drops what was there. After save_point_clear (valid 0, previous dropped) and after
// a reset (valid 0, the previous kept) alike.
TEST_F(SnapshotTest, PackOfASnapshotNotValidIsRefused) {
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "save_point_clear" : "reset");
        Fill();
        TakeSnapshot(0x40);
        ASSERT_EQ(AdvStatePack(&m_->save), 1);
        TakeSnapshot(0x44);
        if (clear) {
            m_->save.bValid = 0;
            AdvStateDropPrevious(&m_->save);
        } else {
            AdvSaveBufferReset(&m_->save);
            ASSERT_NE(m_->save.dwPrevRawSize, 0u);
        }
        EXPECT_EQ(AdvStatePack(&m_->save), 0);
        EXPECT_EQ(m_->save.dwPrevRawSize, 0u);
        EXPECT_EQ(AdvStateUnpack(&m_->save), 0);
        while (void* e = KivListPopFirst(m_->hEngineList)) KivMemoryFree(e);
    }
}

TEST_F(SnapshotTest, PackerThatDoesNotFitDropsThePrevious) {
    TakeSnapshot(0x40);
    ASSERT_EQ(AdvStatePack(&m_->save), 1);
    // A full buffer of distinct words packs to more than the packed buffer holds.
    SaveBuffer& sb = m_->save;
    for (uint32_t i = 0; i < ADV_SAVE_BUFFER_BYTES / 4; ++i) PutWord(sb.lpState, i * 4, i);
    sb.dwPosition = ADV_SAVE_BUFFER_BYTES;
    EXPECT_EQ(AdvStatePack(&sb), 0);
    EXPECT_EQ(sb.dwPrevRawSize, 0u);
}

TEST_F(SnapshotTest, OverflowingSnapshotIsRefusedWhole) {
    Fill();
    TakeSnapshot(0x40);
    ASSERT_EQ(AdvStatePack(&m_->save), 1);
    Trace();

    // Appending past the end of the buffer: the snapshot is not valid and not packed.
    m_->save.dwPosition = ADV_SAVE_BUFFER_BYTES - 5000;
    EXPECT_EQ(AdvStateSave(m_), 0);
    EXPECT_EQ(m_->save.bValid, 0u);
    EXPECT_EQ(AdvStatePack(&m_->save), 0);
    EXPECT_EQ(m_->save.dwPrevRawSize, 0u);
    EXPECT_EQ(AdvSavePointRestore(m_), 0);
    EXPECT_EQ(Count(Trace(), "\t0\tsave buffer over\n"), 1u);
}

TEST_F(SnapshotTest, SnapshotLargerThanTheBufferIsRefused) {
    TearDown();
    m_ = nullptr;
    Init(8000, 7000);  // an 800 x 700 thumbnail alone takes 2,240,000 bytes
    Fill();
    EXPECT_EQ(AdvSavePointTake(m_, 0x40), 0);
    EXPECT_EQ(m_->save.bValid, 0u);
    EXPECT_EQ(Count(Trace(), "save buffer over"), 1u);
}

TEST(SaveBufferTest, SetUpResetAndRelease) {
    SaveBuffer sb = {};
    ASSERT_EQ(AdvSaveBufferInit(&sb, 1280, 720), 1);
    EXPECT_EQ(sb.nThumbnailWidth, 128);
    EXPECT_EQ(sb.nThumbnailHeight, 72);
    EXPECT_EQ(sb.dwThumbnailSize, kN);
    EXPECT_EQ(sb.bAutoThumbnail, 1u);
    EXPECT_NE(sb.lpState, nullptr);
    EXPECT_NE(sb.lpPacked, nullptr);
    EXPECT_NE(sb.lpThumbnail, nullptr);

    // The reset keeps the buffers, the texts, the font and the previous snapshot.
    sb.nAfterLoadLabel = 5;
    sb.bValid = 1;
    sb.bLock = 1;
    sb.bAutoThumbnail = 0;
    sb.dwTitle = 9;
    sb.wFontSize = 20;
    sb.dwPrevRawSize = 100;
    std::strcpy(sb.szSaveText, "kept");
    AdvSaveBufferReset(&sb);
    EXPECT_EQ(sb.nAfterLoadLabel, -1);
    EXPECT_EQ(sb.bValid, 0u);
    EXPECT_EQ(sb.bLock, 0u);
    EXPECT_EQ(sb.bAutoThumbnail, 1u);
    EXPECT_EQ(sb.dwTitle, 9u);
    EXPECT_EQ(sb.wFontSize, 20u);
    EXPECT_EQ(sb.dwPrevRawSize, 100u);
    EXPECT_STREQ(sb.szSaveText, "kept");

    const int32_t blocks = KivGetAllocCount();
    AdvSaveBufferRelease(&sb);
    EXPECT_EQ(KivGetAllocCount(), blocks - 4);  // state, packed, thumbnail, work
    EXPECT_EQ(sb.lpState, nullptr);
    EXPECT_EQ(sb.lpWork, nullptr);
}

}  // namespace

TEST_F(SnapshotTest, AutomaticThumbnailCapturesTheScreen) {
    Fill();
    SaveBuffer& sb = m_->save;
    // Nothing is shown: the captured screen is opaque black, plain or as a mosaic.
    for (uint32_t mosaic : {0u, 1u}) {
        sb.bMosaic = mosaic;
        sb.bAutoThumbnail = 1;
        std::memset(sb.lpThumbnail, 0xEE, sb.dwThumbnailSize);
        TakeSnapshot(0x40);
        for (uint32_t i = 0; i < sb.dwThumbnailSize; i += 4)
            ASSERT_EQ(WordAt(sb.lpThumbnail, i), 0xFF000000u) << "mosaic " << mosaic << " at " << i;
        EXPECT_EQ(WordAt(sb.lpState, 4128), 1u);
        EXPECT_EQ(WordAt(sb.lpState, 4132), 0xFF000000u);
    }
}
