/*
 * Gives the harnesses one temporary folder per process, a single KIV set-up that uses it as the
 * game folder, and one script machine held in a KIV task's data. Machine() calls InitKiv(), which
 * calls Folder(), so a harness may start with whichever it needs. The rest turns bytes into files
 * or seeds: Split() and Join() agree on one layout for inputs made of several parts.
 */
#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/script_machine.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"

namespace fuzz {

const std::string& Folder() {
    // Never destroyed, so that the exit handler below can still use it.
    static const std::string& folder = *new std::string([] {
        // mkdtemp replaces the X's in place, so the string returned below already holds the real
        // folder name.
        std::string pattern = std::filesystem::temp_directory_path().string() + "/advfuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return pattern;
    }());
    return folder;
}

void Write(const std::string& name, const uint8_t* data, size_t size) {
    std::filesystem::path path = Folder() + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void Remove(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove_all(Folder() + "/" + name, ignored);
}

void InitKiv() {
    static bool done = false;
    if (done) return;
    done = true;
    HostSetGameFolder(Folder());
    KivDeviceOptions options;
    options.errorLogFile = Folder() + "/error.log";
    // The trace goes to standard output, which ./run fuzz closes (-close_fd_mask=1): the lines
    // cost little, and the console copy of errors on standard error is not made.
    options.traceFile = "-";
    KivDeviceConfigure(options, nullptr);
}

namespace {
KivHandle g_task;
ScriptMachine* g_machine;
}  // namespace

ScriptMachine* Machine() {
    if (g_machine) return g_machine;
    InitKiv();
    void* data = nullptr;
    g_task = KivTaskCreate([](void*) {}, nullptr, uint32_t(sizeof(AdvTaskData)), &data, 1, 0,
                           "fuzz");
    KivTaskSetTaskData(g_task);
    g_machine = &static_cast<AdvTaskData*>(data)->machine;
    g_machine->hEngineList = KivListCreate();
    // Exit handlers run in reverse order of registration. Folder() registered its own during
    // InitKiv(), so the machine's list and task are freed before the folder is removed.
    std::atexit([] {
        while (void* entry = KivListPopFirst(g_machine->hEngineList)) KivMemoryFree(entry);
        KivListRelease(g_machine->hEngineList);
        KivTaskFree(g_task);
    });
    return g_machine;
}

// Gives exactly `parts` entries however short the input is, so callers can index them unchecked.
// With two parts, 02 00 41 42 43 splits into 41 42 and 43.
std::vector<FuzzBytes> Split(const uint8_t* data, size_t size, size_t parts) {
    std::vector<FuzzBytes> out;
    size_t at = 0;
    for (size_t i = 0; i < parts; ++i) {
        if (i + 1 == parts) {
            out.emplace_back(data + at, data + size);
            break;
        }
        size_t length = 0;
        if (at + 2 <= size) length = size_t(data[at]) | size_t(data[at + 1]) << 8;
        // A lone byte cannot hold a length: it is skipped and the part is empty.
        at = at + 2 <= size ? at + 2 : size;
        if (length > size - at) length = size - at;
        out.emplace_back(data + at, data + at + length);
        at += length;
    }
    return out;
}

FuzzBytes Join(const std::vector<FuzzBytes>& parts) {
    FuzzBytes out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i + 1 < parts.size()) {
            // Just the low 16 bits of the size are kept, so every part but the last must stay
            // below 65536 bytes.
            out.push_back(uint8_t(parts[i].size()));
            out.push_back(uint8_t(parts[i].size() >> 8));
        }
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    return out;
}

FuzzBytes Bytes(const std::string& text) { return FuzzBytes(text.begin(), text.end()); }

FuzzBytes Table(const std::vector<uint32_t>& words) {
    FuzzBytes out(16, 0);
    out[0] = 'T';
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(w >> (8 * k)));
    return out;
}

}  // namespace fuzz
