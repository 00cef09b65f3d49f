// Operand readers and the slot writer that the string commands share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/script_machine.h"
#include "utility/string_commands.h"

namespace advstr {

constexpr size_t kSlotText = ADV_STRING_SLOT_BYTES - 1;  // 2,046: the last byte stays 0

// A plain text operand: the 4,096-byte buffer of AdvScriptGetString, the text after its prefix.
struct PlainText {
    char buffer[ADV_TEXT_BUFFER_BYTES];
    const char* text() const { return buffer + 4; }
};
const char* ReadText(ScriptMachine* machine, uint32_t ref, PlainText* out);

// A file-name operand, not marked seen: a "File.dat" name, or a slot's whole text upper-cased
// unless it begins with "http". Empty when the record or slot is bad (logged).
struct NameText {
    char text[ADV_STRING_SLOT_BYTES];
};
const char* ReadName(ScriptMachine* machine, uint32_t ref, NameText* out);

// The destination's slot, or null for a value that names none.
char* DestinationSlot(ScriptMachine* machine, uint32_t ref);
// "<command> : string型以外の型を指定しました。" at target 0.
void WrongType(const char* command);

// Writes `count` bytes from `text` over the slot from `offset` in the manner of a bounded string
// copy: past the end of `text` the bytes are zero; no terminator of its own. A write that would
// pass byte 2,046 takes the text only up to the last whole character that fits and ends it there.
void SlotPut(char* slot, size_t offset, const char* text, size_t count);

// Bytes the character at text[i] takes: two for a byte >= 0x80 with a byte after it.
inline size_t HighBitStep(const char* text, size_t i) {
    return static_cast<unsigned char>(text[i]) >= 0x80 && text[i + 1] != 0 ? 2 : 1;
}

}  // namespace advstr
