// Peers of the headless backend. The controls keep all state themselves, so
// these peers only answer the questions a window system would: the size of
// text (estimated from a fixed character cell) and the line under a point.
#include <algorithm>

#include "Accelerator.h"
#include "Backend.h"
#include "Bevel.h"
#include "Button.h"
#include "Edit.h"
#include "Form.h"
#include "Image.h"
#include "Label.h"
#include "ListBox.h"
#include "ListView.h"
#include "PageControl.h"
#include "Panel.h"
#include "ProgressBar.h"
#include "Shape.h"
#include "Text.h"
#include "headless/HeadlessState.h"

namespace tk::backend {
namespace {

// Gives the headless controls peers that answer layout questions from a fixed character cell: 7
// pixels a character, 8 in bold, and 15-pixel lines. Most CreatePeer overloads return the generic
// Peer, with three exceptions. A list view gets a peer that mirrors its rows into a ShownList. A
// list box gets one that maps a y position to a 16-pixel row. A timer gets one that is listed in
// the shared timer set while it exists. Shown finds the mirror by casting the list's peer, so a
// test reads exactly what the list reported.
constexpr int CharWidth = 7;
constexpr int BoldCharWidth = 8;
constexpr int LineHeight = 15;
constexpr int ListLineHeight = 16;

// Size of a text in the estimated cell, wrapped at wrapWidth when given.
Size TextSize(const std::string& text, const FontStyle& font, int wrapWidth) {
  int cell = font.bold ? BoldCharWidth : CharWidth;
  int widest = 0, lines = 0;
  // An empty text measures as one space, so it still has a cell's width and a line's height. A
  // line wider than wrapWidth counts as that many lines rounded up, at wrapWidth wide. For
  // example, 30 plain characters are 210 pixels, which at wrapWidth 100 give 3 lines and a size of
  // 100 by 45.
  for (const std::string& line : SplitLines(text.empty() ? std::string(" ") : text)) {
    int width = static_cast<int>(line.size()) * cell;
    if (wrapWidth > 0 && width > wrapWidth) {
      lines += (width + wrapWidth - 1) / wrapWidth;
      widest = wrapWidth;
    } else {
      lines += 1;
      widest = std::max(widest, width);
    }
  }
  // Always at least one line high, even if splitting produced no lines.
  return Size{widest, std::max(lines, 1) * LineHeight};
}

template <class Base>
class Peer : public Base {
 public:
  explicit Peer(Control& owner) : owner_(owner) {}
  void Changed(Property) override {}
  Size PreferredSize(int wrapWidth) override {
    // The accelerator marker is dropped before measuring, except on a label whose ShowAccelChar is
    // false, where the caption is measured as written.
    std::string text = StripAccelerator(owner_.Caption());
    if (auto* label = dynamic_cast<Label*>(&owner_); label && !label->ShowAccelChar())
      text = owner_.Caption();
    Size size = TextSize(text, owner_.Font(), wrapWidth);
    // Buttons add 16 pixels across and 8 down to the text size, with a height of at least 25. A
    // caption of 4 plain characters gives 44 by 25.
    if (dynamic_cast<Button*>(&owner_)) return Size{size.width + 16, std::max(size.height + 8, 25)};
    return size;
  }
  void SetFocus() override {}
  void Repaint() override {}

 protected:
  Control& owner_;
};

// Keeps the rows as a window system would show them, from what the list
// tells its peer, so that tests can compare them with the items.
class MirrorListViewPeer final : public Peer<backend::ListViewPeer>, public headless::ShownList {
 public:
  using Peer::Peer;
  // RowOf reads the item at index, so the list must already hold the new item there. rows and
  // changedAfterInsert keep the same length and the list's order.
  void ItemInserted(int index) override {
    rows.insert(rows.begin() + index, RowOf(index));
    changedAfterInsert.insert(changedAfterInsert.begin() + index, false);
  }
  void ItemDeleted(int index) override {
    rows.erase(rows.begin() + index);
    changedAfterInsert.erase(changedAfterInsert.begin() + index);
  }
  void ItemsCleared() override {
    rows.clear();
    changedAfterInsert.clear();
  }
  void ItemChanged(int index) override {
    rows.at(static_cast<std::size_t>(index)) = RowOf(index);
    // Lets a test tell a row rewritten after insertion from one still showing its inserted text.
    // at throws for an index the mirror lacks.
    changedAfterInsert.at(static_cast<std::size_t>(index)) = true;
  }
  void ItemStateChanged(int) override {}
  void BeginUpdate() override {}
  void EndUpdate() override {}

 private:
  // The image index, a space and the caption, then each sub-item after a bar, for example "2
  // Report|12 KB|Draft".
  std::string RowOf(int index) const {
    const ListItem& item = static_cast<ListView&>(owner_).Item(index);
    std::string row = std::to_string(item.ImageIndex()) + " " + item.Caption();
    for (const std::string& text : item.SubItems()) row += "|" + text;
    return row;
  }
};

class NullListBoxPeer final : public Peer<backend::ListBoxPeer> {
 public:
  using Peer::Peer;
  void ItemsChanged() override {}
  void OldestLinesRemoved(int) override {}
  void SelectionChanged() override {}
  int ItemAtPos(int, int y) override {
    int count = static_cast<ListBox&>(owner_).Count();
    // Rows are 16 pixels high from y 0, so y 40 falls in row 2. A negative y, or one past the last
    // row, gives -1.
    int row = y >= 0 ? y / ListLineHeight : -1;
    return row >= 0 && row < count ? row : -1;
  }
};

class RegisteredTimerPeer final : public backend::TimerPeer {
 public:
  // Listed for EnabledTimers. The set survives Reset, so it holds exactly the timers whose peers
  // exist.
  explicit RegisteredTimerPeer(Timer& timer) : timer_(timer) { headless::detail::S().timers.insert(&timer_); }
  ~RegisteredTimerPeer() override { headless::detail::S().timers.erase(&timer_); }
  void Changed() override {}

 private:
  Timer& timer_;
};

// Each control without special behaviour gets the generic peer; T only lets every CreatePeer
// overload share this one body.
template <class T>
std::unique_ptr<ControlPeer> Plain(T& control) {
  return std::make_unique<Peer<ControlPeer>>(control);
}

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Form& form) { return Plain(form); }
std::unique_ptr<ControlPeer> CreatePeer(Label& label) { return Plain(label); }
std::unique_ptr<ControlPeer> CreatePeer(Button& button) { return Plain(button); }
std::unique_ptr<ControlPeer> CreatePeer(Edit& edit) { return Plain(edit); }
std::unique_ptr<ControlPeer> CreatePeer(ProgressBar& bar) { return Plain(bar); }
std::unique_ptr<ControlPeer> CreatePeer(PageControl& pages) { return Plain(pages); }
std::unique_ptr<ControlPeer> CreatePeer(TabSheet& page) { return Plain(page); }
std::unique_ptr<ControlPeer> CreatePeer(Panel& panel) { return Plain(panel); }
std::unique_ptr<ControlPeer> CreatePeer(Bevel& bevel) { return Plain(bevel); }
std::unique_ptr<ControlPeer> CreatePeer(Shape& shape) { return Plain(shape); }
std::unique_ptr<ControlPeer> CreatePeer(Image& image) { return Plain(image); }
std::unique_ptr<backend::ListViewPeer> CreatePeer(ListView& list) {
  return std::make_unique<MirrorListViewPeer>(list);
}
std::unique_ptr<backend::ListBoxPeer> CreatePeer(ListBox& list) {
  return std::make_unique<NullListBoxPeer>(list);
}
std::unique_ptr<backend::TimerPeer> CreatePeer(Timer& timer) {
  return std::make_unique<RegisteredTimerPeer>(timer);
}

}  // namespace tk::backend

namespace tk::headless {

const ShownList& Shown(const ListView& list) {
  static const ShownList none;
  // Only a list view made by this backend has a mirror. For any other peer, or a null one, the
  // empty ShownList comes back.
  const auto* shown = dynamic_cast<const ShownList*>(list.Peer());
  return shown ? *shown : none;
}

}  // namespace tk::headless
