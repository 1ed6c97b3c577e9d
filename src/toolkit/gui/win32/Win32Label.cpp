// Label: drawn by this backend on a window of the painted class, without a
// background of its own (the parent and the painted controls below it show
// through), "&" underlining the accelerator.
#include "Label.h"
#include "WideText.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

class LabelPeer final : public Peer<ControlPeer> {
 public:
  explicit LabelPeer(Label& label) : Peer(label), label_(label) {
    Create(PaintedClass, 0, 0);
    Apply(Property::Caption);
  }

  Size PreferredSize(int wrapWidth) override {
    return TextSize(label_.Caption(), wrapWidth, label_.ShowAccelChar());
  }

  bool IsPainted() const override { return true; }

  void PaintContent(HDC dc, const RECT& client) override {
    std::wstring text = Widen(label_.Caption());
    HGDIOBJ old = SelectObject(dc, FontOf(label_.Font()));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(label_.IsEnabledInTree() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    UINT flags = DT_LEFT | DT_TOP | DT_EXPANDTABS;
    if (label_.WordWrap()) flags |= DT_WORDBREAK;
    if (!label_.ShowAccelChar())
      flags |= DT_NOPREFIX;
    else if (!ShowAccelerators(GetAncestor(hwnd_, GA_ROOT)))
      flags |= DT_HIDEPREFIX;
    RECT area = client;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, flags);
    SelectObject(dc, old);
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
    if (msg == WM_UPDATEUISTATE) InvalidateRect(hwnd_, nullptr, FALSE);
    return WidgetPeer::Handle(msg, wParam, lParam, handled);
  }

 protected:
  void Apply(Property what) override {
    switch (what) {
      case Property::Caption:
        ApplyCaption();  // the window text, for screen readers
        InvalidateRect(hwnd_, nullptr, FALSE);
        break;
      case Property::WordWrap:
      case Property::FocusControl:
        InvalidateRect(hwnd_, nullptr, FALSE);
        break;
      case Property::Enabled:
        ApplyCommon(what);
        InvalidateRect(hwnd_, nullptr, FALSE);  // drawn grey when disabled
        break;
      default:
        ApplyCommon(what);
    }
  }

 private:
  Label& label_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Label& label) { return std::make_unique<LabelPeer>(label); }

}  // namespace tk::backend
