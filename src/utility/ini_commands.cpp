// INI access: settings read from a file in the save folder, beside the game or in the game's
// data, and written into the save folder.
#include "utility/ini_commands.h"

#include <cstring>
#include <string>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "utility/data_name.h"
#include "utility/string_internal.h"

using namespace advstr;

namespace {

// White space as the INI commands take it.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void TrimEnd(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && IsSpace(text[n - 1])) text[--n] = 0;
}

// One pair of enclosing double quotes goes.
void Unquote(char* text) {
    size_t n = std::strlen(text);
    if (n < 2 || text[0] != '"' || text[n - 1] != '"') return;
    std::memmove(text, text + 1, n - 2);
    text[n - 2] = 0;
}

struct IniArgs {
    PlainText section, key, third;
    char name[ADV_FILE_NAME_BYTES];
};

// Section, key, the default or the text, then (after `extra` values, popped into `extraOut`)
// the file name.
void PopIniArgs(ScriptMachine* m, IniArgs* args, uint32_t* extraOut) {
    uint32_t section = AdvScriptPopArg(m);
    uint32_t key = AdvScriptPopArg(m);
    uint32_t third = AdvScriptPopArg(m);
    if (extraOut) *extraOut = AdvScriptPopArg(m);
    uint32_t file = AdvScriptPopArg(m);
    ReadText(m, section, &args->section);
    ReadText(m, key, &args->key);
    ReadText(m, third, &args->third);
    AdvScriptGetFileName(args->name, sizeof args->name, m, file, 0);
}

// The integer forms take a number in place of the third text: the number is returned.
int32_t PopIniIntArgs(ScriptMachine* m, IniArgs* args) {
    uint32_t section = AdvScriptPopArg(m);
    uint32_t key = AdvScriptPopArg(m);
    int32_t number = int32_t(AdvScriptPopArg(m));
    uint32_t file = AdvScriptPopArg(m);
    ReadText(m, section, &args->section);
    ReadText(m, key, &args->key);
    AdvScriptGetFileName(args->name, sizeof args->name, m, file, 0);
    return number;
}

// The value as it stands after the '=', leading white space skipped; false when the file, the
// section or the key is missing, or the value is empty.
bool ReadValue(const IniArgs& args, std::string* value) {
    std::string path;
    if (!AdvIniPath(args.name, &path)) return false;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!AdvDataFileRead(path.c_str(), &data, &size)) return false;
    bool found = HostIniFindValue(data, size, args.section.text(), args.key.text(), value,
                                  HOST_INI_CASE_SENSITIVE | HOST_INI_RAW_VALUE);
    KivMemoryFree(data);
    if (!found) return false;
    size_t start = 0;
    while (start < value->size() && IsSpace((*value)[start])) ++start;
    value->erase(0, start);
    return !value->empty();
}

int Write(const IniArgs& args, const char* value) {
    if (!AdvDataNameIsSafe(args.name)) return 0;
    std::string path = std::string(SaveDir) + "\\" + args.name;
    return HostWritePrivateProfileString(args.section.text(), args.key.text(), value,
                                         path.c_str())
               ? 1
               : 0;
}

}  // namespace

bool AdvIniPath(const char* name, std::string* path) {
    if (!AdvDataNameIsSafe(name) || name[0] == 0) return false;
    std::string saved = std::string(SaveDir) + "\\" + name;
    if (HostPathKind(saved.c_str()) != 0) {
        *path = saved;
        return true;
    }
    std::string beside = std::string(KivGetFilePath(nullptr)) + "\\" + name;
    *path = HostPathKind(beside.c_str()) != 0 ? beside : std::string(name);
    return true;
}

int AdvCmdGetPrivateProfileString(ScriptMachine* m) {
    IniArgs args;
    uint32_t dst = 0;
    PopIniArgs(m, &args, &dst);
    char* slot = DestinationSlot(m, dst);
    if (!slot) {
        KivDebugPrintf(0, 0, "get_private_profile_string はstring型を指定していません。");
        AdvScriptSetResult(m, -1);
        return 1;
    }
    std::string value;
    AdvStrCopy(slot, ADV_STRING_SLOT_BYTES, ReadValue(args, &value) ? value.c_str()
                                                                    : args.third.text());
    TrimEnd(slot);
    Unquote(slot);
    AdvScriptSetResult(m, int32_t(std::strlen(slot)));
    return 1;
}

int AdvCmdGetPrivateProfileInt(ScriptMachine* m) {
    IniArgs args;
    int32_t def = PopIniIntArgs(m, &args);
    std::string value;
    int32_t result = def;
    if (ReadValue(args, &value)) {
        char text[ADV_TEXT_BUFFER_BYTES];
        AdvStrCopy(text, sizeof text, value.c_str());
        TrimEnd(text);
        if (text[0] != 0) result = AdvStringDecParse(text, nullptr);
    }
    AdvScriptSetResult(m, result);
    return 1;
}

int AdvCmdWritePrivateProfileString(ScriptMachine* m) {
    IniArgs args;
    PopIniArgs(m, &args, nullptr);
    std::string text = args.third.text();
    if (text.size() + 2 < ADV_TEXT_BUFFER_BYTES - 3) text = "\"" + text + "\"";
    AdvScriptSetResult(m, Write(args, text.c_str()));
    return 1;
}

int AdvCmdWritePrivateProfileInt(ScriptMachine* m) {
    IniArgs args;
    int32_t value = PopIniIntArgs(m, &args);
    AdvScriptSetResult(m, Write(args, std::to_string(value).c_str()));
    return 1;
}
