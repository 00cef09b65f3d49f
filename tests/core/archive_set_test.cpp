// "archive.dat": which set is registered, and its failures.
#include <gtest/gtest.h>

#include <zip.h>

#include "core/adv_system_data.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "support/game_fixture.h"

using namespace testsupport;

namespace {

// Gives each test its own temporary game folder and clears the search path before and after, so a
// location registered by one test cannot answer a read in the next.
class ArchiveSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = MakeTempDir("archives");
        HostSetGameFolder(root_);
        KivSystemPathClear();
        trace_.Open(root_);
    }
    void TearDown() override {
        KivDeviceShutdown();
        KivSystemPathClear();
        RemoveTree(root_);
    }

    // Builds a one-file archive under data/. A failed ASSERT here leaves only this helper, and the
    // test itself runs on.
    void Pac(const std::string& name, const std::string& file, const std::string& text) {
        std::string path = root_ + "/data/" + name + ".pac";
        WriteText(path, "");
        int error = 0;
        zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
        // zip_close, so text must live until then.
        zip_source_t* src = zip_source_buffer(zip, text.data(), text.size(), 0);
        ASSERT_GE(zip_file_add(zip, file.c_str(), src, ZIP_FL_OVERWRITE), 0);
        ASSERT_EQ(zip_close(zip), 0);
    }

    // Gives "(none)" for a file that is not found, which keeps it apart from an empty one.
    std::string Read(const char* name) {
        KivFileInfo info;
        HostFile* file = KivFileCreate(name, &info);
        if (!file) return "(none)";
        std::string text(info.dwSize, '\0');
        uint32_t got = 0;
        HostFileRead(file, text.data(), info.dwSize, &got);
        HostFileClose(file);
        return text;
    }

    std::vector<TraceLine> Trace() { return trace_.Take(); }

    std::string root_;
    TraceCapture trace_;
};

}  // namespace

TEST_F(ArchiveSetTest, RegistersTheNamesOfTheSet) {
    Pac("base", "A.TXT", "base");
    Pac("patch", "a.txt", "patch");
    Pac("other", "A.TXT", "other");
    // A comma ends a set and bars part its names. Set 1 is "\r\n base |\t| patch ", which gives
    // base, then patch: blanks around names are dropped and the tab-only name is skipped without
    // an error.
    WriteText(root_ + "/data/archive.dat", "other,\r\n base |\t| patch ");
    ASSERT_EQ(AdvArchiveSet(1), 1);
    // The newest location is searched first: the patch wins over the base archive.
    EXPECT_EQ(Read("a.txt"), "patch");
    EXPECT_TRUE(Trace().empty());
}

TEST_F(ArchiveSetTest, FailuresAreShownAndNothingIsRegistered) {
    // No archive list anywhere.
    EXPECT_EQ(AdvArchiveSet(0), 0);
    // A set beyond the last.
    Pac("base", "A.TXT", "base");
    WriteText(root_ + "/csv/archive.dat", "base");
    EXPECT_EQ(AdvArchiveSet(1), 0);
    // base.pac exists by now, so "(none)" shows that the failed call registered nothing.
    EXPECT_EQ(Read("A.TXT"), "(none)");
    std::vector<TraceLine> trace = Trace();
    ASSERT_EQ(trace.size(), 2u);
    // A missing list and a set number past the end report different texts.
    EXPECT_EQ(trace[0].fields, (std::vector<std::string>{"error", "ArchiveData Fail", "ok"}));
    EXPECT_EQ(trace[1].fields, (std::vector<std::string>{"error", "ArchiveData Read Fail", "ok"}));
    // The list in csv/ serves when data/ has none.
    EXPECT_EQ(AdvArchiveSet(0), 1);
    EXPECT_EQ(Read("A.TXT"), "base");
}

TEST_F(ArchiveSetTest, SetNumberBelowZeroTakesTheFirstSet) {
    Pac("base", "A.TXT", "base");
    // There is no other.pac, so reading "base" shows that -1 chose set 0.
    WriteText(root_ + "/data/archive.dat", "base,other");
    EXPECT_EQ(AdvArchiveSet(-1), 1);
    EXPECT_EQ(Read("A.TXT"), "base");
    EXPECT_TRUE(Trace().empty());
}
