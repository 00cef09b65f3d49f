// The file, folder and image commands on a live machine: layer pictures saved and loaded, the
// stretch, deletes and renames, the folders, file_exist and the text file's conversion.
#include "utility/file_commands.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

#include "core/adv_command_handlers.h"
#include "core/adv_startup.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/compositor.h"
#include "utility/utility_fixture.h"

namespace {

// Gives the refusal text for an argument that is no string slot. The command's name goes in front,
// so "Get Temp Folder" yields the line that the folder test expects three times.
std::string Wrong(const char* command) {
    return std::string(command) + U8(u8" : string型以外の型を指定しました。");
}

// Tests call a handler through Call with its raw arguments, then read Result, the slots and the
// trace. Layers 1 and 2 are the ones given nodes here; the numbers 3 and 5 are used as layers
// without a picture.
class FileCommandsTest : public UtilityFixture {
  protected:
    // The nodes go before the base tear-down, while the machine they hang on is still there, and
    // the pointers are cleared so that nothing reaches a released node afterwards.
    void TearDown() override {
        for (uint32_t layer : {1u, 2u}) AdvSpriteNodeRelease(m_->layers[layer].pNode);
        for (uint32_t layer : {1u, 2u}) m_->layers[layer].pNode = nullptr;
        // The source is shared by the whole process, so the folder test's answer for TMPDIR would
        // otherwise carry over into later tests.
        HostSetEnvSource(nullptr);
        UtilityFixture::TearDown();
    }
    // Gives a layer a sprite of width x height pixels.
    KivHandle Layer(uint32_t layer, int32_t width, int32_t height) {
        // A node already in the layer is overwritten, not released. Call this once for each layer,
        // or release the old node first as the stretch step does.
        SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, layer);
        node->hSprite = KivSpriteCreate(0, width, height, 0);
        m_->layers[layer].pNode = node;
        return node->hSprite;
    }
    // Copies the locked pixels. The pitch counts pixels, not bytes, so pitch times height is the
    // number of values; a 4 x 2 sprite with a pitch of 4 gives 8.
    std::vector<uint32_t> Pixels(KivHandle sprite) {
        int32_t pitch = 0, height = 0;
        const uint32_t* p = KivSpriteLock(sprite, &pitch, &height);
        return std::vector<uint32_t>(p, p + size_t(pitch) * size_t(height));
    }
};

TEST_F(FileCommandsTest, LayerPicturesGoToFilesAndComeBack) {
    KivHandle a = Layer(1, 4, 2);
    KivRect left = {0, 0, 2, 2};
    // The whole sprite is painted first and its left half painted over, so both rows read
    // 0x80FF0000 twice, then 0xFF0000FF twice. The differing top bytes show whether alpha survives
    // the file.
    KivSpritePaint(a, nullptr, 0xFF0000FF);
    KivSpritePaint(a, &left, 0x80FF0000);
    Call(AdvCmdSavePng, {1, Put(0, "shot.png")});
    Call(AdvCmdSaveJpeg, {1, Put(0, "shot.jpg")});
    Call(AdvCmdSavePng, {3, Put(0, "none.png")});  // an empty layer
    // Reading the trace also empties it, so one copy is kept and both channels are checked from
    // that.
    std::vector<testsupport::TraceLine> trace = Trace();
    EXPECT_EQ(testsupport::TraceTexts(trace, "10"),
              (std::vector<std::string>{"Save Png 1, shot.png", "Save Jpeg 1, shot.jpg"}));
    EXPECT_EQ(testsupport::TraceTexts(trace, "0"),
              std::vector<std::string>{"Can't Save Png 3, none.png"});

    // JPEG is lossy and has no alpha, so only the size of the decoded picture is compared.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(testsupport::ReadBytes(root_ + "/shot.jpg", &bytes));
    KivImage jpeg;
    std::string error;
    ASSERT_TRUE(KivImageDecode(bytes.data(), bytes.size(), &jpeg, &error)) << error;
    EXPECT_EQ(jpeg.nWidth, 4);
    EXPECT_EQ(jpeg.nHeight, 2);

    // The PNG keeps every pixel with its alpha; loading it replaces the picture and its size.
    KivHandle b = Layer(2, 1, 1);
    // Layer 2 starts at 1 x 1, so a width of 4 can only come from the file. The handle b stays the
    // same across the load.
    Call(AdvCmdLoadFile, {2, Put(0, "shot.png")});
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(KivSpriteGetWidth(b), 4);
    EXPECT_EQ(Pixels(b), Pixels(a));
    Call(AdvCmdLoadFile, {2, Put(0, "missing.png")});
    EXPECT_EQ(Result(), 0);
    // The file exists, but layer 5 has no sprite to take it, so the result is 0 just as for a
    // missing file.
    Call(AdvCmdLoadFile, {5, Put(0, "shot.png")});
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Texts("10"),
              (std::vector<std::string>{"Load File 2, shot.png", "Can't Load File 2, missing.png",
                                        "Can't Load File 5, shot.png"}));

    // Stretched into a 2 x 1 picture, each pixel averages the 2 x 2 it covers.
    KivHandle small = KivSpriteCreate(0, 2, 1, 0);
    // The target has to be 2 x 1, so layer 2 gets a new node; the old one is released first
    // because the assignment would lose it.
    AdvSpriteNodeRelease(m_->layers[2].pNode);
    m_->layers[2].pNode = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, 2);
    m_->layers[2].pNode->hSprite = small;
    // Layer 1 is the source and layer 2 the target. 4 / 2 columns and 2 / 1 rows give blocks of 2
    // x 2, each of one colour, so the averages are exact and need no rounding.
    Call(AdvCmdStretchImage, {1, 2, 0});
    EXPECT_EQ(Pixels(small), (std::vector<uint32_t>{0x80FF0000, 0xFF0000FF}));
}

TEST_F(FileCommandsTest, FilesAreDeletedAndRenamedButNeverOverwritten) {
    ASSERT_TRUE(testsupport::WriteText(root_ + "/a.txt", "a"));
    ASSERT_TRUE(testsupport::WriteText(root_ + "/b.txt", "b"));
    // The target name is taken, so the rename fails and b.txt keeps its own text.
    Call(AdvCmdFileRename, {Put(0, "a.txt"), Put(1, "b.txt")});
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(testsupport::ReadText(root_ + "/b.txt"), "b");
    // This succeeds only because the refused rename left a.txt in place.
    Call(AdvCmdFileRename, {Put(0, "a.txt"), Put(1, "c.txt")});
    EXPECT_EQ(Result(), 1);
    Call(AdvCmdFileDelete, {Put(0, "c.txt")});
    EXPECT_EQ(Result(), 1);
    // The file went with the first delete, so the second one reports 0.
    Call(AdvCmdFileDelete, {Put(0, "c.txt")});
    EXPECT_EQ(Result(), 0);
    std::vector<testsupport::TraceLine> trace = Trace();
    EXPECT_EQ(testsupport::TraceTexts(trace, "10"),
              (std::vector<std::string>{"Rename a.txt c.txt", "Delete c.txt"}));
    EXPECT_EQ(testsupport::TraceTexts(trace, "0"),
              (std::vector<std::string>{"Can't Rename a.txt b.txt", "Can't Delete c.txt"}));
    EXPECT_FALSE(testsupport::Exists(root_ + "/a.txt"));
}

TEST_F(FileCommandsTest, FoldersGoIntoSlotsWithoutTheirLastSeparator) {
    // A lambda without captures can use a static but not a local, and the pointer it returns must
    // stay valid after it returns.
    static std::string temp;
    temp = root_ + "/tmp/";
    // The value ends in a separator, so the expected "/tmp" shows that the command removes it.
    // Other variables read as unset.
    HostSetEnvSource([](const char* name) -> const char* {
        return std::string(name) == "TMPDIR" ? temp.c_str() : nullptr;
    });
    AdvStrCopy(SaveDir, sizeof SaveDir, (root_ + "/save").c_str());
    Call(AdvCmdGetTempFolder, {SlotRef(2)});
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(SlotText(2), root_ + "/tmp");
    Call(AdvCmdGetSaveFolder, {SlotRef(3)});
    EXPECT_EQ(SlotText(3), root_ + "/save");
    Call(AdvCmdGetExeFolder, {SlotRef(4)});
    EXPECT_EQ(SlotText(4), root_);
    // SaveDir is global and the tear-down here does not restore it, so it is emptied by hand.
    SaveDir[0] = 0;
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"Get Temp Folder " + root_ + "/tmp",
                                                     "Get Save Folder " + root_ + "/save",
                                                     "Get Exe Folder " + root_}));
    // None of these values refers to a string slot. Each gives 0 and one message, hence three
    // equal lines.
    for (uint32_t wrong : {5u, 0x10000010u, uint32_t(ADV_STRINGREF_EMPTY)}) {
        Call(AdvCmdGetTempFolder, {wrong});
        EXPECT_EQ(Result(), 0);
    }
    EXPECT_EQ(Texts("0"), std::vector<std::string>(3, Wrong("Get Temp Folder")));
}

TEST_F(FileCommandsTest, FileExistLooksNamesUpAsDataFiles) {
    ASSERT_TRUE(testsupport::WriteText(root_ + "/data.txt", "x"));
    // An archive of the search locations: a ZIP file named ".pac".
    int error = 0;
    zip_t* zip = zip_open((root_ + "/pack.pac").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    // libzip does not copy the buffer and reads it only in zip_close, so the bytes must live until
    // then. The last argument, 0, keeps it from freeing them.
    static const char kData[] = "y";
    zip_source_t* source = zip_source_buffer(zip, kData, 1, 0);
    ASSERT_GE(zip_file_add(zip, "INNER.TXT", source, ZIP_FL_OVERWRITE), 0);
    // The archive is written to disk here, so it must be closed before the lookup.
    ASSERT_EQ(zip_close(zip), 0);
    KivSystemPathSet("pack");
    // The entry is stored as INNER.TXT, so this also shows that case does not matter inside an
    // archive.
    Call(AdvCmdFileExist, {Put(0, "inner.txt")});
    EXPECT_EQ(Result(), 1);
    // The archive leaves the search and its trace line is dropped, so the list below holds the two
    // loose-file lookups alone.
    KivSystemPathClear();
    Trace();
    Call(AdvCmdFileExist, {Put(0, "DATA.TXT")});
    EXPECT_EQ(Result(), 1);
    Call(AdvCmdFileExist, {Put(0, "nothing.txt")});
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Texts("10"),
              (std::vector<std::string>{"[1] file_exist DATA.TXT", "[0] file_exist nothing.txt"}));
}

TEST_F(FileCommandsTest, TextFileSaveConvertsAndAppends) {
    // In the first case \n becomes CR LF and \' becomes a double quote, while the unknown \x stays
    // as written. A backslash at the very end has nothing to escape and stays too.
    struct Case {
        std::string text, file;
    } cases[] = {
        {"a\\nb\\'c\\x", "a\r\nb\"c\\x"},
        {"\\", "\\"},
        {"\x95\\n", "\x95\\n"},  // the trail byte 0x5C of a kanji is no backslash
    };
    for (const Case& c : cases) EXPECT_EQ(AdvTextFileConvert(c.text.c_str()), c.file) << c.text;

    Call(AdvCmdTextFileSave, {Put(0, "out.txt"), Put(1, "one\\n")});
    // The result counts the bytes written after conversion: three letters plus CR LF make 5.
    EXPECT_EQ(Result(), 5);
    // The second call appends and counts its own 3 bytes, not the 8 now in the file.
    Call(AdvCmdTextFileSave, {Put(0, "out.txt"), Put(1, "two")});
    EXPECT_EQ(Result(), 3);
    EXPECT_EQ(testsupport::ReadText(root_ + "/out.txt"), "one\r\ntwo");
    // Missing folders are not created, so the write fails with 0.
    Call(AdvCmdTextFileSave, {Put(0, "no/such/folder.txt"), Put(1, "x")});
    EXPECT_EQ(Result(), 0);
    std::vector<testsupport::TraceLine> trace = Trace();
    // The log shows the text as the script gave it, before conversion.
    EXPECT_EQ(testsupport::TraceTexts(trace, "10"),
              (std::vector<std::string>{"Text File Save [out.txt][one\\n]",
                                        "Text File Save [out.txt][two]"}));
    EXPECT_EQ(testsupport::TraceTexts(trace, "0"),
              std::vector<std::string>{"Text File Save error [no/such/folder.txt]"});
}

}  // namespace
