// List view: the report-style list view common control with a small image
// list. Rows mirror the items; the user's selection changes come back as
// one batch per input (the control reports each row's change separately).
// Columns with automatic size take their content's width, never less than
// their minimum; the others keep the width set last. The control sizes a
// column by measuring every row, so a new row has its column sized only when
// its text is wider than any before: adding a row costs the same however
// long the list is.
#include <algorithm>
#include <string>
#include <vector>

#include "Accelerator.h"
#include "ImageList.h"
#include "ListView.h"
#include "WideText.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

constexpr UINT SyncSelectionMessage = WM_APP + 10;
constexpr UINT EndBatchMessage = WM_APP + 11;

class Win32ListViewPeer final : public Peer<backend::ListViewPeer> {
 public:
  explicit Win32ListViewPeer(ListView& list) : Peer(list), list_(list) {
    mouseUpByNotify_ = true;
    Create(WC_LISTVIEWW, LVS_REPORT | LVS_SHAREIMAGELISTS | WS_TABSTOP, WS_EX_CLIENTEDGE);
    Apply(Property::ListOptions);
    Apply(Property::SmallImages);
    Apply(Property::Columns);
  }

  ~Win32ListViewPeer() override {
    if (images_) {
      SendMessageW(hwnd_, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
      ImageList_Destroy(images_);
    }
  }

  Size PreferredSize(int) override { return Size{list_.Width(), list_.Height()}; }

  void ItemInserted(int index) override {
    Quiet quiet(*this);
    BeginBatch();
    InsertRow(index);
    arrivedWidest_.resize(static_cast<std::size_t>(list_.ColumnCount()), 0);
    TextMeasure measure(hwnd_);
    for (int c = 0; c < list_.ColumnCount(); ++c) {
      int& widest = arrivedWidest_[static_cast<std::size_t>(c)];
      widest = std::max(widest, measure.Width(CellText(index, c)));
    }
    SizeColumns();
  }

  void ItemDeleted(int index) override {
    Quiet quiet(*this);
    SendMessageW(hwnd_, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
    remeasure_ = true;
    SizeColumns();
  }

  void ItemsCleared() override {
    Quiet quiet(*this);
    SendMessageW(hwnd_, LVM_DELETEALLITEMS, 0, 0);
    remeasure_ = true;
    SizeColumns();
  }

  void ItemChanged(int index) override {
    if (index < 0 || index >= list_.Count()) return;
    remeasure_ = true;
    Fill(index);
    SizeColumns();
  }

  void ItemStateChanged(int index) override {
    if (index < 0 || index >= list_.Count()) return;
    Quiet quiet(*this);
    ShowState(index);
    if (list_.Item(index).Focused()) SendMessageW(hwnd_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
  }

  void BeginUpdate() override { SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0); }

  void EndUpdate() override {
    SizeColumns();
    if (batching_) return;  // the batch's end draws
    SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }

  bool OnNotify(NMHDR* header, LRESULT& result) override {
    result = 0;
    switch (header->code) {
      case LVN_ITEMCHANGED: {
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        UINT relevant = LVIS_SELECTED | LVIS_FOCUSED;
        if (quiet_ > 0 || !(change->uChanged & LVIF_STATE) ||
            !((change->uOldState ^ change->uNewState) & relevant))
          return true;
        if (!syncPending_) {
          syncPending_ = true;
          PostMessageW(hwnd_, SyncSelectionMessage, 0, 0);
        }
        return true;
      }
      case NM_CLICK:
      case NM_DBLCLK:
      case NM_RCLICK:
      case NM_RDBLCLK: {
        // The control eats the button release and reports the click.
        SyncSelection();
        auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
        MouseButton button =
            header->code == NM_RCLICK || header->code == NM_RDBLCLK ? MouseButton::Right : MouseButton::Left;
        ShiftState shift = CurrentShift();
        int x = ToDesign(click->ptAction.x), y = ToDesign(click->ptAction.y);
        AtEventBoundary([&] { list_.DoMouseUp(button, shift, x, y); });
        return true;
      }
      default:
        return false;
    }
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
    if (msg == SyncSelectionMessage) {
      SyncSelection();
      handled = true;
      return 0;
    }
    if (msg == EndBatchMessage) {
      EndBatch();
      handled = true;
      return 0;
    }
    return WidgetPeer::Handle(msg, wParam, lParam, handled);
  }

  void Rescale() override {
    WidgetPeer::Rescale();
    Apply(Property::SmallImages);
    applied_.clear();  // every column takes its width anew
    Apply(Property::Columns);
  }

 protected:
  void Apply(Property what) override {
    switch (what) {
      case Property::Columns:
        ApplyColumns();
        break;
      case Property::ListOptions:
        ApplyOptions();
        break;
      case Property::SmallImages:
        ApplyImages();
        break;
      default:
        ApplyCommon(what);
    }
  }

  void ApplyBackground() override {
    Color color = list_.BackgroundColor();
    COLORREF fill = color.IsRgb() ? ToColorRef(color) : GetSysColor(COLOR_WINDOW);
    SendMessageW(hwnd_, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(fill));
    SendMessageW(hwnd_, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(fill));
    InvalidateRect(hwnd_, nullptr, TRUE);
  }

 private:
  // Native changes made while one lives are the peer's own, not the user's.
  struct Quiet {
    explicit Quiet(Win32ListViewPeer& peer) : peer(peer) { ++peer.quiet_; }
    ~Quiet() { --peer.quiet_; }
    Win32ListViewPeer& peer;
  };

  int NativeColumns() const {
    HWND header = reinterpret_cast<HWND>(SendMessageW(hwnd_, LVM_GETHEADER, 0, 0));
    return header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  }

  void ApplyColumns() {
    int wanted = std::max(1, list_.ColumnCount());
    if (NativeColumns() != wanted) {
      Quiet quiet(*this);
      while (NativeColumns() > 0) SendMessageW(hwnd_, LVM_DELETECOLUMN, 0, 0);
      applied_.clear();
      for (int c = 0; c < wanted; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = c < list_.ColumnCount() ? ToScreen(list_.Column(c).width) : ToScreen(list_.Width());
        column.pszText = const_cast<wchar_t*>(L"");
        column.iSubItem = c;
        SendMessageW(hwnd_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
      }
      Refill();
    }
    applied_.resize(static_cast<std::size_t>(list_.ColumnCount()));
    for (int c = 0; c < list_.ColumnCount(); ++c) {
      const ListColumn& setting = list_.Column(c);
      Applied& applied = applied_[static_cast<std::size_t>(c)];
      if (!applied.known || applied.caption != setting.caption) {
        std::wstring caption = Widen(StripAccelerator(setting.caption));
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = caption.data();
        SendMessageW(hwnd_, LVM_SETCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
      }
      // A column whose automatic size goes off keeps the width it has; a
      // width set later applies. One that goes on is sized from every row.
      bool sizeNow = !setting.autoSize && (!applied.known || (!applied.autoSize && applied.width != setting.width));
      if (sizeNow)
        SendMessageW(hwnd_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), ToScreen(setting.width));
      if (setting.autoSize && (!applied.known || !applied.autoSize)) remeasure_ = true;
      applied = Applied{true, setting.autoSize, setting.width, setting.caption};
    }
    SizeColumns();
  }

  // Rows inserted one after the other, as the main loop serves a round of
  // work, are one batch: the control neither draws nor updates its scroll
  // bars and columns until the round is over, which would otherwise cost
  // several window system round trips per row.
  void BeginBatch() {
    if (batching_) return;
    batching_ = true;
    SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
    PostMessageW(hwnd_, EndBatchMessage, 0, 0);
  }

  void EndBatch() {
    if (!batching_) return;
    batching_ = false;
    if (list_.Updating()) return;  // EndUpdate draws
    SizeColumns();
    SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }

  // Every row has the same picture room and cell margins, so the widest text
  // decides a column's automatic width.
  void SizeColumns() {
    if (list_.Updating() || batching_) return;
    const auto columns = static_cast<std::size_t>(list_.ColumnCount());
    shownWidest_.resize(columns, 0);
    arrivedWidest_.resize(columns, 0);
    for (std::size_t c = 0; c < columns; ++c) {
      if (!list_.Column(static_cast<int>(c)).autoSize) continue;
      if (remeasure_) {
        TextMeasure measure(hwnd_);
        shownWidest_[c] = 0;
        for (int i = 0; i < list_.Count(); ++i)
          shownWidest_[c] = std::max(shownWidest_[c], measure.Width(CellText(i, static_cast<int>(c))));
      } else if (arrivedWidest_[c] > shownWidest_[c]) {
        shownWidest_[c] = arrivedWidest_[c];
      } else {
        continue;
      }
      SendMessageW(hwnd_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), LVSCW_AUTOSIZE);
      int minimum = ToScreen(list_.Column(static_cast<int>(c)).minWidth);
      if (SendMessageW(hwnd_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0) < minimum)
        SendMessageW(hwnd_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), minimum);
    }
    std::fill(arrivedWidest_.begin(), arrivedWidest_.end(), 0);
    remeasure_ = false;
  }

  const std::string& CellText(int index, int column) const {
    static const std::string none;
    const ListItem& item = list_.Item(index);
    if (column == 0) return item.Caption();
    return column - 1 < item.SubItemCount() ? item.SubItems()[static_cast<std::size_t>(column - 1)] : none;
  }

  // Text widths in the list's font, as the control measures them, from one
  // device context: getting one costs more than measuring a text.
  class TextMeasure {
   public:
    explicit TextMeasure(HWND list)
        : list_(list), dc_(GetDC(list)),
          old_(SelectObject(dc_, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)))) {}
    ~TextMeasure() {
      if (old_) SelectObject(dc_, old_);
      ReleaseDC(list_, dc_);
    }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    int Width(const std::string& text) const {
      if (text.empty()) return 0;
      const std::wstring wide = Widen(text);
      SIZE extent{};
      GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &extent);
      return extent.cx;
    }

   private:
    HWND list_;
    HDC dc_;
    HGDIOBJ old_;
  };

  void ApplyOptions() {
    Quiet quiet(*this);
    const ListOptions& options = list_.Options();
    SetStyle(LVS_SINGLESEL, !list_.MultiSelect());
    SetStyle(LVS_SHOWSELALWAYS, !options.hideSelection);
    SetStyle(LVS_NOCOLUMNHEADER, !options.showColumnHeaders);
    SetStyle(LVS_NOSORTHEADER, !options.columnClick);
    SetStyle(LVS_EDITLABELS, !options.readOnly);
    DWORD extended = (options.rowSelect ? LVS_EX_FULLROWSELECT : 0) |
                     (options.doubleBuffered ? LVS_EX_DOUBLEBUFFER : 0);
    SendMessageW(hwnd_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER, extended);
    for (int i = 0; i < list_.Count(); ++i) ShowState(i);
  }

  void ApplyImages() {
    HIMAGELIST old = images_;
    images_ = nullptr;
    if (const ImageList* pictures = list_.SmallImages()) {
      int pixels = std::max(1, ToScreen(list_.SmallImageSize()));
      images_ = ImageList_Create(pixels, pixels, ILC_COLOR32, pictures->Count(), 1);
      for (int i = 0; i < pictures->Count(); ++i)
        ImageList_Add(images_, BitmapOf(pictures, i, list_.SmallImageSize()), nullptr);
    }
    SendMessageW(hwnd_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
    if (old) ImageList_Destroy(old);
    for (int i = 0; i < list_.Count(); ++i) Fill(i);
  }

  void Refill() {
    Quiet quiet(*this);
    SendMessageW(hwnd_, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < list_.Count(); ++i) InsertRow(i);
  }

  // The native row for the item at index, with its texts, picture and state.
  void InsertRow(int index) {
    LVITEMW row{};
    row.mask = LVIF_TEXT;
    row.iItem = index;
    row.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(hwnd_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
    Fill(index);
    ShowState(index);
  }

  void Fill(int index) {
    const ListItem& item = list_.Item(index);
    std::wstring caption = Widen(item.Caption());
    LVITEMW row{};
    row.mask = LVIF_TEXT | LVIF_IMAGE;
    row.iItem = index;
    row.pszText = caption.data();
    row.iImage = images_ && item.ImageIndex() >= 0 ? item.ImageIndex() : I_IMAGENONE;
    SendMessageW(hwnd_, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&row));
    for (int c = 1; c < list_.ColumnCount(); ++c) {
      std::wstring text =
          c - 1 < item.SubItemCount() ? Widen(item.SubItems()[static_cast<std::size_t>(c - 1)]) : std::wstring();
      LVITEMW cell{};
      cell.iSubItem = c;
      cell.pszText = text.data();
      SendMessageW(hwnd_, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&cell));
    }
  }

  void ShowState(int index) {
    const ListItem& item = list_.Item(index);
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = (item.Selected() ? LVIS_SELECTED : 0) | (item.Focused() ? LVIS_FOCUSED : 0);
    SendMessageW(hwnd_, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&state));
  }

  // Hands the rows' selection and focus, as the control shows them now, to
  // the list in one step.
  void SyncSelection() {
    if (!syncPending_) return;
    syncPending_ = false;
    int count = static_cast<int>(SendMessageW(hwnd_, LVM_GETITEMCOUNT, 0, 0));
    int focused = static_cast<int>(SendMessageW(hwnd_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    std::vector<bool> selected(static_cast<std::size_t>(count), false);
    for (int i = 0; i < count; ++i)
      selected[static_cast<std::size_t>(i)] =
          SendMessageW(hwnd_, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED) != 0;
    AtEventBoundary([&] { list_.ApplyUserSelection(focused, selected); });
  }

  ListView& list_;
  HIMAGELIST images_ = nullptr;
  struct Applied {
    bool known = false;
    bool autoSize = false;
    int width = 0;
    std::string caption;
  };
  std::vector<Applied> applied_;  // the column settings the control shows
  // Per column: the widest text of the rows shown at the last sizing, and of
  // the rows inserted since; every row is measured again after a change or a
  // deletion, which may narrow a column.
  std::vector<int> shownWidest_;
  std::vector<int> arrivedWidest_;
  bool remeasure_ = true;
  int quiet_ = 0;
  bool syncPending_ = false;
  bool batching_ = false;  // rows are being inserted with drawing off
};

}  // namespace

std::unique_ptr<backend::ListViewPeer> CreatePeer(ListView& list) {
  return std::make_unique<Win32ListViewPeer>(list);
}

}  // namespace tk::backend
