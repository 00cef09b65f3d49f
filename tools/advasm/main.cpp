// advasm [-o OUTDIR] [--scramble] FILE.asm: assembles a script into the five files of a game.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

#include "assembler.h"

namespace {

// Returns 2, so that a caller can tell a wrong command line from a failed assembly or write, which
// end in 1.
int Usage() {
    std::fprintf(stderr, "usage: advasm [-o OUTDIR] [--scramble] FILE.asm\n");
    return 2;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing before the state is read makes an error in flushing the last bytes count as a
    // failure. A failed open shows up in the same result.
    out.close();
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string input;
    std::filesystem::path outDir = ".";
    bool scramble = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // As the last argument, -o has no value to take; it then falls through to the '-' test and
        // ends in the usage text.
        if (arg == "-o" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (arg == "--scramble") {
            scramble = true;
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (input.empty()) {
            input = arg;
        } else {
            return Usage();
        }
    }
    if (input.empty()) return Usage();

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: error: cannot open the file\n", input.c_str());
        return 1;
    }
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    advasm::Output output;
    std::vector<advasm::Diagnostic> errors;
    if (!advasm::Assemble(source, scramble, &output, &errors)) {
        for (const advasm::Diagnostic& e : errors)
            std::fprintf(stderr, "%s:%d: error: %s\n", input.c_str(), e.line, e.message.c_str());
        return 1;
    }

    // Each file is written beside its final name first, so that a failed write leaves the old
    // files whole and no mixture of old and new.
    const std::pair<const char*, const std::vector<uint8_t>*> files[] = {
        {"Script.src", &output.script}, {"Point.dat", &output.point}, {"Mem.dat", &output.mem},
        {"Text.dat", &output.text},     {"File.dat", &output.file},
    };
    std::error_code ec;
    // The result is not tested here: without the folder, the first WriteFile below fails and
    // reports it.
    std::filesystem::create_directories(outDir, ec);
    bool ok = true;
    for (const auto& [name, bytes] : files) {
        if (!WriteFile(outDir / (std::string(name) + ".tmp"), *bytes)) {
            std::fprintf(stderr, "%s: error: cannot write\n", (outDir / name).c_str());
            ok = false;
            break;
        }
    }
    // Runs after a failed write as well, since it also clears the temporary files; ok then holds
    // back the renames.
    for (const auto& [name, bytes] : files) {
        std::filesystem::path tmp = outDir / (std::string(name) + ".tmp");
        if (ok) {
            std::filesystem::rename(tmp, outDir / name, ec);
            if (ec) {
                std::fprintf(stderr, "%s: error: cannot write\n", (outDir / name).c_str());
                ok = false;
            }
        }
        // After a successful rename the temporary name is gone, which remove does not treat as an
        // error. Otherwise this deletes what was left behind.
        std::filesystem::remove(tmp, ec);
    }
    return ok ? 0 : 1;
}
