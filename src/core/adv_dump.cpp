/*
 * Turns the script machine's state into one JSON object, built by appending to a single string.
 * AdvDumpJson walks the machine in a fixed order: Key opens each top-level member, and Number,
 * Array or String writes its value. Stack depths taken from the machine are clamped before they
 * bound a loop, so a damaged depth cannot lead past an array. The machine is only read, and must
 * not be null.
 */
#include "core/adv_dump.h"

#include <cstdio>
#include <cstring>

#include "core/script_machine.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"

namespace {

// A length above 1 means that something already follows the opening brace, so the first key gets
// no comma. This works for top-level keys only; nested objects write their names by hand.
void Key(std::string& out, const char* name) {
    if (out.size() > 1) out += ",\n";
    out += '"';
    out += name;
    out += "\": ";
}

void Number(std::string& out, int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters and a final zero, so 24 bytes
    // are enough.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    out += text;
}

template <typename T>
void Array(std::string& out, const T* values, int64_t count) {
    out += '[';
    for (int64_t i = 0; i < count; ++i) {
        if (i) out += ',';
        // Widening to 64 bits keeps the sign of T: a uint32_t 0xFFFFFFFF prints as 4294967295, an
        // int32_t -1 as -1.
        Number(out, values[i]);
    }
    out += ']';
}

void String(std::string& out, const std::string& utf8) {
    out += '"';
    // The bytes must be unsigned: as a negative char, a UTF-8 byte such as 0xE3 would pass the
    // test for control characters below and be escaped.
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

int64_t Clamp(int64_t v, int64_t high) { return v < 0 ? 0 : v > high ? high : v; }

}  // namespace

std::string AdvDumpJson(const ScriptMachine* m) {
    std::string out = "{";
    Key(out, "pc");
    Number(out, m->runner.dwPc);
    Key(out, "var");
    Array(out, m->nVar, ADV_VARIABLES);
    Key(out, "user");
    Array(out, m->nUserMemory, ADV_USER_MEMORY_WORDS);
    Key(out, "system");
    Array(out, m->nSystemMemory, ADV_SYSTEM_MEMORY_WORDS);
    Key(out, "temp");
    Array(out, m->nTempMemory, ADV_TEMP_MEMORY_WORDS);
    Key(out, "args");
    out += '[';
    for (int64_t i = 0; i < Clamp(m->nArgDepth, ADV_ARG_SLOTS); ++i) {
        if (i) out += ',';
        // Arguments are stored as unsigned words but shown signed, so 0xFFFFFFFF prints as -1.
        Number(out, int32_t(m->dwArg[i]));
    }
    out += ']';
    Key(out, "frame_base");
    Number(out, m->nFrameBase);
    Key(out, "frame_top");
    Number(out, m->nFrameTop);
    Key(out, "frame");
    Array(out, m->nFrame, Clamp(m->nFrameTop, ADV_FRAME_STACK_WORDS));
    Key(out, "slots");
    out += '[';
    for (uint32_t i = 0; i < ADV_STRING_SLOTS; ++i) {
        if (i) out += ',';
        const char* slot = m->szSlot[i];
        // JSON text must be Unicode, hence the conversion from Shift-JIS. strnlen stops at the
        // slot's size when a full slot has no final zero.
        String(out, HostSjisToUtf8(slot, strnlen(slot, ADV_STRING_SLOT_BYTES)));
    }
    out += ']';
    Key(out, "points");
    Array(out, m->runner.dwScriptPoint, Clamp(m->runner.dwScriptPointDepth, ADV_SCRIPT_POINTS));
    Key(out, "returns");
    out += '[';
    uint32_t count = KivListGetDataCount(m->hEngineList, ADV_LIST_RETURN);
    for (uint32_t i = 0; i < count; ++i) {
        const DataEntry* e =
            static_cast<const DataEntry*>(KivListGetData(m->hEngineList, ADV_LIST_RETURN, i));
        if (!e) continue;
        if (i) out += ',';
        out += "{\"pc\": ";
        Number(out, e->dwPc);
        out += ", \"type\": ";
        Number(out, e->dwType);
        out += '}';
    }
    out += ']';
    const ThreadRecord& t = m->thread;
    // The fields go out as a bare array, so their order is the format: a reader finds the label at
    // index 4.
    const uint32_t thread[] = {t.bActive, t.bEnabled, t.dwStarted, t.dwStartOffset, t.dwLabel};
    Key(out, "thread");
    Array(out, thread, 5);
    const MessageBlock& b = m->message;
    // A flat layout: pending flag, handler offset, then a posted flag and parameter for each slot.
    // Slot i lands at 2 + 2i and 3 + 2i, so slot 1 is at 4 and 5.
    uint32_t message[2 + 2 * ADV_MESSAGE_SLOTS] = {b.bPending, b.dwHandlerOffset};
    for (uint32_t i = 0; i < ADV_MESSAGE_SLOTS; ++i) {
        message[2 + 2 * i] = b.slot[i].bPosted;
        message[3 + 2 * i] = b.slot[i].dwParam;
    }
    Key(out, "message");
    Array(out, message, 2 + 2 * ADV_MESSAGE_SLOTS);
    const SaveBuffer& sb = m->save;
    Key(out, "save");
    out += "{\"valid\": ";
    Number(out, sb.bValid);
    out += ", \"pc\": ";
    Number(out, sb.dwSnapshotPc);
    out += ", \"lock\": ";
    Number(out, sb.bLock);
    out += ", \"text\": ";
    String(out, HostSjisToUtf8(sb.szSaveText, strnlen(sb.szSaveText, sizeof sb.szSaveText)));
    out += '}';
    Key(out, "frames");
    Number(out, KivGetFrameCount());
    out += "\n}\n";
    return out;
}
