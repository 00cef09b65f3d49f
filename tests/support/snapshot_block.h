// One snapshot block round-tripped in a test: saved into bytes, parsed into a stage, applied after
// a reset when the parse passed, as the snapshot loader does for each of its blocks.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/adv_bytes.h"
#include "core/adv_script.h"
#include "core/script_machine.h"
#include "save/snapshot.h"

namespace testsupport {

template <typename SaveFn>
std::vector<uint8_t> SaveBlock(const ScriptMachine& m, SaveFn save) {
    std::vector<uint8_t> bytes;
    ByteWriter w(&bytes);
    save(m, w);
    return bytes;
}

// The parse's reason for refusing the bytes, or "" when they were applied. `staged` is a
// scratch machine for the stage.
template <typename ParseFn, typename ApplyFn>
std::string RestoreBlock(ScriptMachine* live, ScriptMachine* staged,
                         const std::vector<uint8_t>& bytes, ParseFn parse, ApplyFn apply) {
    std::memset(static_cast<void*>(staged), 0, sizeof(ScriptMachine));
    SnapshotStage stage = {};
    stage.lpLive = live;
    stage.lpMachine = staged;
    stage.lpData = bytes.data();
    stage.size = bytes.size();
    ByteReader r(bytes.data(), bytes.size());
    const char* reason = parse(r, stage);
    if (!reason && !r.ok()) reason = "cut short";
    if (reason) return reason;
    AdvScriptReset(live);
    apply(*live, stage);
    return "";
}

}  // namespace testsupport
