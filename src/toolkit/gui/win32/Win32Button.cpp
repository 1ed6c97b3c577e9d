// Button: a push button; the default button has the default frame, and
// Enter reaches the form as IDOK unless the focused button is the default.
#include "Button.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

class ButtonPeer final : public Peer<ControlPeer> {
 public:
  explicit ButtonPeer(Button& button) : Peer(button), button_(button) {
    Create(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0);
    Apply(Property::Caption);
    Apply(Property::Default);
  }

  Size PreferredSize(int) override {
    Size text = TextSize(button_.Caption(), 0, true);
    return Size{text.width + 10, text.height + 10};
  }

  bool OnCommand(WORD code) override {
    if (code != BN_CLICKED) return false;
    AtEventBoundary([&] { button_.Click(); });
    return true;
  }

 protected:
  void Apply(Property what) override {
    switch (what) {
      case Property::Default:
        SendMessageW(hwnd_, BM_SETSTYLE, button_.IsDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        break;
      case Property::Cancel:
        break;  // Escape reaches the form as IDCANCEL
      default:
        ApplyCommon(what);
    }
  }

 private:
  Button& button_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Button& button) {
  return std::make_unique<ButtonPeer>(button);
}

}  // namespace tk::backend
