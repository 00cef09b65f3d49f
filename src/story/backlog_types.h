// The records of the backlog that live in the script machine: the last 128 lines the message
// window showed and the window that shows them. Plain data: the zero state is the start state.
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"

enum : uint32_t {
    ADV_BACKLOG_RECORDS = 128,
    ADV_BACKLOG_NAME_BYTES = 64,
    ADV_BACKLOG_TEXT_BYTES = 384,
    ADV_BACKLOG_VOICE_BYTES = 32,
    ADV_BACKLOG_RECORD_BYTES = 492,  // a record as the snapshot stores it
    ADV_BACKLOG_IMAGE_BYTES = 32,
};

// One line. A line without a speaker holds 0x00 0x81 at the start of its name (the no-name
// marker); an empty voice means none. The snapshot carries the record field by field.
struct BacklogRecord {
    char szName[ADV_BACKLOG_NAME_BYTES];
    char szText[ADV_BACKLOG_TEXT_BYTES];
    char szVoice[ADV_BACKLOG_VOICE_BYTES];
    uint32_t dwPc;      // code offset of the line
    uint32_t dwSaveId;  // the history-snapshot id current at commit
    uint32_t dwFace;    // 1: the face icon may be shown for this line
};
static_assert(sizeof(BacklogRecord) == ADV_BACKLOG_RECORD_BYTES, "record layout");

// The window that shows the records: one name and one text sprite per line, stacked upward from
// the bottom of the clip rectangle. Not part of the snapshot.
struct BacklogWindow {
    const char* lpVoice[ADV_BACKLOG_RECORDS];  // the line's voice field; 0 = none built
    KivHandle hName[ADV_BACKLOG_RECORDS];
    KivHandle hText[ADV_BACKLOG_RECORDS];
    KivHandle hVoiceIcon[ADV_BACKLOG_RECORDS];
    KivHandle hHighlight;
    KivHandle hFaceButton[ADV_BACKLOG_RECORDS];  // the sprite of the line's face button
    KivHandle hJumpButton[ADV_BACKLOG_RECORDS];  // and of its jump button
    KivHandle hLineImage[ADV_BACKLOG_RECORDS];
    KivHandle hSound[3];  // the face group's two button sounds, the "cannot add" sound
    uint32_t dwNormalColor, dwHighlightColor;
    int32_t nNameX, nNameY, nTextX, nTextY, nIconX, nIconY;
    int32_t nFaceX, nFaceY;
    uint32_t dwFaceLabel;  // label index
    KivHandle hFaceSound;
    uint32_t dwFaceGroup, dwJumpGroup;
    uint32_t dwJumpClickLabel, dwJumpHoverLabel;  // label indexes
    int32_t nJumpX, nJumpY;
    char szJumpImage[ADV_BACKLOG_IMAGE_BYTES];
    uint32_t dwSkipEndPc;  // code offset where a history skip continues when it ends; 0 none
    int32_t nLineImageX, nLineImageY;
    char szLineImage[ADV_BACKLOG_IMAGE_BYTES];
    int32_t nLineSpacing;
    int32_t nClipLeft, nClipTop, nClipRight, nClipBottom;
    int32_t nTotalHeight;
    int32_t nScrollMax;
    int32_t nScroll;
    uint32_t bVoiceIcon;
    char szVoiceIcon[ADV_BACKLOG_IMAGE_BYTES];
    uint32_t dwLineCount;  // lines currently built
};

struct BacklogStore {
    uint32_t dwReserved;
    uint32_t bDisabled;  // non-zero: the writer ignores every call
    BacklogWindow window;
    uint32_t dwCount;  // committed records, 0..128
    uint32_t bActive;  // the window is open
    BacklogRecord record[ADV_BACKLOG_RECORDS];  // record 0 the newest
};

// The backlog switches of the script machine.
struct BacklogSwitches {
    uint32_t bFace;          // face icons in the window
    uint32_t dwFaceMark;     // face mark given to new records
    uint32_t bJump;          // per-line jump buttons (and per-line history snapshots)
    uint32_t bLineImage;     // per-line images
};
