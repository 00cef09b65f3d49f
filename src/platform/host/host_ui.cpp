// Message boxes, the first-run window, the debugger's output and what else the host asks of the
// desktop: the monitors, the keyboard and the window metrics.
//
// Every box is written to the trace with the answer it got. While the window device runs and no
// answer setting is given, the box is shown and the player answers it; otherwise (headless, or
// with an answer setting) it is not shown: the answer comes from the setting when that names one
// of the box's buttons, else from the box's default button.
#include <cmath>
#include <string>

#include "platform/host/host.h"
#include "platform/kiv/device/device.h"
#include "platform/kiv/device/text_box.h"
#include "platform/kiv/kiv.h"

namespace {

HostAnswer g_answer = HOST_ANSWER_DEFAULT;

// The dialog's text control holds 1,023 bytes.
constexpr uint32_t kEditDialogBytes = 1023;

enum : int { ID_ABORT = 3, ID_RETRY = 4, ID_IGNORE = 5, ID_TRYAGAIN = 10, ID_CONTINUE = 11 };

struct BoxButtons {
    int count;
    int ids[3];
};

// By the box type (flags & 0xF); an unknown type shows OK alone, as Windows does.
BoxButtons ButtonsOf(uint32_t flags) {
    switch (flags & 0xF) {
        case 1: return {2, {HOST_IDOK, HOST_IDCANCEL, 0}};
        case 2: return {3, {ID_ABORT, ID_RETRY, ID_IGNORE}};
        case 3: return {3, {HOST_IDYES, HOST_IDNO, HOST_IDCANCEL}};
        case 4: return {2, {HOST_IDYES, HOST_IDNO, 0}};
        case 5: return {2, {ID_RETRY, HOST_IDCANCEL, 0}};
        case 6: return {3, {HOST_IDCANCEL, ID_TRYAGAIN, ID_CONTINUE}};
        default: return {1, {HOST_IDOK, 0, 0}};
    }
}

// The button labels a Japanese system shows.
const char* ButtonLabel(int id) {
    switch (id) {
        case HOST_IDCANCEL: return "キャンセル";
        case HOST_IDYES: return "はい";
        case HOST_IDNO: return "いいえ";
        case ID_ABORT: return "中止";
        case ID_RETRY: return "再試行";
        case ID_IGNORE: return "無視";
        case ID_TRYAGAIN: return "やり直し";
        case ID_CONTINUE: return "続行";
        default: return "OK";
    }
}

// The icon of a box by flags & 0xF0: stop, question, exclamation, information.
int IconOf(uint32_t flags) {
    switch (flags & 0xF0) {
        case 0x10: return 1;
        case 0x30: return 2;
        case 0x20:
        case 0x40: return 3;
        default: return 0;
    }
}

bool Shown() { return g_answer == HOST_ANSWER_DEFAULT && kiv::CurrentDevice().ShowsDialogs(); }

const char* AnswerName(int id) {
    switch (id) {
        case HOST_IDOK: return "ok";
        case HOST_IDCANCEL: return "cancel";
        case HOST_IDYES: return "yes";
        case HOST_IDNO: return "no";
        case ID_ABORT: return "abort";
        case ID_RETRY: return "retry";
        case ID_IGNORE: return "ignore";
        case ID_TRYAGAIN: return "tryagain";
        case ID_CONTINUE: return "continue";
        default: return "ok";
    }
}

int SettingId(HostAnswer answer) {
    switch (answer) {
        case HOST_ANSWER_YES: return HOST_IDYES;
        case HOST_ANSWER_NO: return HOST_IDNO;
        case HOST_ANSWER_OK: return HOST_IDOK;
        case HOST_ANSWER_CANCEL: return HOST_IDCANCEL;
        case HOST_ANSWER_DEFAULT: break;
    }
    return 0;
}

}  // namespace

void HostSetAnswer(HostAnswer answer) { g_answer = answer; }

int HostMessageBox(const char* text, const char* caption, uint32_t flags) {
    BoxButtons box = ButtonsOf(flags);
    int wanted = SettingId(g_answer);
    int answer = 0;
    for (int i = 0; i < box.count; ++i)
        if (box.ids[i] == wanted) answer = wanted;
    // The default button (flags & 0xF00); one the box lacks means the first.
    uint32_t index = (flags & 0xF00) >> 8;
    if (index >= uint32_t(box.count)) index = 0;
    if (Shown()) {
        kiv::DialogButton buttons[3];
        bool cancel = false;
        for (int i = 0; i < box.count; ++i) {
            buttons[i] = {HostSjisToUtf8(ButtonLabel(box.ids[i])), box.ids[i]};
            cancel = cancel || box.ids[i] == HOST_IDCANCEL;
        }
        kiv::Dialog dialog;
        dialog.caption = HostSjisToUtf8(caption ? caption : "Error");
        dialog.text = HostSjisToUtf8(text ? text : "");
        dialog.icon = IconOf(flags);
        dialog.buttons = buttons;
        dialog.buttonCount = box.count;
        dialog.defaultIndex = int(index);
        // Closing the box is its cancel button, or its only one.
        dialog.closeAnswer = cancel ? HOST_IDCANCEL : box.ids[box.count == 1 ? 0 : index];
        answer = kiv::CurrentDevice().ShowDialog(dialog);
    } else if (answer == 0) {
        answer = box.ids[index];
    }
    // Windows names a box without a caption "Error".
    KivTraceBox(caption ? caption : "Error", text ? text : "", AnswerName(answer));
    KivConsolePrintf("[%s] %s", caption ? caption : "Error", text ? text : "");
    return answer;
}

void HostOutputDebugString(const char* text) { KivTraceDebugOutput(text); }

// Shown, the check box becomes the choice of a button: full screen, or window (the unchecked box,
// also when the window is closed).
int HostFirstRunWindow(const char* title, const char* text, const char* checkText) {
    bool checked = g_answer == HOST_ANSWER_YES || g_answer == HOST_ANSWER_OK;
    if (Shown()) {
        const kiv::DialogButton buttons[2] = {{HostSjisToUtf8("フルスクリーン"), 1},
                                              {HostSjisToUtf8("ウインドウ"), 0}};
        kiv::Dialog dialog;
        dialog.caption = HostSjisToUtf8(title ? title : "");
        dialog.text = HostSjisToUtf8(std::string(text ? text : "") + "\n" +
                                     (checkText ? checkText : ""));
        dialog.buttons = buttons;
        dialog.buttonCount = 2;
        dialog.defaultIndex = 1;
        dialog.closeAnswer = 0;
        checked = kiv::CurrentDevice().ShowDialog(dialog) == 1;
    }
    std::string shown = text ? text : "";
    shown += "\n";
    shown += checkText ? checkText : "";
    KivTraceBox(title ? title : "", shown.c_str(), checked ? "yes" : "no");
    return checked ? 1 : 0;
}

uint16_t HostGetAsyncKeyState(int virtualKey) {
    return kiv::CurrentDevice().KeyDownNow(virtualKey) ? 0x8000 : 0;
}

void HostMonitorFromPoint(int32_t x, int32_t y, HostMonitor* monitor) {
    if (!monitor) return;
    kiv::DesktopRect rect = kiv::CurrentDevice().MonitorAt(x, y, &monitor->number);
    monitor->left = rect.left;
    monitor->top = rect.top;
    monitor->right = rect.right;
    monitor->bottom = rect.bottom;
}

// The smallest window a user can drag to: the caption's buttons and a border, at the display's
// scale.
int32_t HostMinTrackWidth(void) {
    return int32_t(std::lround(136 * kiv::CurrentDevice().DisplayScale()));
}
int32_t HostMinTrackHeight(void) {
    return int32_t(std::lround(39 * kiv::CurrentDevice().DisplayScale()));
}

int32_t HostGetSystemMetrics(int32_t index) {
    HostMonitor primary = {};
    switch (index) {
        case 0:
        case 1:
            HostMonitorFromPoint(0, 0, &primary);
            return index == 0 ? primary.right - primary.left : primary.bottom - primary.top;
        case 34: return HostMinTrackWidth();
        case 35: return HostMinTrackHeight();
        case 43: return 3;
        case 75: return 1;
        case 80: return 1;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The text entry: a one-line text box that the device shows over the game while it is open.

struct HostTextEntry {
    explicit HostTextEntry(uint32_t maxBytes) : box(false, maxBytes) {}
    kiv::TextBox box;
};

namespace {
HostTextEntry* g_entry;  // one entry at a time, as the game opens one
}

HostTextEntry* HostTextEntryOpen(int32_t x, int32_t y, int32_t width, int32_t height,
                                 int32_t fontSize, int mincho, uint32_t maxBytes) {
    HostTextEntryClose(g_entry);
    g_entry = new HostTextEntry(maxBytes);
    g_entry->box.SetLayout({x, y, width, height, fontSize, mincho != 0});
    kiv::CurrentDevice().SetTextBox(&g_entry->box);
    KivTraceBox("entry", "open", "");
    return g_entry;
}

void HostTextEntrySetText(HostTextEntry* entry, const char* text) {
    if (entry) entry->box.SetText(text ? text : "");
}

uint32_t HostTextEntryGetText(HostTextEntry* entry, char* text, uint32_t size) {
    if (!text || size == 0) return 0;
    text[0] = 0;
    if (!entry) return 0;
    return uint32_t(HostCopyCut(text, size, entry->box.Text()));
}

void HostTextEntryMove(HostTextEntry* entry, int32_t x, int32_t y, int32_t width, int32_t height,
                       int32_t fontSize) {
    if (!entry) return;
    kiv::TextBox::Layout layout = entry->box.GetLayout();
    layout.x = x, layout.y = y, layout.width = width, layout.height = height;
    layout.fontSize = fontSize;
    entry->box.SetLayout(layout);
}

void HostTextEntryClose(HostTextEntry* entry) {
    if (!entry || entry != g_entry) return;
    KivTraceBox("entry", "close", "");
    kiv::CurrentDevice().SetTextBox(nullptr);
    delete g_entry;
    g_entry = nullptr;
}

HostTextEntry* HostTextEntryCurrent(void) { return g_entry; }

kiv::TextBox* HostTextEntryBox(HostTextEntry* entry) { return entry ? &entry->box : nullptr; }

void HostBeep(void) { KivTraceBox("beep", "", ""); }

// ---------------------------------------------------------------------------------------------
// The text-input dialog: a modal text box where dialogs are shown, else answered from the answer
// setting.

int HostEditDialogRun(const HostEditDialog& dialog, std::string* result) {
    std::string text = dialog.text ? dialog.text : "";
    const std::string caption = dialog.caption ? dialog.caption : "";
    std::string counter;
    bool okEnabled = true;
    bool cancel = false;
    if (Shown()) {
        kiv::TextBox box(true, kEditDialogBytes);
        box.OnChange([&](const std::string& now) {
            if (dialog.changed) dialog.changed(dialog.context, now.c_str(), &counter, &okEnabled);
            box.SetDialog(caption, counter, okEnabled);
        });
        int32_t screenWidth = 0, screenHeight = 0;
        KivSpriteGetScreenSize(&screenWidth, &screenHeight);
        box.SetLayout(kiv::TextBoxDialogLayout(screenWidth, screenHeight));
        box.SetText(text);
        cancel = !kiv::CurrentDevice().RunTextBox(box);
        text = box.Text();
    } else {
        if (dialog.changed) dialog.changed(dialog.context, text.c_str(), &counter, &okEnabled);
        cancel = g_answer == HOST_ANSWER_NO || g_answer == HOST_ANSWER_CANCEL || !okEnabled;
    }
    KivTraceBox(caption.c_str(), (text + "\n" + counter).c_str(), cancel ? "cancel" : "ok");
    if (cancel) return HOST_IDCANCEL;
    if (result) *result = text;
    return HOST_IDOK;
}
