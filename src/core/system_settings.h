// The settings kept in "system.dat" across runs.
#pragma once

#include <cstdint>

struct NameColourEntry {
    uint32_t bUsed;
    uint32_t dwColour1;
    uint32_t dwColour2;
    uint32_t dwNameLength;
    char szName[32];
};

struct SystemSettings {
    uint32_t dwScriptStamp;
    uint32_t bAllMosaicThumbnail;
    uint32_t dwWindowMode;  // 0 window, 1 full screen
    uint32_t bSkipUnread;
    uint32_t bEffect;
    uint32_t bAspectPosition;
    int32_t nLastSaveSlot;
    uint32_t dwAutoSpeed;
    uint32_t dwTextSpeed;
    uint32_t dwCursorHideTime;
    int32_t nWindowBaseImage;
    int32_t nWindowAlpha;
    NameColourEntry nameColour[16];
};

// Twelve words (48 bytes) plus 16 name entries of 48 bytes (768) give 816. A field added to or
// resized in SystemSettings changes that sum, so this value must change with it.
enum : uint32_t { ADV_SYSTEM_SETTINGS_BYTES = 816 };
