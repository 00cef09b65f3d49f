// Movies: movie sprites (a sprite whose picture is a movie's current frame, played inside the
// sprite stack) and the full-screen movie that plays over everything while the engine waits.
// Frames follow KIV's clock (KivtimeGetTime), so a headless run shows the same frame at the same
// frame number every time. Movies are decoded with Debian's libavformat / libavcodec; ".wmv"
// and ".mpg" files, and whatever else those libraries read, are played. A movie's sound track
// plays through the mixer on sound category 0 (the movie volume) from where the picture is: it
// starts with a play and each loop pass, holds with a lock, and stops with a stop, the movie's
// end and its sprite's release. It takes no KIV sound channel.
#pragma once

#include <cstdint>

typedef uint32_t KivHandle;

// Movie sprites. A movie sprite is an ordinary sprite (position, priority, colour... as any
// other) showing its movie's first frame until played; KivSpriteRelease releases the movie too.
KivHandle KivMSpriteLoad(KivHandle renderer, const char* name, int32_t priority);  // 0 failed
// A movie sprite with the movie's size whose pixels are not decoded until it is played.
KivHandle KivMSpriteInfoCreate(const char* name, int32_t width, int32_t height, int32_t priority);
int KivMSpriteCheck(KivHandle sprite);  // 1 for a movie sprite, else 0
// Plays from the start (the loop start when looping). Returns 1, or 0 for no movie sprite.
int KivMSpritePlay(KivHandle sprite, uint32_t loop);
void KivMSpriteStop(KivHandle sprite);    // stops on the frame shown
void KivMSpriteLock(KivHandle sprite);    // holds the frame shown; time stands still
void KivMSpriteUnlock(KivHandle sprite);  // goes on from there
void KivMSpriteSetLoop(KivHandle sprite, uint32_t loop);
// Loop points in frames: a looping movie plays to frame `end` (0: to its end), then goes on from
// frame `start`.
void KivMSpriteSetLoopPoint(KivHandle sprite, int32_t start, int32_t end);
enum : uint32_t {
    KIV_MSPRITE_PLAYING = 0x1,
    KIV_MSPRITE_LOCKED = 0x2,
    KIV_MSPRITE_ENDED = 0x4,  // played to its end without looping
};
uint32_t KivMSpriteGetState(KivHandle sprite);  // 0 for no movie sprite

// The full-screen movie: fitted to the screen on black, in front of every sprite. A click, Esc,
// Enter or Space ends it early. `flags` is kept for the caller and changes nothing here.
// Returns 1 when it starts, 0 when the file is missing or cannot be played.
int KivVideoPlay(const char* name, uint32_t flags);
int IsMovie(void);  // 1 while the full-screen movie plays
void KivSetVideoVolumeType(int32_t type);
int32_t KivGetVideoVolumeType(void);
