// Edit: a single-line edit control; its background colour comes from the
// parent's WM_CTLCOLOREDIT.
#include "Edit.h"
#include "WideText.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

class EditPeer final : public Peer<ControlPeer> {
 public:
  explicit EditPeer(Edit& edit) : Peer(edit), edit_(edit) {
    // ES_AUTOHSCROLL scrolls the text sideways as the caret moves, so typing is not stopped at the
    // box's width.
    Create(L"EDIT", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
    // Text of any length (the control's own limit is 32767 characters).
    SendMessageW(hwnd_, EM_SETLIMITTEXT, 0, 0);
    for (auto what : {Property::Text, Property::PasswordChar})
      Apply(what);
  }

  Size PreferredSize(int) override {
    // Empty text is measured as a sample so an empty box still gets one line's height; 8 pixels
    // are added each way for the border and margins, e.g. text of 40×13 gives 48×21.
    Size text = TextSize(edit_.Text().empty() ? std::string("Xy") : edit_.Text(), 0, false);
    return Size{text.width + 8, text.height + 8};
  }

  bool OnCommand(WORD code) override {
    if (code != EN_CHANGE) return false;
    // EN_CHANGE arrives during Apply's own SetWindowTextW; the flag keeps text set by the program
    // from being reported back as the user's edit.
    if (settingText_) return true;
    std::string text = Narrow(WindowTextOf(hwnd_));
    AtEventBoundary([&] { edit_.DoTextChanged(std::move(text)); });
    return true;
  }

  HBRUSH OnColor(HDC dc) override {
    return ControlColors(dc, edit_.BackgroundColor());
  }

 protected:
  void Apply(Property what) override {
    switch (what) {
      case Property::Text:
        settingText_ = true;
        SetWindowTextW(hwnd_, Widen(edit_.Text()).c_str());
        settingText_ = false;
        break;
      case Property::PasswordChar:
        // Going through unsigned char keeps characters above 127 from turning negative; the
        // repaint shows the existing text in the new mode.
        SendMessageW(hwnd_, EM_SETPASSWORDCHAR, static_cast<unsigned char>(edit_.PasswordChar()), 0);
        InvalidateRect(hwnd_, nullptr, TRUE);
        break;
      case Property::Caption:
        break;  // an edit shows its text
      default:
        ApplyCommon(what);
    }
  }

 private:
  Edit& edit_;
  bool settingText_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Edit& edit) { return std::make_unique<EditPeer>(edit); }

}  // namespace tk::backend
