// The records of the message window and of text layout that live in the script machine: the
// window itself (TextWindow, with its reveal maps) and the tips-word block that the text drawing
// fills. Plain data: the zero state is the start state.
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"

struct SpriteNode;

enum : uint32_t {
    ADV_TEXT_PAGE_BYTES = 4096,
    ADV_TEXT_BYTES = 4096,
    ADV_TEXT_NAME_BYTES = 260,
    ADV_TEXT_VOICE_BYTES = 32,
    ADV_TEXT_ICONS = 3,               // 0 click wait, 1 skip, 2 auto
    ADV_TEXT_NO_GROUP = 0xFFFF,       // nBtnGroup: no button group bound
    ADV_TEXT_NO_STRING = 0x0FFFFFFF,  // idVoice / idName: none
    ADV_TIPS_WORDS = 32,
    ADV_TIPS_TEXT_BYTES = 2047,
};

// The reveal maps of a text sprite: one saved alpha byte and one order value per pixel. Orders are
// kept in 32 bits: lines x width pass 65,535 on a large area.
struct TextRevealMap {
    uint32_t bReady;    // 1 once the maps hold a built reveal
    uint8_t* lpAlpha;   // width x height bytes
    uint32_t* lpOrder;  // width x height values
    int32_t nWidth;     // the area width rounded up to a multiple of 4
    int32_t nHeight;
    int32_t nLineHeight;  // current line height (size tags and centring change it)
    int32_t nBaseLineHeight;
    uint32_t dwSize;  // width x height
};

struct TextWindowIcon {
    SpriteNode* lpNode;
    KivHandle hAnime;  // the icon's frame animation
};

struct TextWindow {
    uint32_t bInit;
    uint32_t nMode;      // 0 adventure, 1 visual-novel page, 2 adventure with the name left alone
    uint32_t nIconMode;  // 0 icons stay put, 1 icons follow the end of the text
    int32_t nFontSize;
    int32_t nRubySize;
    int32_t nTextX, nTextY;
    int32_t nTextW, nTextH;
    int32_t nNameX, nNameY;
    uint16_t nBtnGroup;
    // The visual-novel page: its rectangle, then what the lines placed on it left.
    int32_t nPageX, nPageY, nPageW, nPageH;
    uint32_t bPageName;
    int32_t nPageCurX, nPageCurY;
    int32_t nPageIconX, nPageIconY;
    char szPage[ADV_TEXT_PAGE_BYTES];
    uint32_t bShow;
    uint32_t bRead;
    uint32_t bForceNext;
    uint32_t dwLineTime;
    uint32_t bExternal;
    uint32_t dwLineFlags;  // 0 = no line pending; 0x2 = a click wait runs
    uint32_t dwLineParts;  // bit 0 a name was drawn, bit 1 the line has a voice
    uint32_t dwStartTime;
    uint32_t dwDuration;
    uint32_t dwTimeOffset;
    uint32_t dwMinWait;
    uint32_t dwMinWaitStart;
    int32_t nDrawWidth;
    uint32_t idVoice, idName, idText;
    uint32_t idHistoryText;
    int32_t nCurX, nCurY;  // pen after the last glyph, relative to the text sprite
    KivHandle hTimeCheckTask;
    SpriteNode* lpNameNode;
    SpriteNode* lpTextNode;
    SpriteNode* lpPageNode;
    SpriteNode* lpBaseNode;
    TextWindowIcon Icon[ADV_TEXT_ICONS];
    TextRevealMap RevealMap;
    uint32_t nIcon;
    uint32_t dwColor1, dwColor2;
    uint32_t dwBaseColor1, dwBaseColor2;
    char szName[ADV_TEXT_NAME_BYTES];
    char szText[ADV_TEXT_BYTES];
    char szVoice[ADV_TEXT_VOICE_BYTES];
};

// One tips word found by the drawing.
struct TipsWordEntry {
    int32_t nId;  // the tag's number, -1 without digits
    int32_t nStartX, nStartY;
    int32_t nEndX1, nBottom1;
    int32_t nStartX2, nTop2;
    int32_t nEndX2, nBottom2;
    int32_t nFontSize;
    int32_t nLineAdvance;
    uint8_t bTwoLines;
    char szWord[ADV_TIPS_TEXT_BYTES];
    char szPart1[ADV_TIPS_TEXT_BYTES];
    char szPart2[ADV_TIPS_TEXT_BYTES];
};

struct TipsBlock {
    uint32_t dwCount;  // index of the next entry: a ring of 0..30
    uint32_t dwLabel1;
    uint32_t dwLabel2;
    uint8_t bWordInLine;
    uint8_t bEndPending;
    TipsWordEntry entry[ADV_TIPS_WORDS];
    uint8_t bPause;
    uint8_t bColouring;
    uint32_t dwColor1;
    uint32_t dwColor2;
};
