// Two passes over the source. The first parses every line into code-word templates, defines the
// labels at their offsets and collects the memory words, text literals and file names; the
// second, with all of them known, resolves every template into its word. Every statement's
// size is fixed in the first pass: values that only the second pass knows (label numbers, file
// indices, text offsets, memory indices) are small and so always encodable as immediates.
#include "assembler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <iterator>
#include <string_view>

#include "core/adv_bytes.h"
#include "core/adv_command_signature.h"
#include "core/adv_scramble.h"
#include "cp932.h"

namespace advasm {

namespace {

// The script starts with a 4-byte tag, the stamp and the entry offset, 12 bytes in all. Label
// offsets count from the first code word after them; the entry offset is the one place where this
// base is added.
constexpr uint32_t kCodeBase = 12;
// Tag, layout version, body size and count, 4 bytes each. Text offsets count from the start of the
// table, so the first literal lies at 16.
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kFileRecordSize = 32;
constexpr uint32_t kVariables = 255;
constexpr uint32_t kMaxOffset = 4095;  // bits 16..27 of an operand word
// The top four bits are 0, so this word can stand directly in an operand, unlike a slot reference,
// whose top digit is 1.
constexpr uint32_t kEmptyString = 0x0FFFFFFF;
constexpr uint32_t kSlotBit = 0x10000000;

// Core instruction codes (group 1).
enum : uint32_t {
    kMov = 0x010001,
    kShl = 0x01001B,
    kOr = 0x010007,
    kJmp = 0x010009,
    kJz = 0x01000A,
    kGosub = 0x01000B,
    kLnot = 0x010014,
    kEnd = 0x010015,
    kNop = 0x010016,
    kCall = 0x010017,
    kRet = 0x010018,
    kReset = 0x010019,
    kNeg = 0x01001D,
    kPop = 0x01001E,
    kPush = 0x01001F,
    kEnter = 0x010020,
    kLeave = 0x010021,
};

struct BinaryOp {
    const char* name;
    uint32_t code;
};

constexpr BinaryOp kBinaryOps[] = {
    {"mov", 0x010001},  {"add", 0x010002}, {"sub", 0x010003}, {"imul", 0x010004},
    {"idiv", 0x010005}, {"and", 0x010006}, {"or", 0x010007},  {"xor", 0x010008},
    {"eq", 0x01000C},   {"ne", 0x01000D},  {"le", 0x01000E},  {"ge", 0x01000F},
    {"lt", 0x010010},   {"gt", 0x010011},  {"lor", 0x010012}, {"land", 0x010013},
    {"mod", 0x01001A},  {"shl", 0x01001B}, {"sar", 0x01001C},
};

struct EngineCommand {
    const char* name;
    uint32_t code;
};

// Names are compared with the lower-cased source text, so an entry is found only if its name in
// the list is lower case.
constexpr EngineCommand kEngineCommands[] = {
#define ADV_COMMAND(group, index, name, handler) {#name, uint32_t(group) << 16 | uint32_t(index)},
#include "core/adv_command_list.h"
#undef ADV_COMMAND
};

// Line for line with kEngineCommands (the engine's build checks that the lists agree).
constexpr std::string_view kEngineSignatures[] = {
#define ADV_COMMAND_ARGS(name, signature) signature,
#include "core/adv_command_args.h"
#undef ADV_COMMAND_ARGS
};
// A command's position in one array is used as the index into the other, so both need the same
// length. The assertion compares lengths, not order.
static_assert(std::size(kEngineSignatures) == std::size(kEngineCommands));


// The top four bits of an operand word choose its class, and 1 to 9 are taken by the register and
// memory forms in ParseOperand. What remains for immediates is 0 to 0x0FFFFFFF and 0xA0000000
// upwards, so -1 (0xFFFFFFFF) fits while 0x10000000 does not.
bool IsEncodableImmediate(uint32_t word) {
    uint32_t top = word >> 28;
    return top == 0 || top >= 0xA;
}

std::string Hex(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", unsigned(value));
    return buffer;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for a negative char, and bytes above 0x7F are
    // negative where char is signed.
    for (char& c : out) c = char(std::tolower(uint8_t(c)));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Lexer

enum class Tok { kIdent, kNumber, kString, kDirective, kPunct, kEnd };

// For a number, text keeps the spelling in the source for messages. A string literal leaves text
// empty and fills bytes, which is why the error messages print a quote character for it.
struct Token {
    Tok kind = Tok::kEnd;
    std::string text;  // identifier, directive name (without '.'), punctuation
    int64_t number = 0;
    std::string bytes;  // a string literal, converted to CP932
    size_t begin = 0;   // column in the line
};

bool IsIdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits one line into tokens; a ';' outside a string literal ends the line.
bool Lex(std::string_view line, std::vector<Token>* tokens, std::string* error) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == ';') break;
        Token t;
        t.begin = i;
        if (IsIdentStart(c)) {
            while (i < line.size() && IsIdentChar(line[i])) ++i;
            t.kind = Tok::kIdent;
            t.text = std::string(line.substr(t.begin, i - t.begin));
        } else if (c == '.' && i + 1 < line.size() && IsIdentStart(line[i + 1])) {
            ++i;
            while (i < line.size() && IsIdentChar(line[i])) ++i;
            t.kind = Tok::kDirective;
            t.text = Lower(line.substr(t.begin + 1, i - t.begin - 1));
        } else if (std::isdigit(uint8_t(c)) ||
                   (c == '-' && i + 1 < line.size() && std::isdigit(uint8_t(line[i + 1])))) {
            bool negative = c == '-';
            size_t j = negative ? i + 1 : i;
            bool hex =
                line[j] == '0' && j + 1 < line.size() && (line[j + 1] == 'x' || line[j + 1] == 'X');
            i = j;
            while (i < line.size() && IsIdentChar(line[i])) ++i;
            std::string text(line.substr(t.begin, i - t.begin));
            std::string_view digits = line.substr(hex ? j + 2 : j, i - (hex ? j + 2 : j));
            uint64_t value = 0;
            bool overflow = false;
            bool good = !digits.empty();
            for (char d : digits) {
                int v = hex ? HexDigit(d) : std::isdigit(uint8_t(d)) ? d - '0' : -1;
                if (v < 0) good = false;
                value = value * (hex ? 16 : 10) + uint64_t(v < 0 ? 0 : v);
                // Once too large, the value is held at 0x100000000. The next digit multiplies it
                // by 16 at most, so 64 bits cannot overflow however long the number is, and the
                // flag stays set.
                if (value > 0xFFFFFFFFu) overflow = true, value = 0x100000000u;
            }
            if (!good) {
                *error = "bad number '" + text + "'";
                return false;
            }
            // The range covers signed and unsigned spellings of a word: -0x80000000 up to
            // 0xFFFFFFFF. Both -1 and 4294967295 end as 0xFFFFFFFF when ParseValue narrows them.
            if (overflow || (negative && value > 0x80000000u)) {
                *error = "number '" + text + "' does not fit in 32 bits";
                return false;
            }
            t.kind = Tok::kNumber;
            t.text = text;
            t.number = negative ? -int64_t(value) : int64_t(value);
        } else if (c == '"') {
            ++i;
            std::string utf8;  // the current run of source text
            std::string bytes;
            bool closed = false;
            // Converts the text gathered so far and appends it to bytes. Raw \x bytes must bypass
            // the conversion, so the text before one is flushed first; this keeps the order of the
            // source.
            auto flush = [&]() {
                std::string converted;
                if (!Utf8ToCp932(utf8, &converted, error)) return false;
                bytes += converted;
                utf8.clear();
                return true;
            };
            while (i < line.size()) {
                char d = line[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d != '\\') {
                    utf8 += d;
                    ++i;
                    continue;
                }
                // A backslash as the last character leaves the literal open, and the check after
                // the loop reports it as unterminated.
                if (i + 1 >= line.size()) break;
                char e = line[i + 1];
                i += 2;
                if (e == 'n') {
                    utf8 += '\n';
                } else if (e == 't') {
                    utf8 += '\t';
                } else if (e == '\\' || e == '"') {
                    utf8 += e;
                } else if (e == 'x' && i + 1 < line.size() && HexDigit(line[i]) >= 0 &&
                           HexDigit(line[i + 1]) >= 0) {
                    // A raw byte: it goes into the text as it is, not converted.
                    if (!flush()) return false;
                    bytes += char(HexDigit(line[i]) * 16 + HexDigit(line[i + 1]));
                    i += 2;
                } else {
                    *error = "bad escape '\\" + std::string(1, e) + "' in string literal";
                    return false;
                }
            }
            if (!closed) {
                *error = "unterminated string literal";
                return false;
            }
            if (!flush()) return false;
            // The text table ends a literal with a NUL and file records are padded with them, so a
            // NUL inside, as from \x00, would cut the string short.
            if (bytes.find('\0') != std::string::npos) {
                *error = "string literal holds a NUL byte";
                return false;
            }
            t.kind = Tok::kString;
            t.bytes = bytes;
        } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '>') {
            i += 2;
            t.kind = Tok::kPunct;
            t.text = "->";
        } else if (std::string_view(",:[]+()@").find(c) != std::string_view::npos) {
            ++i;
            t.kind = Tok::kPunct;
            t.text = std::string(1, c);
        } else {
            *error = "unexpected character '" + std::string(1, c) + "'";
            return false;
        }
        tokens->push_back(std::move(t));
    }
    // The closing token lets the parser look one token past an identifier without a bounds check,
    // as the tests on tokens_[pos_ + 1] do. It must be present even for an empty line.
    Token end;
    end.kind = Tok::kEnd;
    end.begin = line.size();
    tokens->push_back(end);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Values and code-word templates

struct Value {
    enum Kind { kNumber, kLabel, kName, kFile, kText, kSlot, kEmpty } kind = kNumber;
    uint32_t number = 0;      // kNumber: the value; kSlot: the slot; kText: the literal's index
    std::string name;         // kLabel, kName: the symbol; kFile: the upper-cased CP932 name
    bool jumpTarget = false;  // kName: a label name stands for its number
    std::string source;       // as written, for messages

    // The value when the first pass already knows it.
    bool Known(uint32_t* out) const {
        switch (kind) {
            case kNumber:
                *out = number;
                return true;
            case kSlot:
                *out = kSlotBit | number;
                return true;
            case kEmpty:
                *out = kEmptyString;
                return true;
            default:
                return false;
        }
    }
};

// Stands for exactly one 32-bit word of code. Label offsets are computed from the number of
// templates, so nothing may add or drop one after pass 1.
struct WordTemplate {
    enum Kind {
        kRaw,        // any 32-bit value
        kImmediate,  // a value that must be encodable as an immediate operand
        kOperand,    // a register or memory operand: base | offset << 16
    } kind = kRaw;
    // Pass 2 runs after the last line was read, so a template carries its own line for messages.
    int line = 0;
    Value value;
    uint32_t base = 0;
    bool hasOffset = false;
    Value offset;
};

struct Operand {
    bool immediate = false;
    Value value;  // immediate
    uint32_t base = 0;
    bool hasOffset = false;
    Value offset;
};

// How a constant argument is written, for messages; null for a value every kind accepts.
const char* ConstantKind(const Value& v) {
    switch (v.kind) {
        case Value::kText: return "a text literal";
        case Value::kFile: return "file(...)";
        case Value::kLabel: return "a label";
        case Value::kSlot: return "slot(N)";
        case Value::kEmpty: return "empty";
        // These two have no description because KindAccepts takes them for every kind.
        // CheckCallArguments appends the result to a string only after a refusal and so does not
        // meet the null.
        case Value::kNumber:
        case Value::kName: return nullptr;
    }
    return nullptr;
}

// Whether an argument of `kind` may be the constant `v`. Numbers (and memory names) go
// everywhere: a record index, a label number, a text offset or a deliberate wrong value.
bool KindAccepts(AdvArgKind kind, const Value& v) {
    switch (v.kind) {
        case Value::kNumber:
        case Value::kName: return true;
        case Value::kText: return kind == ADV_ARG_TEXT || kind == ADV_ARG_ANY;
        case Value::kFile: return kind == ADV_ARG_FILE || kind == ADV_ARG_ANY;
        case Value::kLabel: return kind == ADV_ARG_LABEL || kind == ADV_ARG_ANY;
        // A slot can stand for a text or a file name, but not the other way round: a literal is
        // refused where a slot is wanted, and so is empty.
        case Value::kSlot:
            return kind == ADV_ARG_TEXT || kind == ADV_ARG_FILE || kind == ADV_ARG_SLOT ||
                   kind == ADV_ARG_ANY;
        case Value::kEmpty:
            return kind == ADV_ARG_TEXT || kind == ADV_ARG_FILE || kind == ADV_ARG_ANY;
    }
    return false;
}

// "name, layer, x, y" of a signature: the arguments as the message lists them.
std::string ExpectedArguments(const AdvCommandSignature& sig) {
    std::string out;
    for (uint32_t i = 0; i < sig.count; ++i) {
        if (i > 0) out += ", ";
        out += std::string(sig.args[i].name) + " (" + AdvArgKindDescription(sig.args[i].kind) + ")";
    }
    return out.empty() ? std::string("no arguments") : out;
}

// Labels and memory names share one map, so a name can be used once across both. Code refers to a
// label by its number; its offset goes only into the label table and the script's entry field.
struct Symbol {
    enum Kind { kLabel, kMem } kind = kLabel;
    uint32_t value = 0;   // label: code offset from the code base; mem: word index
    uint32_t number = 0;  // label: its number
    int line = 0;
};

// Kept unresolved, since a memory word may name a label, file or memory block that comes later in
// the source.
struct MemWord {
    int line;
    Value value;
};

struct EntryRequest {
    int line = 0;
    std::string label;
};

// Identifiers that are operands, never symbols.
bool IsReservedName(const std::string& name) {
    // v3, a0 and f12 are reserved whatever their index, so v999 cannot become a label either. The
    // words slot, file, u, s, t, m and mm are not: they get their meaning from the bracket that
    // follows and are ordinary names without it.
    std::string n = Lower(name);
    if (n == "fb" || n == "empty") return true;
    if (n.size() >= 2 && (n[0] == 'v' || n[0] == 'a' || n[0] == 'f') &&
        std::all_of(n.begin() + 1, n.end(), [](char c) { return std::isdigit(uint8_t(c)); }))
        return true;
    return false;
}

// Holds the state of a single run. The lists are not cleared between runs, so a second source
// needs a new object. Errors are collected and parsing goes on with the next line, so one run can
// report several.
class Assembler {
  public:
    bool Run(const std::string& source, bool scramble, Output* out,
             std::vector<Diagnostic>* errors);

  private:
    // Pass 1.
    void ParseLine(std::string_view text);
    void DefineLabel(const Token& name);
    void ParseDirective(const Token& directive);
    void ParseInstruction(const Token& mnemonic);
    bool ParseOperand(Operand* operand);
    bool ParseValue(Value* value);
    bool ParseJumpTarget(Value* value);
    bool ParseVariable(uint32_t* index);
    bool ExpectComma();
    bool ExpectEnd();
    void EmitCode(uint32_t code);
    void EmitRaw(const Value& value);
    void EmitOperand(const Operand& operand);
    void EmitLoad(uint32_t variable, const Value& value);
    bool CheckCallArguments(const char* command, const AdvCommandSignature& signature,
                            const std::vector<Operand>& args);
    void Error(const std::string& message) { Error(line_, message); }
    // The flag tells ParseLine to drop the code words of a failed instruction.
    void Error(int line, const std::string& message) {
        errors_->push_back({line, message});
        lineFailed_ = true;
    }
    const Token& Peek() const { return tokens_[pos_]; }
    // Returns the current token and moves on, but stays on the closing token, so reading past the
    // end of a line keeps giving kEnd. The reference is valid until the next line is parsed.
    const Token& Next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
    bool IsPunct(const char* p) const { return Peek().kind == Tok::kPunct && Peek().text == p; }

    // Pass 2.
    bool Resolve(const Value& value, int line, uint32_t* out);
    void BuildOutput(Output* out);

    std::vector<Diagnostic>* errors_ = nullptr;
    int line_ = 0;
    bool lineFailed_ = false;
    std::vector<Token> tokens_;
    size_t pos_ = 0;

    std::vector<WordTemplate> code_;
    std::map<std::string, Symbol> symbols_;
    std::vector<std::string> labelNames_;  // by number - 1
    std::vector<MemWord> mem_;
    // Equal literals are not merged: writing "a" twice makes two entries with different offsets.
    std::vector<std::string> texts_;  // CP932, in order of appearance
    // The set merges repeated names and sorts them. A file's index is its place in this order and
    // not in the source, so it is unknown until the last name was seen.
    std::set<std::string> files_;     // upper-cased CP932
    uint32_t stamp_ = 1;
    EntryRequest entry_;
    bool scramble_ = false;
    int scratch_ = -1;

    // After pass 1.
    std::vector<uint32_t> textOffsets_;
    std::vector<std::string> fileList_;
};

void Assembler::EmitCode(uint32_t code) {
    WordTemplate w;
    w.kind = WordTemplate::kRaw;
    w.line = line_;
    w.value.number = code;
    code_.push_back(w);
}

// Raw words skip the immediate check in pass 2. They are used where the word's position alone says
// what it is, such as a command code or a variable index.
void Assembler::EmitRaw(const Value& value) {
    WordTemplate w;
    w.kind = WordTemplate::kRaw;
    w.line = line_;
    w.value = value;
    code_.push_back(w);
}

void Assembler::EmitOperand(const Operand& operand) {
    WordTemplate w;
    w.line = line_;
    if (operand.immediate) {
        w.kind = WordTemplate::kImmediate;
        w.value = operand.value;
    } else {
        w.kind = WordTemplate::kOperand;
        w.base = operand.base;
        w.hasOffset = operand.hasOffset;
        w.offset = operand.offset;
    }
    code_.push_back(w);
}

// li: mov when the value is an immediate, else the top 28 bits, a shift and the low 4 bits.
void Assembler::EmitLoad(uint32_t variable, const Value& value) {
    // Emits three words or nine, and the choice must fall now because later label offsets depend
    // on it. For 0x12345678 the code moves 0x01234567, shifts left by 4 to 0x12345670 and ors in
    // 8. The first part has its top four bits clear, so it can be encoded whatever the value.
    Operand reg;
    reg.base = 0x40000000u | variable;
    uint32_t known = 0;
    Operand source;
    source.immediate = true;
    if (!value.Known(&known) || IsEncodableImmediate(known)) {
        source.value = value;
        EmitCode(kMov), EmitOperand(reg), EmitOperand(source);
        return;
    }
    source.value = Value();
    // The parts are plain numbers even when the value was a slot: slot(3), the word 0x10000003, is
    // built from 0x01000000, the shift by 4 and 3.
    source.value.number = known >> 4;
    EmitCode(kMov), EmitOperand(reg), EmitOperand(source);
    source.value.number = 4;
    EmitCode(kShl), EmitOperand(reg), EmitOperand(source);
    source.value.number = known & 0xF;
    EmitCode(kOr), EmitOperand(reg), EmitOperand(source);
}

bool Assembler::ExpectComma() {
    if (IsPunct(",")) {
        Next();
        return true;
    }
    if (Peek().kind == Tok::kEnd)
        Error("missing operand");
    else
        Error("expected ',' before '" + std::string(Peek().text.empty() ? "\"" : Peek().text) +
              "'");
    return false;
}

bool Assembler::ExpectEnd() {
    if (Peek().kind == Tok::kEnd) return true;
    Error("unexpected '" + (Peek().kind == Tok::kString ? std::string("\"") : Peek().text) +
          "' after the statement");
    return false;
}

bool Assembler::ParseVariable(uint32_t* index) {
    const Token& t = Peek();
    std::string n = Lower(t.text);
    if (t.kind == Tok::kIdent && n.size() >= 2 && n[0] == 'v' &&
        std::all_of(n.begin() + 1, n.end(), [](char c) { return std::isdigit(uint8_t(c)); })) {
        // More than five digits count as out of range without converting them, because stoul
        // throws on a number too long for its type. Leading zeros are accepted, so v007 is v7.
        unsigned long v = n.size() > 6 ? 999999 : std::stoul(n.substr(1));
        if (v >= kVariables) {
            Error("variable '" + t.text + "' out of range (v0..v254)");
            return false;
        }
        *index = uint32_t(v);
        Next();
        return true;
    }
    Error(t.kind == Tok::kEnd ? std::string("missing variable")
                              : "expected a variable vN, not '" +
                                    (t.kind == Tok::kString ? std::string("\"") : t.text) + "'");
    return false;
}

// A constant: number, "text", empty, slot(N), file("NAME"), @LABEL or a memory name.
bool Assembler::ParseValue(Value* value) {
    // The reference stays good after Next, which moves the position and leaves the tokens alone.
    const Token& t = Peek();
    *value = Value();
    if (t.kind == Tok::kNumber) {
        value->kind = Value::kNumber;
        value->number = uint32_t(t.number);
        value->source = t.text;
        Next();
        return true;
    }
    if (t.kind == Tok::kString) {
        value->kind = Value::kText;
        // The literal's number is its place in texts_; Resolve turns it into an offset. A literal
        // from a statement that later fails stays in the list, which does no harm since a run with
        // errors writes no output.
        value->number = uint32_t(texts_.size());
        texts_.push_back(t.bytes);
        Next();
        return true;
    }
    if (IsPunct("@")) {
        Next();
        if (Peek().kind != Tok::kIdent) {
            Error("expected a label after '@'");
            return false;
        }
        // Stands for the label's number, and the label may be defined further down. A memory name
        // after '@' is refused in pass 2.
        value->kind = Value::kLabel;
        value->name = Peek().text;
        Next();
        return true;
    }
    if (t.kind != Tok::kIdent) {
        Error(t.kind == Tok::kEnd ? std::string("missing operand")
                                  : "bad operand '" + t.text + "'");
        return false;
    }
    std::string n = Lower(t.text);
    // Must come before the check for reserved names below, which would turn empty away as not a
    // constant.
    if (n == "empty") {
        value->kind = Value::kEmpty;
        Next();
        return true;
    }
    if ((n == "slot" || n == "file") && tokens_[pos_ + 1].kind == Tok::kPunct &&
        tokens_[pos_ + 1].text == "(") {
        Next();
        Next();
        if (n == "slot") {
            if (Peek().kind != Tok::kNumber || Peek().number < 0 ||
                Peek().number >= int64_t(kSlotBit)) {
                Error("slot(N) needs a number 0..0x0FFFFFFF");
                return false;
            }
            value->kind = Value::kSlot;
            value->number = uint32_t(Peek().number);
            value->source = "slot(" + Peek().text + ")";
        } else {
            if (Peek().kind != Tok::kString) {
                Error("file(...) needs a quoted name");
                return false;
            }
            // Upper-casing makes file("a.txt") and .file "A.TXT" the same entry. Using a name here
            // also registers it, so a separate .file line is not needed.
            std::string name = UpperCaseCp932(Peek().bytes);
            if (name.empty()) {
                Error("empty file name");
                return false;
            }
            // 31 bytes at most leave room for one NUL in the 32-byte record.
            if (name.size() >= kFileRecordSize) {
                Error("file name longer than 31 bytes");
                return false;
            }
            files_.insert(name);
            value->kind = Value::kFile;
            value->name = name;
        }
        Next();
        if (!IsPunct(")")) {
            Error("expected ')'");
            return false;
        }
        Next();
        return true;
    }
    if (IsReservedName(t.text)) {
        Error("'" + t.text + "' is not a constant");
        return false;
    }
    // An unknown name is no error yet. Pass 2 looks it up and accepts a memory name; a label
    // written this way is refused with a hint to use '@'.
    value->kind = Value::kName;
    value->name = t.text;
    Next();
    return true;
}

// jmp, gosub: a bare name is a label (or a memory name); anything else is an operand.
bool Assembler::ParseJumpTarget(Value* value) {
    const Token& t = Peek();
    if (t.kind == Tok::kIdent && !IsReservedName(t.text)) {
        bool call = tokens_[pos_ + 1].kind == Tok::kPunct &&
                    (tokens_[pos_ + 1].text == "(" || tokens_[pos_ + 1].text == "[");
        if (!call) {
            *value = Value();
            value->kind = Value::kName;
            value->name = t.text;
            // Lets pass 2 turn a bare label name into its number. Without the mark, jmp LOOP would
            // be refused as a label used as a value.
            value->jumpTarget = true;
            Next();
            return true;
        }
    }
    return false;
}

// An operand word has its class in bits 28 to 31, an offset in 16 to 27 and an index in 0 to 15.
// Register and memory forms are tried first, and whatever is none of them must be a constant.
bool Assembler::ParseOperand(Operand* operand) {
    *operand = Operand();
    const Token& t = Peek();
    if (t.kind == Tok::kIdent) {
        std::string n = Lower(t.text);
        bool digits = n.size() >= 2 && std::all_of(n.begin() + 1, n.end(),
                                                   [](char c) { return std::isdigit(uint8_t(c)); });
        if (n == "fb") {
            operand->base = 0x90000000u;
            Next();
            return true;
        }
        if (digits && (n[0] == 'v' || n[0] == 'a' || n[0] == 'f')) {
            unsigned long v = n.size() > 7 ? 9999999 : std::stoul(n.substr(1));
            // Variables stop at v254. The a and f forms may use the full 16 bits of the index
            // field, and one more would run into the offset bits.
            unsigned long limit = n[0] == 'v' ? kVariables - 1 : 0xFFFF;
            if (v > limit) {
                Error("bad operand '" + t.text +
                      "': " + (n[0] == 'v' ? "variables are v0..v254" : "index above 65535"));
                return false;
            }
            uint32_t cls = n[0] == 'v' ? 4 : n[0] == 'a' ? 3 : 8;
            // v12 becomes 0x4000000C, a3 becomes 0x30000003 and f2 becomes 0x80000002.
            operand->base = cls << 28 | uint32_t(v);
            Next();
            return true;
        }
        bool bracket = tokens_[pos_ + 1].kind == Tok::kPunct && tokens_[pos_ + 1].text == "[";
        if (bracket && (n == "u" || n == "s" || n == "t" || n == "m" || n == "mm")) {
            Next();
            Next();
            uint32_t reg = 0;
            if (!ParseVariable(&reg)) return false;
            uint32_t cls = n == "u" ? 1 : n == "s" ? 2 : n == "t" ? 5 : n == "m" ? 6 : 7;
            // The index field holds the number of the variable between the brackets. m[v3+5] gives
            // the base 0x60000003, and pass 2 adds 5 << 16 to make 0x60050003.
            operand->base = cls << 28 | reg;
            if (IsPunct("+")) {
                if (cls == 1 || cls == 2) {
                    Error("bad operand: " + n + "[vN] takes no offset");
                    return false;
                }
                Next();
                Value off;
                if (!ParseValue(&off)) return false;
                // Text, file, label and slot constants are refused here. A name may still turn out
                // to be a label, which pass 2 rejects, and the range 0 to 4095 is also checked
                // there because a memory index is not known yet.
                if (off.kind != Value::kNumber && off.kind != Value::kName) {
                    Error("bad operand: the offset must be a number or a memory name");
                    return false;
                }
                operand->hasOffset = true;
                operand->offset = off;
            }
            if (!IsPunct("]")) {
                Error("bad operand: expected ']'");
                return false;
            }
            Next();
            return true;
        }
        if (bracket) {
            Error("bad operand '" + t.text + "[...]'");
            return false;
        }
    }
    operand->immediate = true;
    return ParseValue(&operand->value);
}

void Assembler::DefineLabel(const Token& name) {
    if (IsReservedName(name.text)) {
        Error("'" + name.text + "' cannot be a label name");
        return;
    }
    auto found = symbols_.find(name.text);
    if (found != symbols_.end()) {
        Error("duplicate label '" + name.text + "' (first defined at line " +
              std::to_string(found->second.line) + ")");
        return;
    }
    Symbol s;
    s.kind = Symbol::kLabel;
    // The label points at the word that will be emitted next, so one at the end of the source
    // points just past the code.
    s.value = uint32_t(code_.size() * 4);
    // Numbers start at 1 and follow the order of definition. The name is appended to labelNames_
    // below in step with this, so that number n stands at index n - 1.
    s.number = uint32_t(labelNames_.size() + 1);
    s.line = line_;
    symbols_[name.text] = s;
    labelNames_.push_back(name.text);
}

void Assembler::ParseDirective(const Token& directive) {
    const std::string& d = directive.text;
    if (d == "stamp") {
        if (Peek().kind != Tok::kNumber) {
            Error(".stamp needs a number");
            return;
        }
        stamp_ = uint32_t(Next().number);
    } else if (d == "entry") {
        if (Peek().kind != Tok::kIdent) {
            Error(".entry needs a label");
            return;
        }
        // A later .entry replaces an earlier one. The label is looked up after pass 1 and may
        // follow the directive.
        entry_.line = line_;
        entry_.label = Next().text;
    } else if (d == "scramble") {
        // Can switch scrambling on but not off, so the tables are scrambled if either the caller
        // or the source asks for it.
        scramble_ = true;
    } else if (d == "scratch") {
        uint32_t v = 0;
        if (!ParseVariable(&v)) return;
        // Takes effect from this line on, because calls are expanded while they are parsed. A call
        // above it has no scratch variable.
        scratch_ = int(v);
    } else if (d == "word") {
        Value v;
        if (!ParseValue(&v)) return;
        EmitRaw(v);
    } else if (d == "file") {
        if (Peek().kind != Tok::kString) {
            Error(".file needs a quoted name");
            return;
        }
        std::string name = UpperCaseCp932(Next().bytes);
        if (name.empty()) {
            Error("empty file name");
            return;
        }
        if (name.size() >= kFileRecordSize) {
            Error("file name longer than 31 bytes");
            return;
        }
        files_.insert(name);
    } else if (d == "mem") {
        if (Peek().kind != Tok::kIdent || IsPunct(",")) {
            Error(".mem needs a name and its values");
            return;
        }
        Token name = Next();
        if (IsReservedName(name.text)) {
            Error("'" + name.text + "' cannot be a memory name");
            return;
        }
        auto found = symbols_.find(name.text);
        if (found != symbols_.end()) {
            Error("duplicate name '" + name.text + "' (first defined at line " +
                  std::to_string(found->second.line) + ")");
            return;
        }
        Symbol s;
        s.kind = Symbol::kMem;
        // The index of the block's first word: after a .mem with three values, the next block
        // starts at 3.
        s.value = uint32_t(mem_.size());
        s.line = line_;
        std::vector<MemWord> words;
        while (true) {
            Value v;
            if (!ParseValue(&v)) return;
            words.push_back({line_, v});
            if (Peek().kind == Tok::kEnd) break;
            if (!ExpectComma()) return;
        }
        // Name and words are stored together once the whole list has parsed, so a bad value leaves
        // neither behind. A comma at the end of the line counts as a missing operand.
        symbols_[name.text] = s;
        mem_.insert(mem_.end(), words.begin(), words.end());
    } else {
        Error("unknown directive '." + d + "'");
        return;
    }
    ExpectEnd();
}

// A `call` by name against its command's signature: the number of arguments, and the kind of
// each constant. Registers and memory operands can hold anything and pass.
bool Assembler::CheckCallArguments(const char* command, const AdvCommandSignature& signature,
                                   const std::vector<Operand>& args) {
    std::string expected = std::string(command) + " takes " + ExpectedArguments(signature);
    // With a wrong count the positions no longer match the signature, so the kinds are not
    // compared. With the right count, each wrong argument gets its own message.
    if (args.size() != signature.count) {
        Error("call " + std::string(command) + ": " + std::to_string(args.size()) +
              (args.size() == 1 ? " argument" : " arguments") + " given, " +
              std::to_string(signature.count) + " expected; " + expected);
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const AdvCommandArg& want = signature.args[i];
        if (!args[i].immediate || KindAccepts(want.kind, args[i].value)) continue;
        Error("call " + std::string(command) + ": argument " + std::to_string(i + 1) + " (" +
              std::string(want.name) + ") must be " + AdvArgKindDescription(want.kind) +
              ", not " + ConstantKind(args[i].value) + "; " + expected);
        ok = false;
    }
    return ok;
}

void Assembler::ParseInstruction(const Token& mnemonic) {
    // Mnemonics and register names ignore case, while label and memory names keep it: Loop and
    // LOOP are two labels.
    std::string m = Lower(mnemonic.text);
    for (const BinaryOp& op : kBinaryOps) {
        if (m != op.name) continue;
        Operand d, s;
        if (!ParseOperand(&d) || !ExpectComma() || !ParseOperand(&s) || !ExpectEnd()) return;
        EmitCode(op.code), EmitOperand(d), EmitOperand(s);
        return;
    }
    if (m == "jmp" || m == "gosub") {
        Operand target;
        target.immediate = true;
        // A bare name is taken as a label. Failing that, an operand is allowed, so a jump can take
        // its label number from a variable.
        if (!ParseJumpTarget(&target.value) && !ParseOperand(&target)) return;
        if (!ExpectEnd()) return;
        EmitCode(m == "jmp" ? kJmp : kGosub), EmitOperand(target);
    } else if (m == "jz") {
        Value label;
        // Unlike jmp, jz stores its target as a raw word and takes just a constant: the second try
        // is ParseValue, which knows no registers.
        if (!ParseJumpTarget(&label) && !ParseValue(&label)) return;
        Operand test;
        if (!ExpectComma() || !ParseOperand(&test) || !ExpectEnd()) return;
        EmitCode(kJz), EmitRaw(label), EmitOperand(test);
    } else if (m == "lnot" || m == "neg") {
        uint32_t v = 0;
        if (!ParseVariable(&v) || !ExpectEnd()) return;
        Value index;
        // The word is the bare variable number: v5 is stored as 5, not as the operand word
        // 0x40000005.
        index.number = v;
        EmitCode(m == "lnot" ? kLnot : kNeg), EmitRaw(index);
    } else if (m == "pop" || m == "push" || m == "enter" || m == "leave") {
        Operand o;
        if (!ParseOperand(&o) || !ExpectEnd()) return;
        uint32_t code = m == "pop" ? kPop : m == "push" ? kPush : m == "enter" ? kEnter : kLeave;
        EmitCode(code), EmitOperand(o);
    } else if (m == "end" || m == "nop" || m == "ret" || m == "reset") {
        if (!ExpectEnd()) return;
        EmitCode(m == "end" ? kEnd : m == "nop" ? kNop : m == "ret" ? kRet : kReset);
    } else if (m == "li") {
        uint32_t v = 0;
        Value value;
        if (!ParseVariable(&v) || !ExpectComma() || !ParseValue(&value) || !ExpectEnd()) return;
        EmitLoad(v, value);
    } else if (m == "call") {
        Value code;
        AdvCommandSignature signature;  // unchecked unless the command is named
        const char* commandName = nullptr;
        if (Peek().kind == Tok::kNumber) {
            // A command given by its code has no signature here, so its arguments go unchecked.
            code.number = uint32_t(Next().number);
        } else if (Peek().kind == Tok::kIdent) {
            std::string name = Lower(Peek().text);
            const EngineCommand* found = nullptr;
            for (const EngineCommand& c : kEngineCommands)
                if (name == c.name) found = &c;
            if (!found) {
                Error("unknown command '" + Peek().text + "'");
                return;
            }
            code.number = found->code;
            signature = AdvParseSignature(kEngineSignatures[found - kEngineCommands]);
            commandName = found->name;
            Next();
        } else {
            Error("call needs a command name or code");
            return;
        }
        std::vector<Operand> args;
        while (Peek().kind != Tok::kEnd && !IsPunct("->")) {
            if (!args.empty() && !ExpectComma()) return;
            Operand a;
            if (!ParseOperand(&a)) return;
            args.push_back(a);
        }
        // Without an arrow the result word is 0, the same as for '-> v0'.
        uint32_t result = 0;
        if (IsPunct("->")) {
            Next();
            if (!ParseVariable(&result)) return;
        }
        if (!ExpectEnd()) return;
        if (signature.checked && !CheckCallArguments(commandName, signature, args)) return;
        // Pushed from last to first, which leaves the first argument on top of the stack. For f(1,
        // 2) the code pushes 2, then 1.
        for (size_t i = args.size(); i-- > 0;) {
            uint32_t known = 0;
            // Of the constants known by now, large numbers and slots are the ones that cannot be
            // encoded. slot(2) is 0x10000002 and goes through the scratch variable, which loses
            // what it held. One variable serves several such arguments because each is pushed
            // right after its load.
            if (args[i].immediate && args[i].value.Known(&known) && !IsEncodableImmediate(known)) {
                if (scratch_ < 0) {
                    Error("argument " + std::to_string(i + 1) + " (" + args[i].value.source +
                          ") is not an immediate; name a scratch variable with .scratch vN");
                    return;
                }
                EmitLoad(uint32_t(scratch_), args[i].value);
                Operand reg;
                reg.base = 0x40000000u | uint32_t(scratch_);
                EmitCode(kPush), EmitOperand(reg);
            } else {
                EmitCode(kPush), EmitOperand(args[i]);
            }
        }
        Value r;
        r.number = result;
        // Three words: the instruction, the command code and the result variable. The number of
        // arguments is not stored in the code.
        EmitCode(kCall), EmitRaw(code), EmitRaw(r);
    } else {
        Error("unknown instruction '" + mnemonic.text + "'");
    }
}

void Assembler::ParseLine(std::string_view text) {
    tokens_.clear();
    pos_ = 0;
    lineFailed_ = false;
    std::string error;
    if (!Lex(text, &tokens_, &error)) {
        Error(error);
        return;
    }
    // A line may carry several labels and a statement after them; they then share one offset but
    // get different numbers. A name counts as a label only when a colon follows.
    while (Peek().kind == Tok::kIdent && tokens_[pos_ + 1].kind == Tok::kPunct &&
           tokens_[pos_ + 1].text == ":") {
        DefineLabel(Peek());
        Next();
        Next();
    }
    const Token& t = Peek();
    if (t.kind == Tok::kEnd) return;
    if (t.kind == Tok::kDirective) {
        Token d = Next();
        ParseDirective(d);
    } else if (t.kind == Tok::kIdent) {
        Token m = Next();
        size_t before = code_.size();
        ParseInstruction(m);
        // A statement that failed leaves no partial code (keeps later offsets meaningful).
        if (lineFailed_) code_.resize(before);
    } else {
        Error("unexpected '" + (t.kind == Tok::kString ? std::string("\"") : t.text) + "'");
    }
}

bool Assembler::Resolve(const Value& value, int line, uint32_t* out) {
    switch (value.kind) {
        case Value::kNumber:
        case Value::kSlot:
        case Value::kEmpty:
            value.Known(out);
            return true;
        case Value::kText:
            *out = textOffsets_[value.number];
            return true;
        case Value::kFile:
            *out = uint32_t(std::lower_bound(fileList_.begin(), fileList_.end(), value.name) -
                            fileList_.begin());
            return true;
        case Value::kLabel: {
            auto found = symbols_.find(value.name);
            // '@' asks for a label, so a memory name is reported as undefined here although the
            // map holds it.
            if (found == symbols_.end() || found->second.kind != Symbol::kLabel) {
                Error(line, "undefined label '" + value.name + "'");
                return false;
            }
            *out = found->second.number;
            return true;
        }
        case Value::kName: {
            auto found = symbols_.find(value.name);
            if (found == symbols_.end()) {
                Error(line, value.jumpTarget ? "undefined label '" + value.name + "'"
                                             : "unknown name '" + value.name + "'");
                return false;
            }
            // A memory name gives its word index wherever it appears, even as a jump target.
            if (found->second.kind == Symbol::kMem) {
                *out = found->second.value;
                return true;
            }
            if (!value.jumpTarget) {
                Error(line, "label '" + value.name + "' used as a value; write @" + value.name);
                return false;
            }
            *out = found->second.number;
            return true;
        }
    }
    return false;
}

void WriteHeader(ByteWriter* w, bool scrambled, const char* tag, uint32_t bodySize,
                 uint32_t count) {
    // The first byte tells whether the body is scrambled. The header itself stays readable, and
    // bodySize leaves out its 16 bytes.
    w->U8(scrambled ? '$' : '.');
    w->Bytes(tag, 3);
    w->U32(1);  // layout version
    w->U32(bodySize);
    w->U32(count);
}

void FinishTable(std::vector<uint8_t>* table, bool scramble) {
    if (scramble) AdvScramble(table->data() + kHeaderSize, table->size() - kHeaderSize);
}

void Assembler::BuildOutput(Output* out) {
    std::vector<uint32_t> words;
    words.reserve(code_.size());
    for (const WordTemplate& t : code_) {
        uint32_t w = 0;
        if (t.kind == WordTemplate::kOperand) {
            uint32_t off = 0;
            // The range is tested only when the offset resolved, so an unknown name gives one
            // message and not two.
            if (t.hasOffset && Resolve(t.offset, t.line, &off) && off > kMaxOffset)
                Error(t.line, "offset " + std::to_string(off) + " out of range (0..4095)");
            w = t.base | (off & kMaxOffset) << 16;
        } else if (Resolve(t.value, t.line, &w) && t.kind == WordTemplate::kImmediate &&
                   !IsEncodableImmediate(w)) {
            std::string what = t.value.kind == Value::kSlot ? t.value.source : Hex(w);
            Error(t.line,
                  "immediate " + what + " cannot be encoded as an operand; load it with li");
        }
        words.push_back(w);
    }

    // Without .entry the script starts at its first word, 12. A label at code offset 8 gives 20.
    uint32_t entry = kCodeBase;
    if (!entry_.label.empty()) {
        auto found = symbols_.find(entry_.label);
        if (found == symbols_.end() || found->second.kind != Symbol::kLabel)
            Error(entry_.line, "undefined label '" + entry_.label + "'");
        else
            entry = kCodeBase + found->second.value;
    }

    std::vector<uint32_t> memWords;
    for (const MemWord& m : mem_) {
        uint32_t w = 0;
        Resolve(m.value, m.line, &w);
        memWords.push_back(w);
    }
    // The list was empty when the run began, so any entry from either pass ends it here. No output
    // is written before this point, and the caller is left with empty tables.
    if (!errors_->empty()) return;

    bool scramble = scramble_;
    {
        // The script itself is written plain; scrambling applies to the four tables below.
        ByteWriter w(&out->script);
        w.Bytes("Sv20", 4);
        w.U32(stamp_);
        w.U32(entry);
        for (uint32_t word : words) w.U32(word);
    }
    {
        // Label i (from 1) is stored at size - 4i: the last label first.
        ByteWriter w(&out->point);
        uint32_t count = uint32_t(labelNames_.size());
        WriteHeader(&w, scramble, "PNT", count * 4, count);
        // With three labels the table has 28 bytes: label 3 lies at 16, label 2 at 20 and label 1
        // at 28 - 4 = 24. The offsets are stored without the code base.
        for (size_t i = labelNames_.size(); i-- > 0;) w.U32(symbols_[labelNames_[i]].value);
        FinishTable(&out->point, scramble);
    }
    {
        ByteWriter w(&out->mem);
        WriteHeader(&w, scramble, "MEM", uint32_t(memWords.size() * 4), uint32_t(memWords.size()));
        for (uint32_t word : memWords) w.U32(word);
        FinishTable(&out->mem, scramble);
    }
    {
        ByteWriter w(&out->text);
        uint32_t body = 0;
        // Must agree with the offsets computed in Run: 4 bytes for the index, the text and its
        // NUL. "ab" takes 7 bytes, so a literal after it at the start of the table lies at 23. An
        // offset points at the index, not at the first character.
        for (const std::string& t : texts_) body += uint32_t(4 + t.size() + 1);
        WriteHeader(&w, scramble, "TXT", body, uint32_t(texts_.size()));
        for (size_t i = 0; i < texts_.size(); ++i) {
            w.U32(uint32_t(i));  // read index: each literal is its own text unit
            w.Bytes(texts_[i].data(), texts_[i].size());
            w.U8(0);
        }
        FinishTable(&out->text, scramble);
    }
    {
        ByteWriter w(&out->file);
        uint32_t count = uint32_t(fileList_.size());
        WriteHeader(&w, scramble, "FIL", count * kFileRecordSize, count);
        for (const std::string& name : fileList_) {
            w.Bytes(name.data(), name.size());
            // The length limit at parsing guarantees at least one byte of padding, so the
            // subtraction cannot go below zero.
            w.Zeros(kFileRecordSize - name.size());
        }
        FinishTable(&out->file, scramble);
    }
}

bool Assembler::Run(const std::string& source, bool scramble, Output* out,
                    std::vector<Diagnostic>* errors) {
    errors_ = errors;
    scramble_ = scramble;
    size_t start = source.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 byte-order mark
    line_ = 0;
    // The test includes equality, so a source ending in a line break gets one more, empty line,
    // which does nothing. The step past the end then stops the loop.
    while (start <= source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        ++line_;
        ParseLine(std::string_view(source).substr(start, end - start));
        start = end + 1;
    }

    uint32_t offset = kHeaderSize;
    for (const std::string& t : texts_) {
        textOffsets_.push_back(offset);
        offset += uint32_t(4 + t.size() + 1);
    }
    // Done after the last line because a late name can shift the others: with B.TXT first and
    // A.TXT second, A.TXT gets index 0.
    fileList_.assign(files_.begin(), files_.end());

    BuildOutput(out);
    // Errors from pass 2 come after those of pass 1 in the list. Sorting by line merges them, and
    // a stable sort keeps the order found within a line.
    std::stable_sort(errors->begin(), errors->end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    return errors->empty();
}

}  // namespace

bool Assemble(const std::string& source, bool scramble, Output* out,
              std::vector<Diagnostic>* errors) {
    Assembler assembler;
    *out = Output();
    // Old entries must go, since BuildOutput takes any entry as a failure of this run. On failure
    // the caller finds an empty output and the messages in line order.
    errors->clear();
    return assembler.Run(source, scramble, out, errors);
}

}  // namespace advasm
