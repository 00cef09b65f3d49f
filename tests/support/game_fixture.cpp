/*
 * Runs the assembler and the player as child processes on a throwaway folder and turns what they
 * leave behind, a tab-separated trace and a JSON dump, into values a test can compare. GameFolder
 * builds the folder tree, Assemble has the game written into it, and Start launches the player on
 * it through RunProcess, then parses both files. The Dump functions scan text rather than parse
 * JSON, so they depend on the spacing between a key and its value. TraceCapture instead reads the
 * trace of the device in the test's own process, and shuts that device down before each read.
 */
#include "support/game_fixture.h"

#include "platform/kiv/kiv_device.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

// mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating zero.
// The result is empty when no folder could be made.
std::string MakeTempDir(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("advtest-" + tag + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) return "";
    return buffer.data();
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// An error from creating the parent folders is dropped here; the stream then fails to open and the
// result is false.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool WriteText(const std::string& path, const std::string& text) {
    return WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened leaves `bytes` as it was, which is why ReadText gives an empty
// string for a missing file.
bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes;
    ReadBytes(path, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Blocks until the child has ended. posix_spawn does not search PATH, so args[0] must be the path
// of the program, and `args` must not be empty. The status stays at -1 when the spawn fails.
ProcessResult RunProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment) {
    ProcessResult result;
    std::string outPath = MakeTempDir("out") + "/output";
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The child's environment: ours, with the given NAME=VALUE entries replacing their names.
    std::vector<std::string> env;
    // An inherited entry is dropped when a given one has the same name: with HOME=/a inherited and
    // HOME=/b given, the child sees only HOME=/b.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& r : environment)
            if (r.substr(0, r.find('=')) == name) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    // The pointers borrow from the strings in `env`, so they are taken only once that vector has
    // stopped growing; a later push_back could move the strings.
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to a file and not a pipe, so a child that prints a lot cannot stall on a full
    // pipe while the parent sits in waitpid.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added: descriptor 1 must be open before it is
    // duplicated. Both descriptors then share one file offset, so stderr does not overwrite
    // stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.output = ReadText(outPath);
    RemoveTree(fs::path(outPath).parent_path().string());
    return result;
}

// Lines with fewer than two tabs are skipped. "12\tbox\tA\tB" gives frame 12, target "box", text
// "A\tB" and the fields "A" and "B".
std::vector<TraceLine> ParseTrace(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        TraceLine t;
        size_t a = line.find('\t');
        size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        t.frame = uint32_t(std::strtoul(line.substr(0, a).c_str(), nullptr, 10));
        t.target = line.substr(a + 1, b - a - 1);
        t.text = line.substr(b + 1);
        size_t start = 0;
        for (;;) {
            size_t tab = t.text.find('\t', start);
            // At the last field `tab` is npos, and substr clamps the huge count to the end of the
            // text. An empty text therefore still yields one empty field.
            t.fields.push_back(t.text.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        lines.push_back(t);
    }
    return lines;
}

GameFolder::GameFolder(const std::string& product) : product_(product) {
    root_ = MakeTempDir("game");
    dir_ = root_ + "/game";
    fs::create_directories(dir_);
    // These folders must match the names Environment() hands to the player.
    for (const char* d : {"data-home", "data-dirs", "config", "state", "runtime", "home"})
        fs::create_directories(root_ + "/" + d);
}

GameFolder::~GameFolder() { RemoveTree(root_); }

std::vector<std::string> GameFolder::Environment() const {
    return {"XDG_DATA_HOME=" + root_ + "/data-home", "XDG_DATA_DIRS=" + root_ + "/data-dirs",
            "XDG_CONFIG_HOME=" + root_ + "/config",  "XDG_STATE_HOME=" + root_ + "/state",
            "XDG_RUNTIME_DIR=" + root_ + "/runtime", "HOME=" + root_ + "/home"};
}

void GameFolder::WriteVersion(const std::string& comments, bool withProduct) {
    std::string text = "[Version]\nCompanyName=Test Works/" + product_ + "\n";
    if (withProduct) text += "ProductName=" + product_ + "\n";
    text += "OriginalFilename=" + product_ + ".exe\nComments=" + comments + "\n";
    WriteText(path("version.ini"), text);
}

// The source is kept in the root, beside the game folder and not in it. `output` is filled on
// success as well as on failure.
bool GameFolder::Assemble(const std::string& source, std::string* output,
                          const std::vector<std::string>& flags) {
    std::string file = root_ + "/script.asm";
    WriteText(file, source);
    std::vector<std::string> args = {ADVASM_PATH, "-o", dir_};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back(file);
    ProcessResult r = RunProcess(args);
    if (output) *output = r.output;
    return r.status == 0;
}

// Labels are counted back from the end of the file, low byte first: label 1 is the last four
// bytes, and label 2 of a 40-byte file is bytes 32 to 35. A file too short for label `n` gives 0.
uint32_t GameFolder::LabelValue(uint32_t n) const {
    std::vector<uint8_t> b;
    if (n == 0 || !ReadBytes(path("Point.dat"), &b) || b.size() < 16 + 4 * size_t(n)) return 0;
    const size_t at = b.size() - 4 * size_t(n);
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

GameFolder::Run GameFolder::Start(const std::vector<std::string>& args,
                                  const std::vector<std::string>& switches) const {
    std::string trace = root_ + "/trace.txt";
    std::string dump = root_ + "/dump.json";
    // Results of an earlier Start are removed first, so a run that dies before writing leaves an
    // empty trace and dump instead of the previous ones.
    std::remove(trace.c_str());
    std::remove(dump.c_str());
    std::vector<std::string> argv = {ADVRUN_PATH, "--headless", "--trace", trace, "--dump", dump};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(dir_);
    argv.insert(argv.end(), switches.begin(), switches.end());
    ProcessResult r = RunProcess(argv, Environment());
    Run run;
    run.status = r.status;
    run.output = r.output;
    run.trace = ParseTrace(ReadText(trace));
    run.dump = ReadText(dump);
    return run;
}

std::vector<int64_t> DumpNumbers(const std::string& json, const std::string& key) {
    std::vector<int64_t> numbers;
    size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return numbers;
    // The 3 covers the two quotes and the colon, so `at` now stands just behind the colon.
    at += key.size() + 3;
    while (at < json.size() && json[at] == ' ') ++at;
    bool array = at < json.size() && json[at] == '[';
    if (array) ++at;
    while (at < json.size()) {
        char* end = nullptr;
        long long v = std::strtoll(json.c_str() + at, &end, 10);
        // Nothing was converted: an empty array, or a value that is not a number. strtoll skips
        // leading white space, so a space or line break after a comma does no harm.
        if (end == json.c_str() + at) break;
        numbers.push_back(v);
        at = size_t(end - json.c_str());
        // A comma must follow a number directly for the array to go on. A plain number ends the
        // loop after one pass.
        if (!array || json[at] != ',') break;
        ++at;
    }
    return numbers;
}

// The key must be followed by a colon, one space and the brace. Depth counting finds the matching
// brace, and the result includes both; text that ends before the match gives an empty string.
std::string DumpObject(const std::string& json, const std::string& key) {
    size_t at = json.find("\"" + key + "\": {");
    if (at == std::string::npos) return std::string();
    at = json.find('{', at);
    int depth = 0;
    bool quoted = false;
    for (size_t i = at; i < json.size(); ++i) {
        const char c = json[i];
        if (quoted) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and braces inside strings stay uncounted.
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return json.substr(at, i + 1 - at);
        }
    }
    return std::string();
}

std::string DumpString(const std::string& json, const std::string& key) {
    size_t at = json.find("\"" + key + "\": \"");
    if (at == std::string::npos) return std::string();
    std::string text;
    // The 5 covers the key's two quotes, the colon, the space and the opening quote of the value.
    for (size_t i = at + key.size() + 5; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] != '\\' || i + 1 >= json.size()) {
            text += json[i];
        } else if (json[i + 1] == 'u' && i + 5 < json.size()) {
            text += char(std::strtol(json.substr(i + 2, 4).c_str(), nullptr, 16));
            i += 5;
        } else {
            text += json[++i];
        }
    }
    return text;
}

std::vector<std::string> ActionReleaseLines() { return std::vector<std::string>(16, "action_uninit"); }

// One line in gives 33 out: 16 releases, the line, 16 releases.
std::vector<std::string> BetweenReleases(const std::vector<std::string>& lines) {
    std::vector<std::string> all = ActionReleaseLines();
    all.insert(all.end(), lines.begin(), lines.end());
    const std::vector<std::string> release = ActionReleaseLines();
    all.insert(all.end(), release.begin(), release.end());
    return all;
}

std::vector<std::string> TraceTexts(const std::vector<TraceLine>& trace, const std::string& target) {
    std::vector<std::string> texts;
    for (const TraceLine& t : trace)
        if (t.target == target) texts.push_back(t.text);
    return texts;
}

bool TraceHas(const std::vector<TraceLine>& trace, const std::string& target,
              const std::string& text) {
    for (const TraceLine& t : trace)
        if (t.target == target && t.text == text) return true;
    return false;
}

// Each call moves on to a new file, trace0.txt, then trace1.txt, while the error log keeps its
// name.
void TraceCapture::Open(const std::string& folder) {
    folder_ = folder;
    KivDeviceOptions options;
    options.traceFile = folder_ + "/trace" + std::to_string(count_++) + ".txt";
    options.errorLogFile = folder_ + "/error.log";
    file_ = options.traceFile;
    KivDeviceConfigure(options, nullptr);
}

// Needs an earlier Open(). The file must be read before the new Open(), which points `file_` at
// the next trace.
std::vector<TraceLine> TraceCapture::Take() {
    KivDeviceShutdown();
    std::vector<TraceLine> lines = ParseTrace(ReadText(file_));
    Open(folder_);
    return lines;
}

}  // namespace testsupport
