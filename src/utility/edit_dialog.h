// The text-input dialog of the utility group (edit): a caption, a multi-line text that starts
// with a given text, OK and Cancel, and a counter of the text's width against a limit. OK takes
// the text into a string slot. The posting commands beside it only report that posting is not
// supported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ScriptMachine;

enum : uint32_t {
    ADV_EDIT_BUFFER_BYTES = 1024,  // the control's text with its terminator
};

// The width the counter shows: LF counts 1, CR 0, a byte >= 0x80 2 together with the byte after
// it, every other byte 1.
int32_t AdvEditTextWidth(const char* text);

// What the dialog shows for a text under `limit`: the counter ("%d/%d", or "%d/%d(over %d)"
// past the limit) and whether OK may be pressed (a width from 1 to the limit).
struct AdvEditCounter {
    std::string text;
    bool okEnabled;
};
AdvEditCounter AdvEditCount(const char* text, int32_t limit);

// The initial text as the control gets it: \n becomes CR LF, a backslash before any other byte
// stays with that byte, a two-byte character is copied whole.
std::string AdvEditInitialText(const char* text);

int AdvCmdEdit(ScriptMachine* machine);
int AdvCmdIsTweet(ScriptMachine* machine);
int AdvCmdTwitter(ScriptMachine* machine);
int AdvCmdResultTweet(ScriptMachine* machine);
int AdvCmdGetTweetKey(ScriptMachine* machine);
int AdvCmdSetTweetKey(ScriptMachine* machine);
int AdvCmdTweetAuthorize(ScriptMachine* machine);
