/*
 * Keeps an editable Shift-JIS text with a cursor and draws it, either as a plain entry box or as a
 * dialog with a caption, a counter, OK and Cancel. Typed UTF-8 comes in through Apply, is
 * converted to Shift-JIS and inserted at the cursor up to a byte limit; text still being composed
 * is held apart until it is committed. Draw paints the whole box into a pixel buffer and records
 * where the buttons landed, which Click then reads, so a click means something only after a dialog
 * has been drawn. One mutex guards the text, layout and dialog state, and it is released before
 * the change callback runs.
 */
#include "platform/kiv/device/text_box.h"

#include <algorithm>

#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_font_face.h"

namespace kiv {

namespace {

// Bytes 0xA1 to 0xDF fall between the two ranges because they are half-width katakana of one byte
// each: 0x83 starts a two-byte character, 0xB1 stands alone.
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The byte length of the UTF-8 sequence at p (1 for a broken one).
size_t Utf8Length(const std::string& s, size_t at) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the string counts as one byte, so the caller's loop still
    // advances and never runs past the end.
    return at + n <= s.size() ? n : 1;
}

// Typed UTF-8 as Shift-JIS, leaving out what Shift-JIS cannot hold and control characters.
std::string TypedToSjis(const std::string& utf8) {
    std::string out, one;
    for (size_t i = 0; i < utf8.size();) {
        const size_t n = Utf8Length(utf8, i);
        const std::string character = utf8.substr(i, n);
        i += n;
        // Line breaks go too, so typing adds one only through Shift+Enter in Apply, and a
        // composition is always a single line; Draw relies on that.
        if (n == 1 && static_cast<unsigned char>(character[0]) < 0x20) continue;
        if (HostUtf8ToSjis(character, &one)) out += one;
    }
    return out;
}

constexpr uint32_t kWhite = 0xFFFFFFFFu, kFace = 0xFFF0F0F0u, kBorder = 0xFF808080u,
                   kInk = 0xFF000000u, kGrey = 0xFFA0A0A0u;

struct Canvas {
    std::vector<uint32_t>* pixels;
    int32_t width, height;
    KivFontSpec font;
    int32_t Width(const std::string& text) const {
        return KivFontTextWidthWith(font, text.c_str());
    }
    void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
        // Clipped to the canvas, so callers may pass rectangles that are partly or wholly outside
        // it, or of negative size, as Frame does for a box under two pixels wide.
        const int32_t x0 = std::max(0, x), y0 = std::max(0, y);
        const int32_t x1 = std::min(width, x + w), y1 = std::min(height, y + h);
        for (int32_t j = y0; j < y1; ++j)
            std::fill_n(pixels->data() + size_t(j) * size_t(width) + size_t(x0),
                        std::max(0, x1 - x0), colour);
    }
    void Frame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill) {
        Fill(x, y, w, h, kBorder);
        Fill(x + 1, y + 1, w - 2, h - 2, fill);
    }
    // Text into the rectangle (cut at its edges), its top-left corner at (tx, ty) of it.
    void Text(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& text, int32_t tx,
              int32_t ty, uint32_t colour, std::vector<uint32_t>* scratch) {
        if (w <= 0 || h <= 0 || text.empty()) return;
        // The font draws into a buffer exactly as large as the rectangle, which is what cuts the
        // text at its edges. The buffer first takes the pixels already on the canvas, so the copy
        // back leaves the background around the glyphs as it was.
        scratch->assign(size_t(w) * size_t(h), 0);
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                const int32_t sx = x + i, sy = y + j;
                if (sx >= 0 && sy >= 0 && sx < width && sy < height)
                    (*scratch)[size_t(j) * size_t(w) + size_t(i)] =
                        (*pixels)[size_t(sy) * size_t(width) + size_t(sx)];
            }
        KivFontSpec ink = font;
        ink.color = colour & 0xFFFFFF;
        KivFontDrawTextWith(ink, scratch->data(), text.c_str(), tx, ty, w, h);
        // Copied back with the alpha set to opaque, whatever the font drawing left in the top
        // byte.
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                const int32_t sx = x + i, sy = y + j;
                if (sx >= 0 && sy >= 0 && sx < width && sy < height)
                    (*pixels)[size_t(sy) * size_t(width) + size_t(sx)] =
                        (*scratch)[size_t(j) * size_t(w) + size_t(i)] | 0xFF000000u;
            }
    }
};

}  // namespace

void TextBox::SetText(const std::string& sjis) {
    {
        // The inner block ends the lock before Changed, which calls Text and so takes the same
        // non-recursive mutex; calling it inside would deadlock. The byte limit is not applied to
        // text set here.
        std::lock_guard<std::mutex> guard(lock_);
        text_ = sjis;
        cursor_ = text_.size();
        composition_.clear();
        ++version_;
    }
    Changed();
}

std::string TextBox::Text() const {
    std::lock_guard<std::mutex> guard(lock_);
    return text_;
}

size_t TextBox::Cursor() const {
    std::lock_guard<std::mutex> guard(lock_);
    return cursor_;
}

std::string TextBox::Composition() const {
    std::lock_guard<std::mutex> guard(lock_);
    return composition_;
}

void TextBox::OnChange(std::function<void(const std::string&)> changed) {
    // Stored without the lock, so set it while no other thread can apply events or set text.
    changed_ = std::move(changed);
}

void TextBox::SetDialog(const std::string& caption, const std::string& counter, bool okEnabled) {
    std::lock_guard<std::mutex> guard(lock_);
    // From here on Draw lays out the dialog and Click answers; okEnabled governs the OK button and
    // the Enter key alike.
    dialog_ = true;
    ++version_;
    caption_ = caption;
    counter_ = counter;
    okEnabled_ = okEnabled;
}

void TextBox::SetLayout(const Layout& layout) {
    std::lock_guard<std::mutex> guard(lock_);
    layout_ = layout;
    ++version_;
}

TextBox::Layout TextBox::GetLayout() const {
    std::lock_guard<std::mutex> guard(lock_);
    return layout_;
}

// Shift-JIS runs only forwards: the boundaries are found from the start.
size_t TextBox::Previous(size_t at) const {
    size_t last = 0;
    // A trail byte can look like a plain letter, so stepping back one byte is not enough. For the
    // bytes 41 83 4C and at = 3, the starts found are 0 and 1, and 1 is returned. At 0 the result
    // is 0.
    for (size_t i = 0; i < at;) {
        last = i;
        i = Next(i);
    }
    return last;
}

size_t TextBox::Next(size_t at) const {
    if (at >= text_.size()) return text_.size();
    // A line break is one step, so the cursor never rests between its two bytes and Backspace or
    // Delete removes both.
    if (text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') return at + 2;
    if (IsLead(static_cast<unsigned char>(text_[at])) && at + 1 < text_.size()) return at + 2;
    return at + 1;
}

bool TextBox::Insert(const std::string& sjis) {
    bool any = false;
    for (size_t i = 0; i < sjis.size();) {
        // The string must hold whole characters, and '\r' only as part of "\r\n", because the
        // cursor moves by n. At the limit the rest is dropped: with one byte left, a two-byte
        // character ends the loop even if a one-byte character follows it.
        const size_t n = sjis[i] == '\r' || IsLead(static_cast<unsigned char>(sjis[i])) ? 2 : 1;
        if (text_.size() + n > maxBytes_) break;  // the limit refuses a character whole
        text_.insert(cursor_, sjis, i, n);
        cursor_ += n;
        i += n;
        any = true;
    }
    return any;
}

TextBox::Outcome TextBox::Apply(const TextBoxEvent& event) {
    Outcome outcome = Outcome::None;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Counted for every event, even one that changes nothing, such as Left at the start of the
        // text.
        ++version_;
        switch (event.type) {
            case TextBoxEvent::Text:
                // Committed text takes the place of the composition, so that is cleared even when
                // nothing can be inserted.
                composition_.clear();
                changed = Insert(TypedToSjis(event.text));
                break;
            case TextBoxEvent::Compose:
                // Each event replaces the whole composition. It is not part of the text yet, so
                // neither the byte limit nor the change callback applies.
                composition_ = TypedToSjis(event.text);
                break;
            case TextBoxEvent::Key:
                switch (event.key) {
                    case TextBoxKey::Enter:
                        // In a single-line box Shift makes no difference and Enter accepts,
                        // provided OK is enabled.
                        if (multiLine_ && event.shift)
                            changed = Insert("\r\n");
                        else if (okEnabled_)
                            outcome = Outcome::Accept;
                        break;
                    case TextBoxKey::Escape:
                        outcome = Outcome::Cancel;
                        break;
                    case TextBoxKey::Backspace:
                        if (cursor_ > 0) {
                            const size_t from = Previous(cursor_);
                            text_.erase(from, cursor_ - from);
                            cursor_ = from;
                            changed = true;
                        }
                        break;
                    case TextBoxKey::Delete:
                        if (cursor_ < text_.size()) {
                            text_.erase(cursor_, Next(cursor_) - cursor_);
                            changed = true;
                        }
                        break;
                    case TextBoxKey::Left:
                        cursor_ = Previous(cursor_);
                        break;
                    case TextBoxKey::Right:
                        cursor_ = Next(cursor_);
                        break;
                    case TextBoxKey::Home:
                        // Stops just behind the previous line break. In "ab\r\ncd" with the cursor
                        // at 6 it steps to 5 and 4, then finds the '\r' at 2 and stays at 4.
                        while (cursor_ > 0 && text_[Previous(cursor_)] != '\r')
                            cursor_ = Previous(cursor_);
                        break;
                    case TextBoxKey::End:
                        while (cursor_ < text_.size() && text_[cursor_] != '\r')
                            cursor_ = Next(cursor_);
                        break;
                }
                break;
        }
    }
    // Called after the lock is released, for the same reason as in SetText.
    if (changed) Changed();
    return outcome;
}

TextBox::Outcome TextBox::Click(int32_t x, int32_t y) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!dialog_) return Outcome::None;
    // The rectangles are those of the last Draw, relative to the top-left corner of the box's
    // picture rather than the screen. A disabled OK swallows the click.
    if (ok_.Has(x, y)) return okEnabled_ ? Outcome::Accept : Outcome::None;
    return cancel_.Has(x, y) ? Outcome::Cancel : Outcome::None;
}

uint64_t TextBox::Version() const {
    std::lock_guard<std::mutex> guard(lock_);
    return version_;
}

void TextBox::Changed() {
    if (changed_) changed_(Text());
}

void TextBox::Draw(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) const {
    std::lock_guard<std::mutex> guard(lock_);
    const Layout& l = layout_;
    *width = std::max(1, l.width);
    *height = std::max(1, l.height);
    pixels->assign(size_t(*width) * size_t(*height), kWhite);
    Canvas canvas{pixels, *width, *height, {l.mincho ? 1 : 0, l.fontSize, 0}};
    std::vector<uint32_t>& scratch = scratch_;
    const int32_t size = std::max(1, l.fontSize), pad = std::max(2, size / 4);

    // Where the text goes: the whole box for the entry; below the caption for the dialog.
    int32_t ax = 0, ay = 0, aw = *width, ah = *height;
    if (dialog_) {
        canvas.Frame(0, 0, *width, *height, kFace);
        canvas.Text(pad, pad, *width - 2 * pad, size, caption_, 0, 0, kInk, &scratch);
        ax = pad, ay = 2 * pad + size, aw = *width - 2 * pad;
        // Leaves a gap of two pads above the button row: at font size 24 the pad is 6, the field
        // ends 46 pixels above the bottom edge and the buttons start at 34.
        ah = *height - ay - 3 * pad - size - 4;
        // The counter, and OK and Cancel at the bottom right (OK grey while it cannot be pressed).
        const int32_t by = *height - pad - size - 4;
        canvas.Text(pad, by + 2, *width / 2, size, counter_, 0, 0, kInk, &scratch);
        const std::string cancel = "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b (Esc)";  // キャンセル
        const std::string ok = "OK (Enter)";
        const int32_t cw = canvas.Width(cancel) + 2 * pad, ow = canvas.Width(ok) + 2 * pad;
        const int32_t cx = *width - pad - cw, ox = cx - pad - ow;
        ok_ = {ox, by, ow, size + 4};
        cancel_ = {cx, by, cw, size + 4};
        canvas.Frame(cx, by, cw, size + 4, kFace);
        canvas.Text(cx + pad, by + 2, cw - 2 * pad, size, cancel, 0, 0, kInk, &scratch);
        canvas.Frame(ox, by, ow, size + 4, kFace);
        canvas.Text(ox + pad, by + 2, ow - 2 * pad, size, ok, 0, 0, okEnabled_ ? kInk : kGrey,
                    &scratch);
    }
    canvas.Frame(ax, ay, aw, ah, kWhite);
    // The plain entry centres its one line vertically; the dialog starts at the top, as it has
    // room for several.
    const int32_t ix = ax + pad, iy = ay + (dialog_ ? pad : std::max(1, (ah - size) / 2));
    const int32_t iw = aw - 2 * pad, ih = ah - (iy - ay) - 1;

    // The text with what is being composed at the cursor, scrolled so that the cursor shows.
    const std::string before = text_.substr(0, cursor_) + composition_;
    const std::string shown = before + text_.substr(cursor_);
    // A bytewise search works here because '\n' is never the second byte of a Shift-JIS character.
    const size_t lineStart = before.rfind('\n') == std::string::npos ? 0 : before.rfind('\n') + 1;
    const int32_t line = int32_t(std::count(before.begin(), before.end(), '\n'));
    const int32_t cursorX = canvas.Width(before.substr(lineStart));
    const int32_t lineStep = size + 2;
    // Two pixels are kept free for the cursor bar: with iw = 100 and cursorX = 130 the text shifts
    // by 32 and the bar stands at 98.
    const int32_t scrollX = std::max(0, cursorX - (iw - 2));
    // Scrolls just far enough for the cursor's line to fit: with a step of 26 and ih = 89, three
    // lines need 78 and stay put, while the fourth needs 104 and scrolls by 15.
    const int32_t scrollY = std::max(0, (line + 1) * lineStep - ih);
    canvas.Text(ix, iy, iw, ih, shown, -scrollX, -scrollY, kInk, &scratch);
    const int32_t cy = iy + line * lineStep - scrollY;
    if (!composition_.empty()) {  // underlined
        // The composition holds no line break, so it lies wholly in the cursor's line and this
        // length cannot drop below zero.
        const int32_t from =
            canvas.Width(before.substr(lineStart, before.size() - lineStart - composition_.size()));
        canvas.Fill(ix + from - scrollX, cy + size, cursorX - from, 1, kInk);
    }
    canvas.Fill(ix + cursorX - scrollX, cy, 1, size, kInk);
}

// Centres the dialog on the screen. The height adds up the same rows and pads that Draw uses, so
// the two must change together. On 1280 x 720 the font size is 24 and the pad 6, giving a box of
// 576 x 178 at (352, 271), whose text field is 96 high.
TextBox::Layout TextBoxDialogLayout(int32_t screenWidth, int32_t screenHeight) {
    TextBox::Layout l;
    l.fontSize = std::clamp(screenHeight / 30, 12, 32);
    const int32_t pad = std::max(2, l.fontSize / 4);
    l.width = std::min(screenWidth - 2 * pad, l.fontSize * 24);
    // Caption, three lines of text, the counter and the buttons.
    l.height =
        2 * pad + l.fontSize + 2 * pad + 3 * (l.fontSize + 2) + 3 * pad + l.fontSize + 4 + pad;
    l.x = (screenWidth - l.width) / 2;
    l.y = (screenHeight - l.height) / 2;
    return l;
}

}  // namespace kiv
