// The argument signatures of core/adv_command_args.h, read at compile time: the arguments a
// command's handler pops, each with its kind, and whether it writes its result variable.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

enum AdvArgKind : uint8_t {
    ADV_ARG_NUM,    // a number
    ADV_ARG_VAR,    // the index of a local word that receives a result
    ADV_ARG_TEXT,   // a text literal, a string slot or the empty string value
    ADV_ARG_FILE,   // a "File.dat" record, a string slot read as a file name, or the empty value
    ADV_ARG_SLOT,   // a string slot
    ADV_ARG_LABEL,  // a label number
    ADV_ARG_ANY,    // anything
};

enum : uint32_t { ADV_MAX_COMMAND_ARGS = 16 };

struct AdvCommandArg {
    AdvArgKind kind;
    std::string_view name;
};

struct AdvCommandSignature {
    bool valid = false;    // the text follows the grammar of core/adv_command_args.h
    bool checked = false;  // false for "?": nothing is known of the arguments
    bool result = false;   // the command writes its result variable
    uint32_t count = 0;
    AdvCommandArg args[ADV_MAX_COMMAND_ARGS] = {};
};

constexpr bool AdvArgKindFromWord(std::string_view word, AdvArgKind* kind) {
    constexpr std::pair<std::string_view, AdvArgKind> kWords[] = {
        {"num", ADV_ARG_NUM},   {"var", ADV_ARG_VAR},     {"text", ADV_ARG_TEXT},
        {"file", ADV_ARG_FILE}, {"slot", ADV_ARG_SLOT},   {"label", ADV_ARG_LABEL},
        {"any", ADV_ARG_ANY},
    };
    for (const auto& [w, k] : kWords) {
        if (w == word) {
            *kind = k;
            return true;
        }
    }
    return false;
}

constexpr bool AdvIsArgNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// "KIND name, KIND name -> result", "-> result", "" or "?".
constexpr AdvCommandSignature AdvParseSignature(std::string_view text) {
    AdvCommandSignature sig;
    if (text == "?") {
        sig.valid = true;
        return sig;
    }
    sig.checked = true;
    constexpr std::string_view kResult = "-> result";
    if (text.size() >= kResult.size() && text.substr(text.size() - kResult.size()) == kResult) {
        sig.result = true;
        text.remove_suffix(kResult.size());
        if (!text.empty()) {
            if (text.back() != ' ') return sig;
            text.remove_suffix(1);
        }
    }
    while (!text.empty()) {
        if (sig.count == ADV_MAX_COMMAND_ARGS) return sig;
        size_t space = text.find(' ');
        if (space == std::string_view::npos) return sig;
        AdvArgKind kind = ADV_ARG_NUM;
        if (!AdvArgKindFromWord(text.substr(0, space), &kind)) return sig;
        text.remove_prefix(space + 1);
        size_t end = text.find(", ");
        std::string_view name = text.substr(0, end);
        if (name.empty()) return sig;
        for (char c : name)
            if (!AdvIsArgNameChar(c)) return sig;
        sig.args[sig.count++] = {kind, name};
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
        if (text.empty()) return sig;
    }
    sig.valid = true;
    return sig;
}

// "a number", "a file name or File.dat record", ...: for messages.
constexpr const char* AdvArgKindDescription(AdvArgKind kind) {
    switch (kind) {
        case ADV_ARG_NUM: return "a number";
        case ADV_ARG_VAR: return "the index of a local word that receives a result";
        case ADV_ARG_TEXT: return "a text";
        case ADV_ARG_FILE: return "a file name or File.dat record";
        case ADV_ARG_SLOT: return "a string slot";
        case ADV_ARG_LABEL: return "a label";
        case ADV_ARG_ANY: return "any value";
    }
    return "";
}
