/*
 * Lets the player edit a text in a host dialog and hands the result to the script. AdvCmdEdit
 * converts and cuts the initial text, then runs the dialog with Changed as its callback, which
 * recounts the width against the script's limit. Only an accepted text reaches the string slot.
 * The posting commands share NotSupported and touch none of this.
 */
#include "utility/edit_dialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/script_machine.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "utility/string_internal.h"

using namespace advstr;

namespace {

typedef unsigned char uchar;

// The control holds at most 1,023 bytes, cut on a character boundary.
std::string ControlText(const std::string& text) {
    size_t keep = 0;
    // A two-byte character at offset 1,022 would end at 1,024, past the 1,023 allowed, so the text
    // is cut before it.
    for (size_t i = 0; i < text.size();) {
        size_t step = AdvIsLeadByte(uchar(text[i])) && i + 1 < text.size() ? 2 : 1;
        if (i + step > ADV_EDIT_BUFFER_BYTES - 1) break;
        i += step;
        keep = i;
    }
    return text.substr(0, keep);
}

// Handed to the dialog by address, so it has to live until HostEditDialogRun returns.
struct EditContext {
    int32_t limit;
};

void Changed(void* context, const char* text, std::string* counter, bool* okEnabled) {
    AdvEditCounter count = AdvEditCount(text, static_cast<EditContext*>(context)->limit);
    *counter = count.text;
    *okEnabled = count.okEnabled;
}

// A posting command: the log line, the result when it has one, and the handler's failure.
int NotSupported(ScriptMachine* m, const char* name, uint32_t pops, bool result, int32_t value) {
    // The arguments are popped although nothing uses them, so that none is left for a later
    // command to take as its own.
    for (uint32_t i = 0; i < pops; ++i) AdvScriptPopArg(m);
    KivDebugPrintf(0, 0, "%s : NOT SUPPORT", name);
    if (result) AdvScriptSetResult(m, value);
    return 0;
}

}  // namespace

int32_t AdvEditTextWidth(const char* text) {
    int32_t width = 0;
    for (size_t i = 0; text[i] != 0;) {
        uchar c = uchar(text[i]);
        if (c >= 0x80) {
            width += 2;
            // A high byte right before the terminator still counts 2 but advances by 1, which
            // keeps the loop from stepping over the end.
            i += text[i + 1] != 0 ? 2 : 1;
            continue;
        }
        if (c != '\r') width += 1;
        ++i;
    }
    return width;
}

AdvEditCounter AdvEditCount(const char* text, int32_t limit) {
    int32_t width = AdvEditTextWidth(text);
    char counter[64];
    // With a limit of 10, a width of 12 gives "12/10(over 2)", and an empty text gives "0/10";
    // both disable OK.
    if (width <= limit) {
        std::snprintf(counter, sizeof counter, "%d/%d", width, limit);
        return {counter, width != 0};
    }
    std::snprintf(counter, sizeof counter, "%d/%d(over %d)", width, limit, width - limit);
    return {counter, false};
}

std::string AdvEditInitialText(const char* text) {
    std::string out;
    for (size_t i = 0; text[i] != 0;) {
        if (text[i] == '\\' && text[i + 1] == 'n') {
            out += "\r\n";
            i += 2;
        } else if ((text[i] == '\\' || AdvIsLeadByte(uchar(text[i]))) && text[i + 1] != 0) {
            // Taking pairs whole keeps the second byte from being read as the start of \n: two
            // backslashes and an n come out unchanged.
            out.append(text + i, 2);
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

int AdvCmdEdit(ScriptMachine* m) {
    uint32_t dst = AdvScriptPopArg(m);
    uint32_t titleRef = AdvScriptPopArg(m);
    uint32_t textRef = AdvScriptPopArg(m);
    EditContext context = {int32_t(AdvScriptPopArg(m))};
    // The destination is checked before the dialog opens, so the player never types a text that
    // has nowhere to go.
    char* slot = DestinationSlot(m, dst);
    if (!slot) {
        WrongType("edit");
        AdvScriptSetResult(m, 0);
        return 1;
    }
    PlainText initial, title;
    ReadText(m, textRef, &initial);
    ReadText(m, titleRef, &title);
    std::string text = ControlText(AdvEditInitialText(initial.text()));
    HostEditDialog dialog = {title.text(), text.c_str(), &context, Changed};
    std::string accepted;
    if (HostEditDialogRun(dialog, &accepted) != HOST_IDOK) {
        KivDebugPrintf(10, 0, "cansel edit");
        AdvScriptSetResult(m, 0);
        return 1;
    }
    // OK is enabled only while the width is within the limit, so the text is taken whole.
    accepted = ControlText(accepted);
    HostOutputDebugString(("************************* tweet string **************\n" + accepted +
                           "\n" + accepted + "\n")
                              .c_str());
    AdvStrCopy(slot, ADV_STRING_SLOT_BYTES, accepted.c_str());
    KivDebugPrintf(10, 0, "edit %s", slot);
    AdvScriptSetResult(m, 1);
    return 1;
}

int AdvCmdIsTweet(ScriptMachine* m) { return NotSupported(m, "is_tweet", 0, true, 0); }
int AdvCmdTwitter(ScriptMachine* m) { return NotSupported(m, "twitter", 2, false, 0); }
int AdvCmdResultTweet(ScriptMachine* m) { return NotSupported(m, "result_tweet", 0, true, -1); }
int AdvCmdGetTweetKey(ScriptMachine* m) { return NotSupported(m, "get_tweet_key", 2, false, 0); }
int AdvCmdSetTweetKey(ScriptMachine* m) { return NotSupported(m, "set_tweet_key", 2, false, 0); }
int AdvCmdTweetAuthorize(ScriptMachine* m) {
    return NotSupported(m, "tweet_authorize", 0, false, 0);
}
