// Button objects: entries, the once-a-frame hit test and its report, and the cell rows the
// entries show. One mutex guards the objects: button commands may run on the work thread.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

// Turns the sprites on screen and the mouse state into a click, hover and busy report per button
// object, and moves entry sprites to the matching cell row. ButtonFrame builds the report once a
// frame; the KivButton functions edit objects and entries, queue a forced click or read the stored
// report. They share one ButtonStore and hold its mutex while they touch it. That mutex is not
// recursive, so a function holding it may call only helpers that don't lock, and a sound proc must
// not call a button command.
struct Entry {
    KivHandle hSprite = 0;
    int32_t nOption = 0;
    bool bEnabled = true;
    int32_t nPos = 0;
};

struct ButtonObject {
    KivHandle hClickSound = 0;
    KivHandle hHoverSound = 0;
    std::vector<Entry> entries;
    KivHandle hPressed = 0;  // mode 1: the entry the key was pushed on, while it is held
    KivHandle hForced = 0;   // KivButtonSetReaction: the next frame's click
    // The frame's report.
    KivHandle hClick = 0;
    // Outlives its frame: the next ButtonFrame compares against it for the hover sound, and
    // KivButtonSetPos and KivButtonCtrl pick rows from it in between.
    KivHandle hUnder = 0;
    uint32_t bBusy = 0;
};

struct ShownEntry {
    KivHandle hSprite;
    KivDrawItem item;
};

void PlaySound(KivHandle sound) { KivSoundPlay(sound, 0); }
void ReleaseSound(KivHandle sound) { KivSoundRelease(sound); }

struct ButtonStore {
    std::mutex lock;
    kiv::HandleTable<ButtonObject> table;
    std::vector<ShownEntry> shown;  // the frame's shown sprites, kept to spare an allocation
    int32_t nMode = 0;
    kiv::ButtonSoundProc play = PlaySound;
    kiv::ButtonSoundProc release = ReleaseSound;
};

ButtonStore& Store() {
    static ButtonStore store;
    return store;
}

// The result points into the entries vector, so it is good only until an entry is added or erased,
// and only while the store's mutex is held.
Entry* FindEntry(ButtonObject* b, KivHandle sprite) {
    for (Entry& e : b->entries)
        if (e.hSprite == sprite) return &e;
    return nullptr;
}

bool SpriteLive(KivHandle sprite) {
    KivSpriteInfo info;
    return KivSpriteGetInfo(sprite, &info) != 0;
}

// Shows the row of every entry with a cell step.
void ShowRows(ButtonObject* b, uint32_t keyOn) {
    for (const Entry& e : b->entries) {
        KivSpriteInfo info;
        if (!KivSpriteGetInfo(e.hSprite, &info) || (!info.nCellStepX && !info.nCellStepY)) continue;
        int32_t row = e.nPos;
        // With nPos 3 the entry shows row 4 under the pointer and row 5 with the key down. The key
        // counts even if it was pushed elsewhere and then dragged here. bEnabled is tested again
        // because hUnder may still name an entry disabled since the last hit test.
        if (e.bEnabled && e.hSprite == b->hUnder)
            row += (keyOn & KIV_KEY_CLICK) || b->hPressed == e.hSprite ? 2 : 1;
        // Keeps the column the sprite already shows, so only the row changes: a left edge of 128
        // with a step of 64 is column 2. A sprite stepped only vertically uses column 0, which
        // also avoids a division by zero.
        const int32_t column = info.nCellStepX ? info.nRectLeft / info.nCellStepX : 0;
        KivSpriteRectSetPos(e.hSprite, column, row);
    }
}

}  // namespace

namespace kiv {

bool DrawItemHolds(const KivDrawItem& item, int32_t x, int32_t y, bool pixels) {
    const float w = float(item.rcSource.right - item.rcSource.left);
    const float h = float(item.rcSource.bottom - item.rcSource.top);
    const float s = item.fScale;
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones; the divisions by s below rely on it.
    if (!(s > 0)) return false;
    // Scaling is about the source rectangle's middle, moved by the centre offset. With fX 100,
    // width 40, offset 0 and scale 2, px is 120 and x0 is 80, so the sprite covers 80 up to but
    // not including 160.
    const float px = item.fX + w / 2 + float(item.nCenterX);
    const float py = item.fY + h / 2 + float(item.nCenterY);
    const float x0 = px + (item.fX - px) * s, y0 = py + (item.fY - py) * s;
    // The pointer is tested at the middle of its pixel, and the far edges are exclusive, so
    // sprites that touch don't both claim the pixel between them.
    const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
    if (fx < x0 || fy < y0 || fx >= x0 + w * s || fy >= y0 + h * s) return false;
    if (!pixels) return true;
    // Maps back to the picture by undoing the scale: with x0 80 and scale 2, pointer x 83 gives
    // 3.5 / 2, which is source column 1 from the rectangle's left edge.
    const int32_t sx = item.rcSource.left + int32_t((fx - x0) / s);
    const int32_t sy = item.rcSource.top + int32_t((fy - y0) / s);
    // The source rectangle may reach past the picture, so the index is checked before the pixel is
    // read.
    if (sx < 0 || sy < 0 || sx >= item.nWidth || sy >= item.nHeight) return false;
    return (item.lpPixels[size_t(sy) * size_t(item.nWidth) + size_t(sx)] >> 24) != 0;
}

void ButtonFrame() {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    bool any = false;
    s.table.ForEach([&](ButtonObject*) { any = true; });
    if (!any) return;
    const int32_t mx = KivInputGetMouseX(), my = KivInputGetMouseY();
    const uint32_t push = KivInputGetKeyPush(), pull = KivInputGetKeyPull();
    const uint32_t on = KivInputGetKeyOn();
    std::vector<ShownEntry>& shown = s.shown;
    shown.clear();
    // The items are copied once and then serve every object, so the screen is visited once however
    // many objects there are. Their order is kept, as the hit test depends on it.
    KivSpriteVisitScreen(false, [&](int32_t, int32_t, const std::vector<KivShownSprite>& all) {
        for (const KivShownSprite& sp : all) shown.push_back({sp.hSprite, sp.item});
    });
    s.table.ForEach([&](ButtonObject* b) {
        b->entries.erase(std::remove_if(b->entries.begin(), b->entries.end(),
                                        [](const Entry& e) { return !SpriteLive(e.hSprite); }),
                         b->entries.end());
        // Remembered so that the hover sound plays on a change only: moving straight from one
        // entry to another plays it again, resting on one does not.
        const KivHandle before = b->hUnder;
        b->hUnder = 0;
        if (mx >= 0 && my >= 0) {
            // Back to front: the last holder is the frontmost.
            for (const ShownEntry& sh : shown) {
                // Sprites that are not enabled entries of this object are passed over, so one
                // drawn in front does not block the entry behind it.
                const Entry* e = FindEntry(b, sh.hSprite);
                if (e && e->bEnabled && DrawItemHolds(sh.item, mx, my, e->nOption != 0))
                    b->hUnder = sh.hSprite;
            }
        }
        b->hClick = 0;
        if (s.nMode == 0) {
            if ((push & KIV_KEY_CLICK) && b->hUnder) b->hClick = b->hUnder;
            // Mode 0 has no held press; clearing it here also drops one left from mode 1 after a
            // switch, which keeps bBusy at 0.
            b->hPressed = 0;
        } else {
            // The push is handled before the release, so a quick press with both in one frame
            // still counts as a click.
            if ((push & KIV_KEY_CLICK) && b->hUnder) b->hPressed = b->hUnder;
            if (b->hPressed && (pull & KIV_KEY_CLICK)) {
                // Letting go anywhere but on the pressed entry cancels the press without a click.
                if (b->hUnder == b->hPressed) b->hClick = b->hPressed;
                b->hPressed = 0;
            } else if (b->hPressed && !(on & KIV_KEY_CLICK) && !(push & KIV_KEY_CLICK)) {
                b->hPressed = 0;  // the key went up unseen (its release was cleared)
            }
        }
        b->bBusy = b->hPressed != 0 ? 1 : 0;
        // A forced click replaces a real one of the same frame and is used up here. It comes
        // before the sound check, so it is heard like any other click.
        if (b->hForced) {
            b->hClick = b->hForced;
            b->hForced = 0;
        }
        if (b->hClick && b->hClickSound && s.play) s.play(b->hClickSound);
        if (b->hUnder && b->hUnder != before && b->hHoverSound && s.play) s.play(b->hHoverSound);
        // Last, because the rows depend on the hUnder and hPressed just worked out.
        ShowRows(b, on);
    });
}

void ButtonReleaseAll() {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.table.ForEach([&](ButtonObject* b) {
        if (s.release) {
            if (b->hClickSound) s.release(b->hClickSound);
            if (b->hHoverSound) s.release(b->hHoverSound);
        }
        delete b;
    });
    // The objects are already deleted, so the table must be emptied before the mutex is let go, or
    // a handle would lead to freed memory.
    s.table.Clear();
    s.nMode = 0;
}

void ButtonSetSoundProcs(ButtonSoundProc play, ButtonSoundProc release) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    // A null proc restores the default one.
    s.play = play ? play : PlaySound;
    s.release = release ? release : ReleaseSound;
}

}  // namespace kiv

KivHandle KivButtonCreateEx(KivHandle clickSound, KivHandle hoverSound, uint32_t) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    ButtonObject* b = new ButtonObject;
    b->hClickSound = clickSound;
    b->hHoverSound = hoverSound;
    KivHandle h = s.table.Add(b);
    if (!h) delete b;
    return h;
}

void KivButtonRelease(KivHandle button) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    // Taking the object out of the table first makes its handle stale, so releasing the same
    // button twice does nothing the second time.
    ButtonObject* b = s.table.Remove(button);
    if (!b) return;
    if (s.release) {
        if (b->hClickSound) s.release(b->hClickSound);
        if (b->hHoverSound) s.release(b->hHoverSound);
    }
    delete b;
}

int KivButtonEntryEx(KivHandle button, KivHandle sprite, int32_t option) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    ButtonObject* b = s.table.Get(button);
    if (!b || !SpriteLive(sprite)) return 0;
    // A sprite is held once per object; adding it again changes the option but keeps its row and
    // enabled state.
    if (Entry* e = FindEntry(b, sprite)) {
        e->nOption = option;
        return 1;
    }
    Entry e;
    e.hSprite = sprite;
    e.nOption = option;
    b->entries.push_back(e);
    return 1;
}

int KivButtonEntry(KivHandle button, KivHandle sprite) {
    return KivButtonEntryEx(button, sprite, 0);
}

void KivButtonDelete(KivHandle button, KivHandle sprite) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    ButtonObject* b = s.table.Get(button);
    if (!b) return;
    b->entries.erase(std::remove_if(b->entries.begin(), b->entries.end(),
                                    [&](const Entry& e) { return e.hSprite == sprite; }),
                     b->entries.end());
    // Without this, a removed sprite could still be reported as a click. The current report is
    // left as it is until the next frame.
    if (b->hPressed == sprite) b->hPressed = 0;
    if (b->hForced == sprite) b->hForced = 0;
}

void KivButtonMode(int32_t mode) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.nMode = mode != 0 ? 1 : 0;
}

void KivButtonSetReaction(KivHandle button, KivHandle sprite) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    ButtonObject* b = s.table.Get(button);
    // Only an entry of this object can be forced, though a disabled one is accepted. A second call
    // before the next frame replaces the first.
    if (b && FindEntry(b, sprite)) b->hForced = sprite;
}

KivHandle KivButtonGetReaction(KivHandle button, uint32_t rep[3]) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    ButtonObject* b = s.table.Get(button);
    KivHandle click = b ? b->hClick : 0;
    // A bad handle fills rep with zeros, so the caller never reads stale values. Reading does not
    // consume the report.
    if (rep) {
        rep[0] = click;
        rep[1] = b ? b->hUnder : 0;
        rep[2] = b ? b->bBusy : 0;
    }
    return click;
}

void KivButtonSetPos(KivHandle button, KivHandle sprite, int32_t pos) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    ButtonObject* b = s.table.Get(button);
    Entry* e = b ? FindEntry(b, sprite) : nullptr;
    if (!e) return;
    e->nPos = pos;
    // Applied at once, using the last hit test, so the new row shows without waiting for
    // ButtonFrame.
    ShowRows(b, KivInputGetKeyOn());
}

void KivButtonCtrl(KivHandle button, KivHandle sprite, int32_t ctrl) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    ButtonObject* b = s.table.Get(button);
    Entry* e = b ? FindEntry(b, sprite) : nullptr;
    if (!e) return;
    // Disabling an entry during a mode 1 press also prevents its click, since the hit test can no
    // longer put it under the pointer at the release.
    e->bEnabled = ctrl != 0;
    ShowRows(b, KivInputGetKeyOn());
}

void KivButtonReset(KivHandle button, KivHandle sprite) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    ButtonObject* b = s.table.Get(button);
    if (!b || !FindEntry(b, sprite)) return;
    // In mode 1, letting the key go afterwards gives no click; a new push on the entry is needed.
    if (b->hPressed == sprite) b->hPressed = 0;
    if (b->hForced == sprite) b->hForced = 0;
}

uint32_t KivButtonCount(void) {
    ButtonStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    uint32_t n = 0;
    s.table.ForEach([&](ButtonObject*) { ++n; });
    return n;
}
