// KIV's button objects: a set of sprites (entries) that KIV hit-tests once a frame against the
// pointer and the main click key, after the device has applied the frame's input and before the
// tasks run. Every query within one frame sees the same report.
//
// The entry under the pointer is the frontmost enabled entry (smaller priority, then the one
// drawn later) whose shown sprite's drawn rectangle (position, source rectangle, scale) holds
// the pointer; an entry made with a non-zero option reacts only where its pixels have alpha > 0.
// A sprite that is released leaves every object it was an entry of.
//
// Cells: an entry whose sprite has a cell step (KivSpriteSetOffsetRect) shows row pos of its
// picture, pos + 1 while it is under the pointer and pos + 2 while the click key is held on it;
// a disabled entry (KivButtonCtrl 0) shows row pos and is not hit-tested. An entry without a
// step keeps its rectangle.
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"

// An object with its click and hover sounds (0 none), which it owns from now on: the click sound
// plays on each click it reports, the hover sound when an entry comes under the pointer, and
// both are released with the object. `flags` is 0.
KivHandle KivButtonCreateEx(KivHandle clickSound, KivHandle hoverSound, uint32_t flags);
void KivButtonRelease(KivHandle button);
// Adds a sprite as an entry (option 0: its rectangle reacts; other: its pixels of alpha > 0).
// An entry already there takes the new option. Returns 1, or 0 for a bad handle.
int KivButtonEntryEx(KivHandle button, KivHandle sprite, int32_t option);
int KivButtonEntry(KivHandle button, KivHandle sprite);
void KivButtonDelete(KivHandle button, KivHandle sprite);
// Click mode of every object: 0 the frame the click key is pushed on an entry; 1 the frame it
// is released on the entry it was pushed on.
void KivButtonMode(int32_t mode);
// The entry's sprite is reported as the click of the next frame.
void KivButtonSetReaction(KivHandle button, KivHandle sprite);
// The sprite clicked in this frame (0 none). rep[0] = the same, rep[1] = the entry under the
// pointer (0 none), rep[2] = busy: 1 while, in mode 1, the key is held after a push on an entry.
KivHandle KivButtonGetReaction(KivHandle button, uint32_t rep[3]);
// The entry's base row.
void KivButtonSetPos(KivHandle button, KivHandle sprite, int32_t pos);
// 0: disabled (shows its base row, not hit-tested); 1: enabled.
void KivButtonCtrl(KivHandle button, KivHandle sprite, int32_t ctrl);
// Clears the entry's pressed and forced states.
void KivButtonReset(KivHandle button, KivHandle sprite);
uint32_t KivButtonCount(void);  // live objects
