// "system.dat" (settings, sound settings, SystemMemory, read-text and file-seen flags),
// "archive.dat" and the deletion of save data after a script update.
#pragma once

#include <cstdint>
#include <vector>

struct AdvTaskData;

enum : uint16_t { ADV_SYSTEM_DAT_HEADER = 26 };

// 1 read and applied; 0 failed (missing, or damaged and moved aside as "system.dat.bad"): the
// defaults may be made; -1 there but unreadable (or not moved aside): it must stay as it is.
int AdvSystemDataLoad(AdvTaskData* task);
int AdvSystemDataCreate(AdvTaskData* task);  // defaults, then written; 1 or 0
int AdvSystemDataSave(AdvTaskData* task);    // 1 or 0
int AdvArchiveSet(int set);                  // 1 or 0
int AdvSaveDataDelete(void);                 // 1 or 0

void AdvSystemSettingsDefault(AdvTaskData* task);
// Reads the u32 at `offset` into a data file's data (found through KivFileCreate).
bool AdvDataFileReadWord(const char* name, uint32_t offset, uint32_t* value);
// The bytes of "system.dat" for the task's current state, and the parse of them. The parse
// changes the task only when the whole file is well formed.
std::vector<uint8_t> AdvSystemDataEncode(const AdvTaskData* task);
bool AdvSystemDataDecode(const std::vector<uint8_t>& file, AdvTaskData* task);
