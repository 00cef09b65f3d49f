/*
 * Carries out the script's commands for pictures, files, folders and text output. Each command
 * pops its operands in a fixed order, copies the text operands into local buffers, makes its
 * library or host call and, except for the stretch, logs the outcome. The commands that report
 * back pass their value through Result; the two picture saves and the stretch leave the script's
 * result alone. Every handler returns 1 even when the operation fails, so a script learns of a
 * failure only from the result.
 */
#include "utility/file_commands.h"

#include <cstring>
#include <string>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/script_machine.h"
#include "graphics/layer.h"
#include "graphics/sprite_node.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "utility/string_internal.h"

using namespace advstr;

namespace {

typedef unsigned char uchar;

// A path operand: the 260-byte buffer, at most 255 bytes of text.
struct PathText {
    char buffer[ADV_PATH_TEXT_BYTES];
    // The string proper starts behind the 4-byte prefix: 260 - 4 leaves 256 bytes, 255 of text and
    // the terminator.
    const char* text() const { return buffer + 4; }
};
// The pointer returned lies inside *out, so it is good only as long as that buffer.
const char* ReadPath(ScriptMachine* m, uint32_t ref, PathText* out) {
    AdvScriptGetString(out->buffer, m, ref, sizeof out->buffer);
    return out->text();
}

// The 1 returned is the handler's own return value; `value` goes to the script. Result(m, 0)
// therefore reports failure to the script and still returns 1.
int Result(ScriptMachine* m, int32_t value) {
    AdvScriptSetResult(m, value);
    return 1;
}

// The sprite of a script layer's node; 0 for an empty layer or a number outside 0..127.
KivHandle LayerSprite(ScriptMachine* m, uint32_t layer) {
    SpriteNode* node = AdvLayerNode(m, layer);
    return node ? node->hSprite : 0;
}

// Shared by both picture formats, which differ only in the library function and the word for the
// log. Success or failure shows in the log alone.
int SaveLayer(ScriptMachine* m, int (*save)(KivHandle, const char*), const char* kind) {
    // Kept signed for the log. Layer -1 prints as -1 but is looked up as 4294967295, which is
    // outside 0..127 and gives the sprite 0.
    int32_t layer = int32_t(AdvScriptPopArg(m));
    uint32_t ref = AdvScriptPopArg(m);
    PathText path;
    ReadPath(m, ref, &path);
    if (save(LayerSprite(m, uint32_t(layer)), path.text()))
        KivDebugPrintf(10, 0, "Save %s %d, %s", kind, layer, path.text());
    else
        KivDebugPrintf(0, 0, "Can't Save %s %d, %s", kind, layer, path.text());
    return 1;
}

// The folder into the destination slot, or the wrong-type message and the result 0.
int FolderInto(ScriptMachine* m, const std::string& folder, const char* name) {
    // This pops the command's only operand, so the three folder commands must not pop it
    // themselves.
    char* slot = DestinationSlot(m, AdvScriptPopArg(m));
    if (!slot) {
        KivDebugPrintf(0, 0, "%s : string型以外の型を指定しました。", name);
        return Result(m, 0);
    }
    // The copy is bounded by the slot size, and the log line below prints the slot, so it shows
    // what the script really received.
    AdvStrCopy(slot, ADV_STRING_SLOT_BYTES, folder.c_str());
    KivDebugPrintf(10, 0, "%s %s", name, slot);
    return Result(m, 1);
}

}  // namespace

std::string AdvTextFileConvert(const char* text) {
    std::string out;
    // i is moved on inside each branch by the source bytes used, while n ends up as the bytes to
    // write; the two differ for \', two bytes read and one written.
    for (size_t i = 0; text[i] != 0;) {
        size_t n = 1;
        const char* piece = text + i;
        if (text[i] == '\\' && text[i + 1] == 'n') {
            piece = "\r\n", n = 2;
            i += 2;
        } else if (text[i] == '\\' && text[i + 1] == '\'') {
            piece = "\"";
            i += 2;
        } else {
            // A trail byte is never taken for a backslash.
            if (AdvIsLeadByte(uchar(text[i])) && text[i + 1] != 0) n = 2;
            // A lead byte directly before the terminator is copied alone with n = 1, so i cannot
            // step over the end.
            i += n;
        }
        // Tested before appending so that a piece goes in whole or not at all: with 4,094 bytes
        // written, a CR LF would make 4,096, and the text ends at 4,094.
        if (out.size() + n > ADV_TEXT_SAVE_BYTES) break;
        out.append(piece, n);
    }
    return out;
}

int AdvCmdSaveJpeg(ScriptMachine* m) { return SaveLayer(m, KivSpriteSaveTextureToFile, "Jpeg"); }

int AdvCmdSavePng(ScriptMachine* m) { return SaveLayer(m, KivSpriteSaveTextureToPngFile, "Png"); }

int AdvCmdLoadFile(ScriptMachine* m) {
    int32_t layer = int32_t(AdvScriptPopArg(m));
    PlainText path;
    ReadText(m, AdvScriptPopArg(m), &path);
    // Only a return of exactly 1 counts as loaded.
    if (KivSpriteLoadTextureToFile(LayerSprite(m, uint32_t(layer)), path.text()) == 1) {
        KivDebugPrintf(10, 0, "Load File %d, %s", layer, path.text());
        return Result(m, 1);
    }
    KivDebugPrintf(10, 0, "Can't Load File %d, %s", layer, path.text());
    return Result(m, 0);
}

int AdvCmdStretchImage(ScriptMachine* m) {
    uint32_t a = AdvScriptPopArg(m);
    uint32_t b = AdvScriptPopArg(m);
    int32_t mode = int32_t(AdvScriptPopArg(m));
    StretchImage(LayerSprite(m, a), LayerSprite(m, b), mode);
    return 1;
}

int AdvCmdFileDelete(ScriptMachine* m) {
    PathText path;
    ReadPath(m, AdvScriptPopArg(m), &path);
    if (!HostDeleteFile(path.text())) {
        KivDebugPrintf(0, 0, "Can't Delete %s", path.text());
        return Result(m, 0);
    }
    KivDebugPrintf(10, 0, "Delete %s", path.text());
    return Result(m, 1);
}

int AdvCmdFileRename(ScriptMachine* m) {
    uint32_t from = AdvScriptPopArg(m);
    uint32_t to = AdvScriptPopArg(m);
    PathText oldPath, newPath;
    ReadPath(m, from, &oldPath);
    ReadPath(m, to, &newPath);
    // As MoveFileA: a file or folder renamed or moved, never over an existing one.
    if (!HostMoveFile(oldPath.text(), newPath.text())) {
        KivDebugPrintf(0, 0, "Can't Rename %s %s", oldPath.text(), newPath.text());
        return Result(m, 0);
    }
    KivDebugPrintf(10, 0, "Rename %s %s", oldPath.text(), newPath.text());
    return Result(m, 1);
}

int AdvCmdGetTempFolder(ScriptMachine* m) {
    std::string folder = HostTempPath();
    // One trailing separator is dropped, so the script gets the folder in the form "C:\Temp" and
    // adds its own separator before a file name.
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return FolderInto(m, folder, "Get Temp Folder");
}

int AdvCmdGetSaveFolder(ScriptMachine* m) { return FolderInto(m, SaveDir, "Get Save Folder"); }

// The program's folder is the game folder here: the game's files sit beside it.
int AdvCmdGetExeFolder(ScriptMachine* m) {
    return FolderInto(m, HostGameFolder(), "Get Exe Folder");
}

int AdvCmdFileExist(ScriptMachine* m) {
    PlainText name;
    ReadText(m, AdvScriptPopArg(m), &name);
    KivFileInfo info = {};
    // Opening is the whole test: the handle is closed again at once and the details in info are
    // not used.
    HostFile* file = KivFileCreate(name.text(), &info);
    int32_t found = file ? 1 : 0;
    if (file) HostFileClose(file);
    KivDebugPrintf(10, 0, "[%d] file_exist %s", found, name.text());
    return Result(m, found);
}

int AdvCmdTextFileSave(ScriptMachine* m) {
    uint32_t pathRef = AdvScriptPopArg(m);
    uint32_t textRef = AdvScriptPopArg(m);
    PlainText path, text;
    ReadText(m, pathRef, &path);
    ReadText(m, textRef, &text);
    std::string converted = AdvTextFileConvert(text.text());
    // An empty path is refused before the host is asked to append anything.
    if (path.text()[0] == 0 || !HostFileAppend(path.text(), converted.data(), converted.size())) {
        KivDebugPrintf(0, 0, "Text File Save error [%s]", path.text());
        return Result(m, 0);
    }
    KivDebugPrintf(10, 0, "Text File Save [%s][%s]", path.text(), text.text());
    // The result counts the bytes after conversion, not those of the script's text: a\'b is 4
    // bytes in the script and gives 3. An empty text gives 0, the same value as a failure.
    return Result(m, int32_t(converted.size()));
}
