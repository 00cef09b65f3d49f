// Message boxes and the first-run window. The only device now is headless: a box is written to
// the trace with the answer it got, and the answer comes from the answer setting when that names
// one of the box's buttons, else from the box's default button.
#include <string>

#include "platform/host/host.h"
#include "platform/kiv/kiv.h"

namespace {

HostAnswer g_answer = HOST_ANSWER_DEFAULT;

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
    if (answer == 0) {
        // The default button (flags & 0xF00); one the box lacks means the first.
        uint32_t index = (flags & 0xF00) >> 8;
        answer = box.ids[index < uint32_t(box.count) ? index : 0];
    }
    // Windows names a box without a caption "Error".
    KivTraceBox(caption ? caption : "Error", text ? text : "", AnswerName(answer));
    KivConsolePrintf("[%s] %s", caption ? caption : "Error", text ? text : "");
    return answer;
}

void HostOutputDebugString(const char* text) { KivTraceDebugOutput(text); }

int HostFirstRunWindow(const char* title, const char* text, const char* checkText) {
    const bool checked = g_answer == HOST_ANSWER_YES || g_answer == HOST_ANSWER_OK;
    std::string shown = text ? text : "";
    shown += "\n";
    shown += checkText ? checkText : "";
    KivTraceBox(title ? title : "", shown.c_str(), checked ? "yes" : "no");
    return checked ? 1 : 0;
}
