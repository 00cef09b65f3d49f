// Input: the key names, the per-frame key and mouse state the device feeds, and the parser of
// input scripts.
//
// A frame's pushes, pulls and wheel steps last that frame only. Held keys stay on until they
// are released. A key that the engine cancelled (KivInputKeyCancel) is masked out of every
// report.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kiv/device/device.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_internal.h"

namespace {

// Keeps one global input state that the device side feeds and the engine polls through the
// KivInputGet functions, and turns script text into events of the same kind. A frame starts with
// InputBeginFrame, then InputApply folds in each event; in the other order the frame's events
// would be wiped before being read. KivInputScriptParse resolves key names through this table,
// whose last column sends a key either to the ordinary bits or to the separate extra ones.
const KivKeyName kKeyNames[] = {
    {"esc", KIV_KEY_ESC, 0},
    {"enter", KIV_KEY_ENTER, 0},
    {"space", KIV_KEY_SPACE, 0},
    {"ctrl", KIV_KEY_CTRL, 0},
    {"shift", KIV_KEY_SHIFT, 0},
    {"alt", KIV_KEY_ALT, 0},
    {"tab", KIV_KEY_TAB, 0},
    {"up", KIV_KEY_UP, 0},
    {"down", KIV_KEY_DOWN, 0},
    {"left", KIV_KEY_LEFT, 0},
    {"right", KIV_KEY_RIGHT, 0},
    {"f1", KIV_KEY_F1, 0},
    {"f2", KIV_KEY_F2, 0},
    {"f3", KIV_KEY_F3, 0},
    {"f4", KIV_KEY_F4, 0},
    {"f5", KIV_KEY_F5, 0},
    {"f6", KIV_KEY_F6, 0},
    {"f7", KIV_KEY_F7, 0},
    {"f8", KIV_KEY_F8, 0},
    {"f9", KIV_KEY_F9, 0},
    {"f10", KIV_KEY_F10, 0},
    {"f11", KIV_KEY_F11, 0},
    {"f12", KIV_KEY_F12, 0},
    {"click", KIV_KEY_CLICK, 0},
    {"rclick", KIV_KEY_RCLICK, 0},
    {"mclick", KIV_KEY_MCLICK, 0},
    {"pageup", KIV_KEY_PAGEUP, 0},
    {"pagedown", KIV_KEY_PAGEDOWN, 0},
    {"home", KIV_KEY_HOME, 0},
    {"end", KIV_KEY_END, 0},
    {"tap", KIV_KEY_TAP, 0},
    {"backspace", KIV_KEY_BACKSPACE, 0},
    {"windowmode", KIV_KEYEX_WINDOWMODE, 1},
};

// Ordinary and extra keys have words of their own, so a bit in one never collides with the same
// bit in the other. Extra keys have no pull word: their release only clears exOn.
struct InputState {
    uint32_t on = 0;      // held keys
    uint32_t push = 0;    // pressed this frame
    uint32_t pull = 0;    // released this frame
    uint32_t exOn = 0;    // held extra keys
    uint32_t exPush = 0;  // extra keys pressed this frame
    int32_t wheel = 0;
    int32_t mouseX = -1;  // -1 until the pointer has a position
    int32_t mouseY = -1;
    uint32_t cancelMask = 0;
    uint32_t cancelValue = 0;
};

InputState gInput;

}  // namespace

namespace kiv {

// Unlike InputBeginFrame this also drops held keys and the cancel mask, and puts the pointer back
// to -1, -1.
void InputReset() { gInput = InputState{}; }

// Leaves on, exOn, the pointer and the cancel mask alone, since they outlive a frame.
void InputBeginFrame() {
    gInput.push = 0;
    gInput.pull = 0;
    gInput.exPush = 0;
    gInput.wheel = 0;
}

void InputApply(const KivInputEvent& event) {
    switch (event.type) {
        case KIV_INPUT_CLICK:
            gInput.mouseX = event.x;
            gInput.mouseY = event.y;
            // Push and pull are set together and on is left alone: a click is a whole press and
            // release within one frame, so KivInputGetKeyOn doesn't report it.
            gInput.push |= KIV_KEY_CLICK;
            gInput.pull |= KIV_KEY_CLICK;
            break;
        case KIV_INPUT_MOVE:
            gInput.mouseX = event.x;
            gInput.mouseY = event.y;
            break;
        case KIV_INPUT_WHEEL: {
            // Several wheel events in a frame add up. The sum is made in 64 bits so it can't
            // overflow before the clamp: 32767 plus 1 gives 32768 and is stored as 32767.
            int64_t sum = int64_t(gInput.wheel) + event.wheel;
            gInput.wheel = static_cast<int32_t>(std::clamp<int64_t>(sum, -32768, 32767));
            break;
        }
        case KIV_INPUT_KEY:
            if (event.ex) {
                gInput.exPush |= event.bit;
            } else {
                gInput.push |= event.bit;
                gInput.pull |= event.bit;
            }
            break;
        case KIV_INPUT_HOLD:
            if (event.ex) {
                gInput.exPush |= event.bit;
                gInput.exOn |= event.bit;
            } else {
                // Push is set even when the key is already held, so a second hold event reports a
                // fresh press.
                gInput.push |= event.bit;
                gInput.on |= event.bit;
            }
            break;
        case KIV_INPUT_RELEASE:
            if (event.ex) {
                gInput.exOn &= ~event.bit;
            } else {
                // The pull is reported whether or not the key was held; clearing on does nothing
                // in that case.
                gInput.pull |= event.bit;
                gInput.on &= ~event.bit;
            }
            break;
    }
}

}  // namespace kiv

const KivKeyName* KivKeyNames(size_t* count) {
    if (count) *count = sizeof kKeyNames / sizeof kKeyNames[0];
    return kKeyNames;
}

// The match is exact and case-sensitive: "esc" is found, "Esc" gives null. The result points into
// the static table, so it stays valid and must not be freed.
const KivKeyName* KivKeyFind(const char* name) {
    if (!name) return nullptr;
    for (const KivKeyName& key : kKeyNames)
        if (std::strcmp(key.name, name) == 0) return &key;
    return nullptr;
}

uint32_t KivInputGetKeyPush(void) { return gInput.push & ~gInput.cancelMask; }
uint32_t KivInputGetKeyPull(void) { return gInput.pull & ~gInput.cancelMask; }
uint32_t KivInputGetKeyOn(void) { return gInput.on & ~gInput.cancelMask; }
uint32_t KivInputGetKeyOnEx(void) { return gInput.on & ~gInput.cancelMask; }
uint32_t KivInputGetKeyEx(void) {
    // A press in this frame and a key still held are merged, so the caller can't tell them apart
    // here.
    uint32_t ex = gInput.exPush | gInput.exOn;
    return kiv::WindowChangeEnabled() ? ex : ex & ~KIV_KEYEX_WINDOWMODE;
}
int32_t KivInputGetWheel(void) { return gInput.wheel; }
int32_t KivInputGetMouseX(void) { return gInput.mouseX; }
int32_t KivInputGetMouseY(void) { return gInput.mouseY; }

// Drops what has arrived so far in this frame; held keys and the pointer stay.
void KivInputClear(void) { kiv::InputBeginFrame(); }

// The headless device has no key repeat, so there is nothing to clear.
void KivInputKeyRepeatClear(void) {}

// The new mask replaces the earlier one instead of adding to it, so a mask of 0 lets every key
// through again.
void KivInputKeyCancel(uint32_t mask, uint32_t value) {
    gInput.cancelMask = mask;
    gInput.cancelValue = value;
}

void KivCursorSetPos(int32_t x, int32_t y) {
    // The state is changed here as well as in the device, so a read later in the same frame
    // already sees the new position.
    gInput.mouseX = x;
    gInput.mouseY = y;
    kiv::CurrentDevice().WarpPointer(x, y);
}

// ---------------------------------------------------------------------------------------------
// Input scripts

namespace {

// Carriage return counts as blank, so scripts with CRLF line ends parse the same.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) i++;
        size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) i++;
        // Trailing blanks leave start at the end of the line; the test keeps them from adding an
        // empty field.
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Takes the whole text as a decimal number or fails: "12x" stops at the x and is refused, "+5" is
// accepted. The first character is checked because strtoll would skip leading white space that
// SplitFields doesn't split on, such as a form feed.
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t* value) {
    if (text.empty()) return false;
    // strtoll reports overflow only through errno and never clears it, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' ||
        !(text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    if (v < low || v > high) return false;
    *value = v;
    return true;
}

// Parses one line without its comment; returns an empty message on success.
std::string ParseLine(const std::vector<std::string>& fields, KivInputEvent* event) {
    // Needs at least one field; the caller skips empty lines. "12 click 320 240" gives frame 12,
    // verb "click" and args 2.
    int64_t frame = 0;
    if (!ParseInteger(fields[0], 0, 0xFFFFFFFFll, &frame))
        return "bad frame number '" + fields[0] + "'";
    // Must come before fields[1] is read, and keeps the subtraction for args from wrapping below
    // zero.
    if (fields.size() < 2) return "missing event after the frame number";
    *event = KivInputEvent{};
    event->frame = static_cast<uint32_t>(frame);
    const std::string& verb = fields[1];
    size_t args = fields.size() - 2;
    if (verb == "click" || verb == "move") {
        event->type = verb == "click" ? KIV_INPUT_CLICK : KIV_INPUT_MOVE;
        if (args != 2) return "'" + verb + "' takes X and Y";
        int64_t x, y;
        if (!ParseInteger(fields[2], INT32_MIN, INT32_MAX, &x))
            return "bad number '" + fields[2] + "'";
        if (!ParseInteger(fields[3], INT32_MIN, INT32_MAX, &y))
            return "bad number '" + fields[3] + "'";
        event->x = static_cast<int32_t>(x);
        event->y = static_cast<int32_t>(y);
        return std::string();
    }
    if (verb == "wheel") {
        event->type = KIV_INPUT_WHEEL;
        if (args != 1) return "'wheel' takes one number";
        int64_t n;
        if (!ParseInteger(fields[2], -32768, 32767, &n)) return "bad number '" + fields[2] + "'";
        event->wheel = static_cast<int32_t>(n);
        return std::string();
    }
    if (verb == "key" || verb == "hold" || verb == "release") {
        event->type = verb == "key"    ? KIV_INPUT_KEY
                      : verb == "hold" ? KIV_INPUT_HOLD
                                       : KIV_INPUT_RELEASE;
        if (args != 1) return "'" + verb + "' takes one key name";
        const KivKeyName* key = KivKeyFind(fields[2].c_str());
        if (!key) return "unknown key '" + fields[2] + "'";
        event->bit = key->bit;
        event->ex = key->ex;
        return std::string();
    }
    return "unknown event '" + verb + "'";
}

}  // namespace

bool KivInputScriptParse(const std::string& text, const std::string& fileName,
                         std::vector<KivInputEvent>* events, std::string* error) {
    std::vector<KivInputEvent> parsed;
    size_t lineNumber = 0;
    size_t pos = 0;
    // With <= an empty text still makes one pass, and a text ending in a newline gets one more
    // empty line; both are skipped below. After the last line pos is size + 1, which ends the
    // loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so messages give the line an editor
        // shows.
        lineNumber++;
        size_t hash = line.find('#');
        // A hash cuts the line wherever it stands, even inside a word: "5 key esc#x" reads as "5
        // key esc".
        if (hash != std::string::npos) line.erase(hash);
        std::vector<std::string> fields = SplitFields(line);
        if (fields.empty()) continue;
        KivInputEvent event;
        std::string message = ParseLine(fields, &event);
        if (!message.empty()) {
            if (error) *error = fileName + ":" + std::to_string(lineNumber) + ": " + message;
            // The first bad line ends the parse, and the caller's events are left untouched
            // because results go to a local vector until the end.
            return false;
        }
        parsed.push_back(event);
    }
    // Events may come in any order; those of one frame keep the order of the script.
    std::stable_sort(
        parsed.begin(), parsed.end(),
        [](const KivInputEvent& a, const KivInputEvent& b) { return a.frame < b.frame; });
    // Replaces the caller's list instead of appending; a null pointer makes this a pure syntax
    // check.
    if (events) *events = std::move(parsed);
    if (error) error->clear();
    return true;
}
