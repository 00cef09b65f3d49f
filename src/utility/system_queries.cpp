/*
 * Answers script commands that ask about or change the surroundings of the game: network, touch,
 * 3D core, memory, disk, system version, clock and a few flags. A command pops its arguments in a
 * fixed order, asks the host or KIV layer and leaves at most one result for the script. Gestures
 * also run the other way: the script stores a label per gesture id, KIV calls back with a record,
 * and the callback makes the script run that label, where it can query the saved record. Debug
 * output formats script values into a text of limited length.
 */
#include "utility/system_queries.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_system_commands.h"
#include "core/adv_tables.h"
#include "core/script_machine.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "utility/string_commands.h"

uint8_t AdvUserFlag;

namespace {

// The cast brings negative arguments back: a popped 0xFFFFFFFF reads as -1 in the index and range
// tests below.
int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// Lets a command store its result and end in one expression; the 1 is the return value the
// commands here share.
int Result(ScriptMachine* m, int32_t value) {
    AdvScriptSetResult(m, value);
    return 1;
}

// A 64-bit byte count as MB: the low word is the result, the high word goes into TempMemory
// word `index` unless the index is -1.
int Megabytes(ScriptMachine* m, uint64_t bytes, int32_t index, bool convert) {
    // 6,442,450,944 bytes become 6144 with a high word of 0; a converted count has a nonzero high
    // word only from 2^52 bytes on. With `convert` false the number passes unshifted, as the
    // memory load needs, since a shift by 20 would turn a percentage into 0.
    uint64_t value = convert ? bytes >> 20 : bytes;
    if (index != -1) AdvLocalsStore(m, index, int32_t(uint32_t(value >> 32)));
    return Result(m, int32_t(uint32_t(value)));
}

// ----- the gesture record ---------------------------------------------------------------------

uint32_t RecordU32(const uint8_t* r, size_t at) {
    // Builds the word from its bytes, low byte first, so `at` needs no alignment and the
    // processor's byte order does not matter.
    return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 |
           uint32_t(r[at + 3]) << 24;
}
// The signed type matters: a point left of or above the main monitor has negative coordinates, and
// the bytes F6 FF must read as -10, not 65526.
int16_t RecordI16(const uint8_t* r, size_t at) { return int16_t(r[at] | r[at + 1] << 8); }

// Byte offsets into the raw record. X and Y are read as 16 bits and the rest as 32, so a record
// needs at least 36 bytes.
enum : size_t {
    GESTURE_ID = 8,
    GESTURE_X = 16,
    GESTURE_Y = 18,
    GESTURE_INSTANCE = 20,
    GESTURE_SEQUENCE = 24,
    GESTURE_ARGUMENT = 32,
};
enum : uint32_t {
    GESTURE_ZOOM = 3,
    GESTURE_PAN = 4,
    GESTURE_TWO_FINGER_TAP = 6,
    GESTURE_PRESS_AND_TAP = 7
};

// Guards the index id - 3 into the five labels: 3 maps to entry 0 and 7 to entry 4. The comparison
// is signed, so an id with its top bit set fails as a negative number.
bool GestureIdKnown(int32_t id) {
    return id >= int32_t(ADV_GESTURE_FIRST) && id <= int32_t(ADV_GESTURE_LAST);
}

// ----- debug output ---------------------------------------------------------------------------

struct DebugOut {
    std::string text;
    // Stays set after the first piece that does not fit, so a later, shorter piece cannot slip in
    // behind the gap.
    bool over = false;
    // Appends a piece whole, or stops the formatting when it would pass the limit.
    bool Put(const char* piece, size_t n) {
        if (over) return false;
        // With 2,040 characters held, a piece of 7 still fits and a piece of 8 is refused whole;
        // what was gathered before it stays.
        if (text.size() + n > ADV_DEBUG_OUTPUT_CHARS) {
            KivDebugPrintf(0, 0, "Error AdvDebugOutputCore szOut over size");
            over = true;
            return false;
        }
        text.append(piece, n);
        return true;
    }
    bool Put(const std::string& piece) { return Put(piece.data(), piece.size()); }
};

}  // namespace

int AdvDebugOutputCore(ScriptMachine* m, int level) {
    uint32_t format = AdvScriptPopArg(m);
    uint32_t values[7];
    // All eight arguments are popped before the debug switch is tested, so the script's arguments
    // are used up in the same way whether output is on or off.
    for (uint32_t& v : values) v = AdvScriptPopArg(m);
    if (!KivDebugIs()) return 1;
    std::vector<char> buffer(ADV_TEXT_BUFFER_BYTES);
    AdvScriptGetString(buffer.data(), m, format, uint32_t(buffer.size()));
    const char* p = buffer.data() + 4;
    size_t next = 0;
    // A directive past the seventh value gets 0.
    auto take = [&]() { return next < 7 ? values[next++] : 0u; };
    DebugOut out;
    while (!out.over) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            out.Put(p, std::strlen(p));
            break;
        }
        // The plain text before a directive goes first; if it does not fit, the directive takes no
        // value.
        if (!out.Put(p, size_t(percent - p))) break;
        const char c = percent[1];
        char piece[32];
        if (c == 'd' || c == 'D') {
            std::snprintf(piece, sizeof piece, "%d", int32_t(take()));
            out.Put(piece, std::strlen(piece));
        } else if (c == 'x' || c == 'X') {
            std::snprintf(piece, sizeof piece, "%08X", take());
            out.Put(piece, std::strlen(piece));
        } else if (c == 'f' || c == 'F') {
            char name[ADV_STRING_SLOT_BYTES];
            AdvScriptGetFileName(name, sizeof name, m, take(), 0);
            out.Put(name, std::strlen(name));
        } else if (c == 't' || c == 'T') {
            std::vector<char> text(ADV_TEXT_BUFFER_BYTES);
            AdvScriptGetString(text.data(), m, take(), uint32_t(text.size()));
            out.Put(text.data() + 4, std::strlen(text.data() + 4));
        } else if (c >= '0' && c <= '9') {
            // %5d prints 42 as three blanks and 42. A leading zero is only another digit, so %05d
            // pads with blanks too. At most 13 digits are accepted, which keeps the width sum far
            // from 64-bit overflow. Digits without a following 'd' fall through to the
            // two-character step, so %5x prints just the x.
            size_t digits = std::strspn(percent + 1, "0123456789");
            if (percent[1 + digits] == 'd' && digits + 2 <= 15) {
                uint64_t width = 0;
                for (size_t i = 1; i <= digits; ++i)
                    width = width * 10 + uint64_t(percent[i] - '0');
                std::snprintf(piece, sizeof piece, "%d", int32_t(take()));
                size_t length = std::strlen(piece);
                // A width past the output's size stops the formatting as any piece that long.
                uint64_t shown =
                    width < ADV_DEBUG_OUTPUT_CHARS + 1 ? width : ADV_DEBUG_OUTPUT_CHARS + 1;
                // A number longer than its width is never cut; it only gets no blanks.
                std::string field(shown > length ? size_t(shown) - length : 0, ' ');
                out.Put(field + piece);
                // Steps over the '%', the digits and the 'd'. The common step of two would leave
                // the 'd' to be printed as text.
                p = percent + 2 + digits;
                continue;
            }
        }
        // A '%' that ends the format ends it; any other directive takes its two characters.
        if (c == 0) break;
        p = percent + 2;
    }
    // The text goes through "%s" because the file names and texts in it may hold a '%' themselves.
    // After an overflow the part that fitted is still printed.
    KivDebugPrintf(level, 0, "%s", out.text.c_str());
    return 1;
}

void AdvGestureCallback(const uint8_t* record) {
    ScriptMachine* m = AdvGetMachine();
    if (!m || !record) return;
    // Copied before the id is looked at, so get_gesture_info sees the latest gesture even when it
    // has no label. The caller must supply all KIV_GESTURE_RECORD_BYTES bytes.
    std::memcpy(m->gesture.record, record, KIV_GESTURE_RECORD_BYTES);
    int32_t id = int32_t(RecordU32(record, GESTURE_ID));
    if (!GestureIdKnown(id)) return;
    uint32_t label = m->gesture.dwLabel[id - ADV_GESTURE_FIRST];
    if (label == 0) return;
    // A label of 0x40 means the code at dwCodeBase + 0x40. As 0 stands for no label, a gesture
    // cannot call the very start of the code.
    uint32_t target = m->runner.dwCodeBase + label;
    if (!AdvScriptPcValid(m, target)) {
        KivDebugPrintf(0, 0, "gesture label out of the code 0x%08X", label);
        return;
    }
    // The old dwPc must be pushed before it is replaced, or the gesture code would have no place
    // to return to. When the push fails, dwPc is untouched and the script goes on as if no gesture
    // had come.
    if (!AdvDataEntryPush(m, ADV_LIST_RETURN, m->runner.dwPc, ADV_RET_GOSUB)) return;
    m->runner.dwPc = target;
}

// ---------------------------------------------------------------------------------------------
// Network and touch

int AdvCmdIsNetwork(ScriptMachine* m) {
    // This 0 remains when the network is down and when the flags equal neither constant; the word
    // is compared whole, not bit by bit.
    AdvScriptSetResult(m, 0);
    uint32_t flags = 0;
    if (!HostNetworkAlive(&flags)) {
        KivDebugPrintf(10, 0, "is_network Network is not alive.");
    } else if (flags == HOST_NETWORK_LAN) {
        KivDebugPrintf(10, 0, "is_network NETWORK_ALIVE_LAN");
        AdvScriptSetResult(m, 1);
    } else if (flags == HOST_NETWORK_WAN) {
        KivDebugPrintf(10, 0, "is_network NETWORK_ALIVE_WAN");
        AdvScriptSetResult(m, 2);
    } else {
        KivDebugPrintf(10, 0, "is_network Function succeeded, but dwFlags is unknown value.");
    }
    return 1;
}

int AdvCmdIsTouch(ScriptMachine* m) {
    AdvScriptSetResult(m, 0);
    int32_t digitizer = HostDigitizerMetric();
    // A metric of 0 means no digitizer, and one without bit 0x80 a digitizer that is not ready.
    // Both leave the result 0, and only a ready one gets as far as asking KIV.
    if (digitizer == 0) {
        KivDebugPrintf(10, 0, "is_touch Touch is not alive.");
    } else if (!(digitizer & 0x80)) {
        KivDebugPrintf(10, 0, "is_touch Touch is not ready.");
    } else {
        AdvScriptSetResult(m, KivIsTouch());
    }
    return 1;
}

int AdvCmdTouchEnable(ScriptMachine* m) {
    // Any nonzero argument counts as on and reaches KIV as exactly 1.
    KivTouchEnable(AdvScriptPopArg(m) ? 1 : 0);
    return 1;
}

int AdvCmdSetTouchMode(ScriptMachine* m) {
    KivTouchMode(AdvScriptPopArg(m) ? 1 : 0);
    return 1;
}

int AdvCmdIsTouchMode(ScriptMachine* m) { return Result(m, int32_t(KivIsTouchMode())); }

// ---------------------------------------------------------------------------------------------
// Debug output

int AdvCmdDebugOutputError(ScriptMachine* m) { return AdvDebugOutputCore(m, 0); }
int AdvCmdDebugOutputTrace(ScriptMachine* m) { return AdvDebugOutputCore(m, 10); }

// ---------------------------------------------------------------------------------------------
// The 3D core

int AdvCmdGetCoreValue(ScriptMachine* m) {
    // Kiv3DIs comes first because the core pointer is dereferenced right after it; with no 3D core
    // the script gets 0.
    return Result(m, Kiv3DIs() ? int32_t(KivGetCore()->dwValue) : 0);
}

int AdvCmdGetCoreValue2(ScriptMachine* m) {
    return Result(m, Kiv3DIs() ? int32_t(KivGetCore()->dwValue2) : 0);
}

int AdvCmdIsCoreFeature(ScriptMachine* m) {
    // Bit value 2 is reported as 1, so the script can compare with 1.
    return Result(m, Kiv3DIs() && (KivGetCore()->dwFeatures & 2) ? 1 : 0);
}

int AdvCmdIs3d(ScriptMachine* m) { return Result(m, Kiv3DIs()); }

int AdvCmdGetVideoMemory(ScriptMachine* m) {
    // Bytes to MB: 268,435,456 gives 256.
    return Result(m, Kiv3DIs() ? int32_t(uint32_t(KivCoreTextureMemory() >> 20)) : 0);
}

int AdvCmdGetCoreDeviceInfo(ScriptMachine* m) {
    int32_t field = PopI(m);
    uint32_t adapter = AdvScriptPopArg(m);
    int32_t value = 0;
    if (Kiv3DIs()) {
        if (field == 0) {
            value = int32_t(KivCoreAdapterCount());
        } else if (field >= 1 && field <= 3) {
            // Zeros are the answer if the mode call fills nothing in. Fields 1 to 3 return words 0
            // to 2; the fourth word is not passed on.
            uint32_t mode[4] = {0, 0, 0, 0};
            KivCoreDisplayMode(adapter, mode);
            value = int32_t(mode[field - 1]);
        }
    }
    return Result(m, value);
}

// ---------------------------------------------------------------------------------------------
// Memory, disk and version

int AdvCmdGetMemoryStatus(ScriptMachine* m) {
    int32_t field = PopI(m);
    int32_t index = PopI(m);
    HostMemoryStatus s;
    HostGlobalMemoryStatus(&s);
    const uint64_t fields[] = {s.dwMemoryLoad,     s.ullTotalPhys,           s.ullAvailPhys,
                               s.ullTotalPageFile, s.ullAvailPageFile,       s.ullTotalVirtual,
                               s.ullAvailVirtual,  s.ullAvailExtendedVirtual};
    // Field 0 is a percentage and the others are byte counts, hence the `field != 0` below: 8 GB
    // in field 1 gives 8192. An unknown field gives 0, and its high word 0 is still stored at
    // `index`.
    uint64_t value = field >= 0 && field < 8 ? fields[field] : 0;
    return Megabytes(m, value, index, field != 0);
}

int AdvCmdGetDiskFree(ScriptMachine* m) {
    int32_t field = PopI(m);
    int32_t index = PopI(m);
    uint64_t fields[3] = {0, 0, 0};
    // Asked for SaveDir, so the figures belong to the volume that holds it. An unknown field gives
    // 0.
    HostDiskFreeSpace(SaveDir, &fields[0], &fields[1], &fields[2]);
    return Megabytes(m, field >= 0 && field < 3 ? fields[field] : 0, index, true);
}

int AdvCmdGetOsVersion(ScriptMachine* m) {
    int32_t field = PopI(m);
    HostOsVersion v;
    HostGetOsVersion(&v);
    // Field 8 is GetProductInfo's product type, which this system lacks: 0.
    const uint32_t fields[] = {v.dwMajorVersion, v.dwMinorVersion,    v.dwBuildNumber,
                               v.dwPlatformId,   v.wServicePackMajor, v.wServicePackMinor,
                               v.wSuiteMask,     v.wProductType,      0};
    return Result(m, field >= 0 && field < 9 ? int32_t(fields[field]) : 0);
}

// ---------------------------------------------------------------------------------------------
// Gestures

int AdvCmdGestureCallSet(ScriptMachine* m) {
    int32_t id = PopI(m);
    uint32_t label = AdvScriptPopArg(m);
    if (!GestureIdKnown(id)) {
        KivDebugPrintf(0, 0, "gesture_call_set : 未定義コード[%d]", id);
        return Result(m, 0);
    }
    // The label is stored untested; the callback checks its address when a gesture arrives.
    // Storing 0 has the same effect as gesture_call_reset.
    m->gesture.dwLabel[id - ADV_GESTURE_FIRST] = label;
    KivSetGesture(AdvGestureCallback);
    return Result(m, 1);
}

int AdvCmdGestureCallReset(ScriptMachine* m) {
    int32_t id = PopI(m);
    if (!GestureIdKnown(id)) {
        KivDebugPrintf(0, 0, "gesture_call_reset : 未定義コード[%d]", id);
        return Result(m, 0);
    }
    // Only the label goes. The callback stays registered and keeps saving records of this gesture.
    m->gesture.dwLabel[id - ADV_GESTURE_FIRST] = 0;
    return Result(m, 1);
}

int AdvCmdGetGestureInfo(ScriptMachine* m) {
    int32_t field = PopI(m);
    const uint8_t* r = m->gesture.record;
    uint32_t id = RecordU32(r, GESTURE_ID);
    int32_t x = RecordI16(r, GESTURE_X), y = RecordI16(r, GESTURE_Y);
    // Zeroed, so coordinates stay unshifted if the lookup fills nothing in.
    HostMonitor monitor = {};
    HostMonitorFromPoint(x, y, &monitor);
    uint32_t argument = RecordU32(r, GESTURE_ARGUMENT);
    int32_t value = 0;
    switch (field) {
        case 0:
            value = int32_t(argument);
            if (id == GESTURE_ZOOM || id == GESTURE_PAN || id == GESTURE_TWO_FINGER_TAP)
                value -= monitor.left;
            break;
        case 1:
            // Press and tap packs two signed 16-bit numbers into the argument, x low and y high.
            // With 0x00640C80 on a monitor whose left is 1920 and top 0, field 1 gives 3200 - 1920
            // = 1280 and field 2 gives 100. Other gestures return the recorded point as it is.
            value = id == GESTURE_PRESS_AND_TAP ? int16_t(argument) - monitor.left : x;
            break;
        case 2:
            value = id == GESTURE_PRESS_AND_TAP ? int16_t(argument >> 16) - monitor.top : y;
            break;
        case 3:
            value = int32_t(RecordU32(r, GESTURE_SEQUENCE));
            break;
        case 4:
            value = int32_t(RecordU32(r, GESTURE_INSTANCE));
            break;
        default:
            break;
    }
    return Result(m, value);
}

// ---------------------------------------------------------------------------------------------
// One-word settings and states

int AdvCmdSetPow(ScriptMachine* m) {
    // Only the low byte gets through: 256 arrives as 0.
    KivSetPow(uint8_t(AdvScriptPopArg(m)));
    return 1;
}

int AdvCmdGetSceneSkip(ScriptMachine* m) { return Result(m, int32_t(m->bSceneSkip)); }

int AdvCmdIsThumbnailMosaic(ScriptMachine* m) {
    // Either flag is enough: the one in the save state or the setting for all thumbnails.
    return Result(m, int32_t(m->save.bMosaic | AdvTaskOf(m)->settings.bAllMosaicThumbnail));
}

int AdvCmdSetSpareWord(ScriptMachine* m) {
    m->dwSpareWord = AdvScriptPopArg(m);
    return 1;
}

int AdvCmdGetUserFlag(ScriptMachine* m) { return Result(m, AdvUserFlag); }

int AdvCmdSetUserFlag(ScriptMachine* m) {
    AdvUserFlag = AdvScriptPopArg(m) ? 1 : 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Clocks and memory

int AdvCmdGetTimeMs(ScriptMachine* m) { return Result(m, int32_t(KivtimeGetTime())); }

int AdvCmdSleep(ScriptMachine* m) {
    // A negative time (-1 is "for ever") would stop the game for good: it does not wait.
    int32_t ms = PopI(m);
    if (ms > 0) KivDelay(uint32_t(ms));
    return 1;
}

int AdvCmdGetAllocCount(ScriptMachine* m) { return Result(m, KivGetAllocCount()); }

// ---------------------------------------------------------------------------------------------
// The click recorder

int AdvCmdBeginSkip(ScriptMachine* m) {
    m->bBeginSkipEnable = 1;
    // Cleared at the start so that bits from an earlier span are not reported in this one.
    m->dwBeginSkipBits = 0;
    KivDebugPrintf(10, 0, "begin_skip");
    return 1;
}

int AdvCmdEndSkip(ScriptMachine* m) {
    m->bBeginSkipEnable = 0;
    m->dwBeginSkipBits = 0;
    KivDebugPrintf(10, 0, "end_skip");
    return 1;
}

int AdvCmdGetBeginSkipKeystate(ScriptMachine* m) {
    // The bits are read but not cleared, so asking twice loses nothing. Outside a begin_skip and
    // end_skip span the answer is 0.
    int32_t state = m->bBeginSkipEnable ? int32_t(m->dwBeginSkipBits) : 0;
    KivDebugPrintf(10, 0, "get_begin_skip_keystate %d", state);
    return Result(m, state);
}
