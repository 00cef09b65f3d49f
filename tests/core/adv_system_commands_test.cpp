// The system commands of group 0x09 that keep settings, set KIV's font and read input, and the
// script's own access to its memory stack and return list.
#include <cstring>

#include "core/adv_script_fixture.h"

namespace {

// Each test assembles a short script with Load(), runs it with AdvScriptRun(), then compares
// script variables, temp memory, task settings and logged messages with expected values. SetUp()
// saves the font state that the scripts change, and TearDown() writes it back. Tests that check
// messages call Trace() before the run and pick the relevant ones with Lines() afterwards. String
// slots and memory cells are filled beforehand, so a script can name them and a refused store
// shows as an unchanged value.
class SystemCommandsTest : public ScriptFixture {
  protected:
    // KIV's font, window mode and cursor are process-wide: put them back for the next test.
    void SetUp() override {
        ScriptFixture::SetUp();
        fontType_ = KivFontGetType(), fontSize_ = KivFontGetFontSize();
        fontEffect_ = KivFontGetEffect();
        KivFontGetColor(&textColor_, &effectColor_);
    }
    // Only the font values are restored from saved copies; window mode, cursor hide time and key
    // cancel go back to a fixed 0. The base TearDown() comes last, mirroring SetUp().
    void TearDown() override {
        KivFontSetType(fontType_), KivFontSetFontSize(fontSize_), KivFontSetEffect(fontEffect_);
        KivFontSetColor(textColor_, effectColor_);
        KivFontUnload(), KivExFontUnload();
        KivWindowChangeMode(0), KivCursorSetAutoHideTime(0), KivInputKeyCancel(0, 0);
        ScriptFixture::TearDown();
    }
    int32_t fontType_ = 0, fontSize_ = 0, fontEffect_ = 0;
    uint32_t textColor_ = 0, effectColor_ = 0;

    // Matches by case-sensitive substring and keeps message order, so "load_font" also collects
    // the "load_font_ex" lines.
    std::vector<std::string> Lines(const std::string& target, const std::string& part) {
        std::vector<std::string> found;
        for (const std::string& t : Texts(target)) {
            if (t.find(part) != std::string::npos) found.push_back(t);
        }
        return found;
    }
};

// set_font_size returns the size it replaces: after 30, setting 24 puts 30 in v1, and
// get_font_size then gives 24. For get_font_color, 0 selects the first colour and the nonzero 5
// the second.
TEST_F(SystemCommandsTest, FontCommandsPassThroughAndReportTheOldSize) {
    std::strcpy(AdvScriptGetSlot(m_, 1), "abc");
    std::strcpy(AdvScriptGetSlot(m_, 2), "abc.tga");
    std::strcpy(AdvScriptGetSlot(m_, 3), "face.fnt");
    Load(".scratch v250\n"
         "call set_font_size 30\ncall set_font_size 24 -> v1\ncall get_font_size -> v2\n"
         "call set_font_color 0x00112233, 0x00445566\ncall get_font_color 0 -> v3\n"
         "call get_font_color 5 -> v4\ncall set_font_effect 2\ncall get_font_effect -> v5\n"
         "call set_font_type 1\ncall get_font_type -> v6\n"
         "call load_font slot(1)\ncall load_font slot(3)\ncall load_font_ex slot(2)\nend\n");
    Trace();
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 30);
    EXPECT_EQ(m_->nVar[2], 24);
    EXPECT_EQ(m_->nVar[3], 0x00112233);
    EXPECT_EQ(m_->nVar[4], 0x00445566);
    EXPECT_EQ(m_->nVar[5], 2);
    EXPECT_EQ(m_->nVar[6], 1);
    const std::vector<std::string> loads = Lines("10", "load_font");
    // Slot names are upper-cased. load_font adds ".dat" only when the name has no extension, so
    // "face.fnt" keeps its own, while load_font_ex appends ".tga" even to "abc.tga".
    const std::vector<std::string> expected = {"load_font ABC.dat", "load_font FACE.FNT",
                                               "load_font_ex ABC.TGA.tga"};
    EXPECT_EQ(loads, expected);
}

TEST_F(SystemCommandsTest, SettingsAndKeysLandInTheirFields) {
    // Places the mouse at x 33, y 44 before the script asks for it. The first get_mouse_pos drops
    // x through index -1 and stores y in cell 10; the second stores x in cell 11.
    kiv::InputApply({0, KIV_INPUT_MOVE, 33, 44, 0, 0, 0});
    m_->nTempMemory[0] = 7;
    Load("call set_window_mode 1\ncall get_window_mode -> v1\ncall set_hide_cursor_time 1500\n"
         "call get_hide_cursor_time -> v2\ncall get_mouse_pos -1, 10\ncall get_mouse_pos 11, 4096\n"
         "call aspect_position_enable 1\ncall is_aspect_position_enable -> v3\n"
         "call set_allmosaicthumbnail 1\ncall key_canncel 8, 3\nend\n");
    Trace();
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 1);
    EXPECT_EQ(task_->settings.dwWindowMode, 1u);
    EXPECT_EQ(m_->nVar[2], 1500);
    EXPECT_EQ(m_->nTempMemory[0], 7);  // index -1 stores nothing
    EXPECT_EQ(m_->nTempMemory[10], 44);
    EXPECT_EQ(m_->nTempMemory[11], 33);
    EXPECT_EQ(m_->nVar[3], 1);
    EXPECT_EQ(task_->settings.bAllMosaicThumbnail, 1u);
    EXPECT_EQ(m_->dwKeyCancelMask, 8u);
    EXPECT_EQ(m_->dwKeyCancelValue, 3u);
    // Both arguments are stored in the machine, but the message carries only the mask.
    EXPECT_EQ(Lines("10", "key_canncel"), std::vector<std::string>{"key_canncel 8"});
}

TEST_F(SystemCommandsTest, WindowQueriesAndTheCursor) {
    std::strcpy(AdvScriptGetSlot(m_, 1), "arrow");
    // Cell 2 is a sentinel: no command here names it, so the 7 must survive the -1 index given to
    // get_window_pos.
    m_->nTempMemory[2] = 7;
    Load(".scratch v250\ncall set_cursor empty, 0, 0\ncall set_cursor slot(1), 3, 4\n"
         "call change_aspect_mode 2\ncall get_aspect_mode -> v1\ncall change_aspect_mode 9\n"
         "call get_aspect_mode -> v2\ncall enable_window_change 0\n"
         "call is_enable_window_change -> v3\ncall enable_window_change 1\n"
         "call get_window_pos 0, -1\ncall get_monitor_size 4, 5\n"
         "call get_system_metrics 34 -> v4\ncall get_system_metrics 9999 -> v5\nend\n");
    Trace();
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 2);
    EXPECT_EQ(m_->nVar[2], 2);  // a mode outside 0..3 is ignored
    EXPECT_EQ(m_->nVar[3], 0);
    // Metric 34 must agree with the host's minimum tracking width; an unknown metric such as 9999
    // yields 0.
    EXPECT_EQ(m_->nVar[4], HostMinTrackWidth());
    EXPECT_EQ(m_->nVar[5], 0);
    int32_t x = 0, y = 0;
    KivWindowGetPos(&x, &y);
    EXPECT_EQ(m_->nTempMemory[0], x);
    EXPECT_EQ(m_->nTempMemory[2], 7);
    HostMonitor monitor;
    HostMonitorFromPoint(0, 0, &monitor);
    EXPECT_EQ(m_->nTempMemory[4], monitor.right - monitor.left);
    const std::vector<std::string> cursor = Lines("10", "set_cursor");
    // An empty reference logs NULL without a position, while "arrow" is upper-cased and given
    // ".tga".
    const std::vector<std::string> expected = {"set_cursor NULL", "set_cursor ARROW.tga, 3, 4"};
    EXPECT_EQ(cursor, expected);
    // TearDown() does not reset the aspect mode, so the test does. Only EXPECT checks come before
    // this, so a failed one cannot skip it.
    KivChangeAspectMode(0);
}

TEST_F(SystemCommandsTest, ReturnListByHand) {
    // lpush L then ret continues at L; lpop drops entries and sets the frame pairs of the next ret.
    Load("call lpush @there\nret\nli v1, 1\nend\nthere:\nli v2, 2\n"
         "call lpush @there\ncall lpush @there\ncall lsize -> v3\ncall lpop 3\n"
         "call lpush @there\ncall lpop 0\nli v4, 0\ncall lpop -2\nend\n");
    Trace();
    AdvScriptRun(m_);
    // Still 0 because ret jumped to the pushed label, past "li v1, 1".
    EXPECT_EQ(m_->nVar[1], 0);
    EXPECT_EQ(m_->nVar[2], 2);
    EXPECT_EQ(m_->nVar[3], 2);
    // The stored value is one less than the argument: the last call, lpop -2, leaves -3, compared
    // here in its unsigned form.
    EXPECT_EQ(m_->dwRetFramePairs, uint32_t(-3));
    EXPECT_EQ(KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN), 0u);
    // Two entries were listed when lpop 3 ran, so its third step found none and logged the single
    // error. The later lpop 0 and lpop -2 add no other.
    EXPECT_EQ(Lines("0", "lpop"), std::vector<std::string>{"error : lpop non stack"});
}

TEST_F(SystemCommandsTest, MemoryStackHoldsThirtyTwoLevels) {
    std::string source = "li v1, 0\n";
    // v1 is 0, so every push saves a different value of cell 0, from 0 up to 32.
    for (int i = 0; i < 33; ++i) source += "mov t[v1], " + std::to_string(i) + "\ncall push_memory_stack\n";
    source += "mov t[v1], 99\ncall pop_memory_stack\nmov v2, t[v1]\n";
    // The first pop, above, replaced 99 with 31. Of these 32 pops, 31 succeed and bring cell 0
    // down to 0; the last finds the stack empty and logs it.
    for (int i = 0; i < 32; ++i) source += "call pop_memory_stack\n";
    source += "call usermemory_clear\nend\n";
    m_->nUserMemory[5] = 9;
    Load(source);
    Trace();
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[2], 31);  // the 33rd push was refused
    EXPECT_EQ(m_->nTempMemory[0], 0);
    EXPECT_EQ(m_->nMemoryStackDepth, 0);
    EXPECT_EQ(m_->nUserMemory[5], 0);
    const std::vector<std::string> expected = {"push memory stack over", "pop memory stack none"};
    EXPECT_EQ(Lines("0", "memory stack"), expected);
}

TEST_F(SystemCommandsTest, DateAndTimeComeFromTheLocalClock) {
    Load("call get_local_date 1, 2, 3\ncall get_date -> v1\ncall get_time -> v2\nend\n");
    HostLocalTime now;
    HostGetLocalTime(&now);
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nTempMemory[1], now.wYear);
    EXPECT_EQ(m_->nTempMemory[2], now.wMonth);
    // Packs the date as decimal digits: year 2024, month 5, day 7 gives 20240507.
    EXPECT_EQ(m_->nVar[1], (m_->nTempMemory[1] * 100 + m_->nTempMemory[2]) * 100 + m_->nTempMemory[3]);
    // The clock moves on between readings, so only the range of the time is checked.
    EXPECT_GE(m_->nVar[2], 0);
    EXPECT_LT(m_->nVar[2], 240000000);
}

}  // namespace
