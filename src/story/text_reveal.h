// The text reveal: text is drawn whole into its sprite, then uncovered over time. Every pixel of
// the sprite gets an order value and its alpha moves into an alpha map; each frame the pixels
// whose order lies below a moving threshold get their alpha back, with a 64-unit soft edge. The
// threshold runs from 0 to the drawing's reveal extent + 64 over the reveal's duration.
//
// Three maps: reading order by position (the default), glyph by glyph with a fade (reveal type
// non-zero), and pixel columns inside each glyph (soft edge off or space skip on).
//
// The sample task "AdvTextTimeCheckTask" loops a sample text with the current text and auto
// speeds, for a settings screen.
#pragma once

#include <cstdint>

#include "core/script_machine.h"
#include "story/text_layout.h"

// Builds the maps from the drawn sprite (nothing while skipping). 1, or 0 when the sprite cannot
// be locked; a map without memory stays not ready.
int AdvTextRevealMapBuild(ScriptMachine* machine, KivHandle sprite, TextRevealMap* map);
// Sets the sprite's alpha from the maps for one threshold; nothing unless the map is ready.
void AdvTextRevealApply(KivHandle sprite, const TextRevealMap* map, int32_t threshold);
// The message window's reveal for this frame; 1 when it is complete.
int AdvTextRevealStep(ScriptMachine* machine, uint32_t advance);
// The reveal duration of a line in ms: the line's own time, else the extent / font size (0 for a
// font size of 0) x text speed.
uint32_t AdvTextRevealDuration(uint32_t lineTime, int32_t drawWidth, int32_t fontSize,
                               uint32_t textSpeed);
// extent / font size x speed, 0 for a font size of 0 (hold times and sample durations).
uint32_t AdvTextPerGlyph(int32_t extent, int32_t fontSize, uint32_t speed);

// The sample task: draws the text at (x, y) in w x h with the current font and loops its reveal.
// Returns the task's handle, or 0.
KivHandle AdvTextTimeCheckTaskCreate(ScriptMachine* machine, const char* text, int32_t x, int32_t y,
                                     int32_t w, int32_t h);
// While the sample reveals: every pixel's alpha to 0, then the current threshold again. 0 when
// its sprite cannot be locked; 1 otherwise (also when no sample reveals).
int AdvTextTimeCheckReset(void);
