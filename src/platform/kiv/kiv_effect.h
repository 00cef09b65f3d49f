// KIV's transitions: a sprite's transition from one picture to another, and the whole-screen
// effect that leads from the screen the player saw last to the screen as it is now. The
// compositor draws both; the engine only starts them, asks about them and ends them.
//
// Time is KivtimeGetTime's. A transition or effect started at `start` with a time of t ms shows
// progress (now - start) / t: the old picture exactly at its start, the new one exactly once t ms
// have passed, and it is over from then on. A time of 0 is over at once.
//
// Kinds (KivEffectKind maps a type to one). Where a kind has an edge, it runs across the area
// of the effect: the screen for KivEffectEx, the box around both pictures for a sprite.
//    0  cross-fade
//    1  wipe to the right: the new scene comes in from the left edge; the effect's value is the
//       width in pixels of a soft edge (0 hard)
//    2  wipe to the left; 3 wipe down; 4 wipe up (value: soft edge, as 1)
//    5  blinds down: 16 horizontal slats, each opening from its top
//    6  blinds to the right: 16 vertical slats, each opening from its left
//    7  mosaic: both scenes break into square cells that grow to the effect's value in pixels
//       (0: 32) at half time and shrink back, while the one fades into the other
//    8  fade through black: the old scene fades to black in the first half, the new one comes up
//       from black in the second
//    9  fade through white
//   10  iris open: a circle grows from the centre; 11 iris close: the old scene shrinks into the
//       centre
//   12  doors: a vertical gap opens from the centre to the left and right edges; 13 the same,
//       opening upward and downward
//   14  diagonal wipe from the top-left corner; 15 from the top-right corner (value: soft edge)
//   16  clock: a hand sweeps clockwise from twelve o'clock
//   17  dissolve: the new scene appears pixel by pixel in a fixed random order
//   18  checkerboard: 32-pixel cells wipe to the right, every other cell half a time later
//   19  blinds up; 20 blinds to the left
// Types 1 to 100 of KivEffectEx cycle through kinds 1 to 20 (21 is 1 again); type 0 is the
// cross-fade. Sprite transitions: type 0 fades the new picture in over the old one, which stays
// until the end; type 1 cross-fades the two; types 2 to 100 are the kinds of KivEffectKind.
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"

enum : int32_t {
    KIV_EFFECT_CROSSFADE = 0,
    KIV_EFFECT_WIPE_RIGHT = 1,
    KIV_EFFECT_WIPE_LEFT = 2,
    KIV_EFFECT_WIPE_DOWN = 3,
    KIV_EFFECT_WIPE_UP = 4,
    KIV_EFFECT_BLINDS_DOWN = 5,
    KIV_EFFECT_BLINDS_RIGHT = 6,
    KIV_EFFECT_MOSAIC = 7,
    KIV_EFFECT_FADE_BLACK = 8,
    KIV_EFFECT_FADE_WHITE = 9,
    KIV_EFFECT_IRIS_OPEN = 10,
    KIV_EFFECT_IRIS_CLOSE = 11,
    KIV_EFFECT_DOORS_SIDEWAYS = 12,
    KIV_EFFECT_DOORS_UPDOWN = 13,
    KIV_EFFECT_DIAGONAL_LEFT = 14,
    KIV_EFFECT_DIAGONAL_RIGHT = 15,
    KIV_EFFECT_CLOCK = 16,
    KIV_EFFECT_DISSOLVE = 17,
    KIV_EFFECT_CHECKER = 18,
    KIV_EFFECT_BLINDS_UP = 19,
    KIV_EFFECT_BLINDS_LEFT = 20,
    KIV_EFFECT_KINDS = 21,

    KIV_EFFECT_TYPE_MAX = 100,  // KivEffectEx takes types 0..100
};

// The kind of an effect type (0..100); any other type is a cross-fade.
int32_t KivEffectKind(int32_t type);

// States of a transition handle.
enum : int32_t {
    KIV_TRANSITION_NONE = 0,
    KIV_TRANSITION_RUNNING = 1,
    KIV_TRANSITION_ENDED = 2,  // until KivSpriteCancelTransition
};

// ---------------------------------------------------------------------------------------------
// Sprite transitions

// A handle that carries one transition at a time. 0 on failure.
KivHandle KivSpriteCreateTransitionHandle(void);
// Cancels what the handle carries (as KivSpriteCancelTransition) and frees the handle.
void KivSpriteReleaseTransitionHandle(KivHandle transition);
// Starts a transition on the handle, from `from` to `to`, of a sprite type (above), from `start`
// (KivtimeGetTime's clock) for `time` ms. Either sprite may be 0: from nothing, or to nothing
// (the old picture goes). The transition is drawn where `to` stands among the sprites (where
// `from` stands when `to` is not shown), each picture with its own placement; `from` is drawn
// only as part of it. The transition owns `from`: it releases it when it ends or is cancelled.
// A transition the handle already carries is cancelled first. 1, or 0 for a bad handle.
int KivSpriteSetTransition(KivHandle renderer, KivHandle to, KivHandle from, int32_t type,
                           uint32_t start, uint32_t time, KivHandle transition);
// KIV_TRANSITION_NONE, _RUNNING or _ENDED; 0 for a bad handle.
int32_t KivSpriteGetTransitionState(KivHandle transition);
// Ends a running or ended transition: `to` stays as it is, `from` is released. 1 when the handle
// carried one, else 0.
int KivSpriteCancelTransition(KivHandle transition);

// ---------------------------------------------------------------------------------------------
// Whole-screen effects

// Starts an effect of `type` (0..100) for `time` ms from the screen the player saw last (the
// last frame presented) to the screen as the sprites draw it from now on; `value` is the kind's
// parameter, `flags` is 0. With effects disabled (KivEffectEnable) or a time of 0 nothing
// starts. An effect already running is replaced. 1 when one started; 0 otherwise (and for a
// type outside 0..100).
int KivEffectEx(int32_t type, uint32_t time, int32_t value, int32_t flags);
// Nonzero while an effect runs.
int KivEffectIs(void);
// Brings the transitions and the effect up to the present time: those whose time has passed
// end now (their "from" pictures are released).
void KivUpdateTime(void);
