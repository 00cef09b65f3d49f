// The text box that a device shows over the game for the player to type into: the one-line name
// entry (open while the game runs) and the modal text-input dialog (a caption, several lines, a
// counter, OK and Cancel). Its text is Shift-JIS; what the player types arrives as UTF-8 (the
// device's text input, so that an input method works) and is converted, character by character:
// a character that Shift-JIS cannot hold is left out, and one that would pass the byte limit is
// refused whole. The cursor always stands on a character boundary; a line break (CR LF) is one
// character. The device turns its key and text events into TextBoxEvents, so the editing runs
// the same headless, where the tests drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

enum class TextBoxKey { Enter, Escape, Backspace, Delete, Left, Right, Home, End };

struct TextBoxEvent {
    enum Type { Key, Text, Compose } type = Key;
    TextBoxKey key = TextBoxKey::Enter;
    bool shift = false;
    std::string text;  // UTF-8: typed (Text), or being composed by the input method (Compose)
};

class TextBox {
  public:
    enum class Outcome { None, Accept, Cancel };
    struct Layout {
        int32_t x = 0, y = 0, width = 0, height = 0;  // in screen pixels
        int32_t fontSize = 16;
        bool mincho = false;
    };

    TextBox(bool multiLine, uint32_t maxBytes) : multiLine_(multiLine), maxBytes_(maxBytes) {}

    // Text set from outside (not typed): taken as it is, the cursor after it, no composition.
    void SetText(const std::string& sjis);
    std::string Text() const;
    size_t Cursor() const;            // a byte offset into Text()
    std::string Composition() const;  // Shift-JIS, shown at the cursor while composed

    // Enter accepts (Shift+Enter breaks the line of a multi-line box) while OK may be pressed;
    // Esc cancels. The other keys edit. `changed` runs after every change of the text.
    Outcome Apply(const TextBoxEvent& event);
    void OnChange(std::function<void(const std::string& sjis)> changed);

    // For the dialog: caption, counter line and whether OK may be pressed (Shift-JIS texts).
    void SetDialog(const std::string& caption, const std::string& counter, bool okEnabled);
    void SetLayout(const Layout& layout);
    Layout GetLayout() const;

    // Draws the box (`*width` x `*height` BGRA pixels, reusing the vector) with the current
    // font machinery; the caller places it at the layout's x, y.
    void Draw(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) const;
    // Counts every change of what the box shows, so that a device draws it again only then.
    uint64_t Version() const;
    // A click at (x, y) of the box (its own pixels): on the dialog's OK (while it may be
    // pressed) Accept, on Cancel Cancel, else None. The buttons are where the last Draw put them.
    Outcome Click(int32_t x, int32_t y) const;

  private:
    size_t Previous(size_t at) const;  // the boundary before `at` (lock held)
    size_t Next(size_t at) const;
    bool Insert(const std::string& sjis);
    void Changed();

    mutable std::mutex lock_;
    const bool multiLine_;
    const uint32_t maxBytes_;
    std::string text_;
    size_t cursor_ = 0;
    std::string composition_;
    std::string caption_, counter_;
    bool okEnabled_ = true;
    bool dialog_ = false;
    Layout layout_;
    std::function<void(const std::string&)> changed_;
    uint64_t version_ = 1;
    mutable std::vector<uint32_t> scratch_;
    struct Area {
        int32_t x = 0, y = 0, w = 0, h = 0;
        bool Has(int32_t px, int32_t py) const {
            return px >= x && py >= y && px < x + w && py < y + h;
        }
    };
    mutable Area ok_, cancel_;
};

// Where the dialog stands: centred on the screen, about 24 characters wide.
TextBox::Layout TextBoxDialogLayout(int32_t screenWidth, int32_t screenHeight);

}  // namespace kiv

// The box of an open name entry (host.h), for the device's tests and for tests that type into it
// as the player does.
struct HostTextEntry;
kiv::TextBox* HostTextEntryBox(HostTextEntry* entry);
