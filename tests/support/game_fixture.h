// End-to-end test support: a temporary game folder, the assembler, and advrun run as a child
// process with its own XDG folders, so that tests neither see nor touch the user's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Test sources are compiled to Shift-JIS; what the trace and the dump hold is UTF-8. u8 literals
// keep UTF-8 whatever the execution character set.
inline std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string MakeTempDir(const std::string& tag);
void RemoveTree(const std::string& path);
bool WriteText(const std::string& path, const std::string& text);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);

struct ProcessResult {
    int status = -1;     // exit status, or -1 when it did not exit normally
    std::string output;  // stdout and stderr together
};
ProcessResult RunProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment = {});

// One trace line: FRAME, TARGET, TEXT (for a box: caption, text, answer in `fields`).
struct TraceLine {
    uint32_t frame = 0;
    std::string target;
    std::string text;
    std::vector<std::string> fields;  // the text split at tabs
};
std::vector<TraceLine> ParseTrace(const std::string& text);

// A game folder under a fresh temporary folder, with private XDG folders beside it.
class GameFolder {
public:
    // `product` must be unique per test: it names the single-instance lock.
    explicit GameFolder(const std::string& product);
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    const std::string& root() const { return root_; }  // the temporary folder
    const std::string& dir() const { return dir_; }    // the game folder
    std::string save() const { return dir_ + "/save"; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // version.ini with the given Comments; `product` empty writes no ProductName.
    void WriteVersion(const std::string& comments = "", bool withProduct = true);
    // Assembles a script into the game folder; returns the assembler's output on failure.
    bool Assemble(const std::string& source, std::string* output = nullptr,
                  const std::vector<std::string>& flags = {});
    // The value of label `n` (1 = the first defined) in the assembled "Point.dat": its code
    // offset; 0 when there is none.
    uint32_t LabelValue(uint32_t n) const;

    struct Run {
        int status = -1;
        std::string output;
        std::vector<TraceLine> trace;
        std::string dump;  // the --dump JSON
    };
    // Runs advrun --headless --trace ... --dump ... with `args` before the game folder and
    // `switches` after it.
    Run Start(const std::vector<std::string>& args = {},
              const std::vector<std::string>& switches = {}) const;
    std::vector<std::string> Environment() const;

    const std::string& product() const { return product_; }

private:
    std::string product_;
    std::string root_;
    std::string dir_;
};

// The numbers of a top-level array or number in the dump JSON ("var", "pc", ...); empty when
// the key is missing.
std::vector<int64_t> DumpNumbers(const std::string& json, const std::string& key);
// The text of a nested object in the dump JSON ("save"), for DumpNumbers and DumpString on its
// keys; empty when the key is missing.
std::string DumpObject(const std::string& json, const std::string& key);
// A string value (first match of the key), its escapes undone; empty when the key is missing.
std::string DumpString(const std::string& json, const std::string& key);

// Trace lines of one target, texts only.
std::vector<std::string> TraceTexts(const std::vector<TraceLine>& trace, const std::string& target);

// The target-10 lines of the machine's reset (at start-up, `reset`, a `ret` with nothing to
// return to) and of its release at exit: one "action_uninit" for each of the 16 action sets.
// `lines` with them before and after, as a whole run traces them.
std::vector<std::string> ActionReleaseLines();
std::vector<std::string> BetweenReleases(const std::vector<std::string>& lines);

bool TraceHas(const std::vector<TraceLine>& trace, const std::string& target,
              const std::string& text);

// The trace of an in-process test: the device writes it, with the error log, into the test's
// folder. Take() returns what was written so far, and the trace starts afresh.
class TraceCapture {
public:
    void Open(const std::string& folder);
    std::vector<TraceLine> Take();
    std::vector<std::string> Texts(const std::string& target) { return TraceTexts(Take(), target); }

private:
    std::string folder_;
    std::string file_;
    int count_ = 0;
};

}  // namespace testsupport
