// The widget demo (widgets_demo_window.h) on the Win32 backend, run under
// Wine: answers its dialogs through their window messages and adds the checks
// of native behaviour: the list view's column sizing and mouse release, the
// list box's hit test, the label accelerators and the edits' text; quits by
// itself.
//
// Exit code 0 when every check passed.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "Gui.h"
#include "MainLoop.h"
#include "WideText.h"
#include "widgets_demo_window.h"
#include "win32/Win32Support.h"

namespace {

using namespace tk;
using widgetsdemo::CallFromWorker;
using widgetsdemo::Check;
using widgetsdemo::DemoWindow;

HWND Handle(const Control* control) { return win32::WidgetPeer::Of(control)->Handle(); }

// The first window of the class that the calling (main) thread owns.
HWND FindThreadWindow(const wchar_t* className) {
  struct Search {
    const wchar_t* name;
    HWND found;
  } search{className, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::wstring(name) != s->name) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string DialogItemText(HWND dialog, int id) {
  wchar_t text[1024] = {};
  GetDlgItemTextW(dialog, id, text, 1024);
  return tk::Narrow(text);
}

int ColumnWidth(const ListView& list, int column) {
  return static_cast<int>(SendMessageW(Handle(&list), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

class Win32Shell : public widgetsdemo::Shell {
 public:
  std::string AnswerMessageBox() override {
    HWND box = FindThreadWindow(L"#32770");
    if (!box) return "(no box)";
    std::string text = DialogItemText(box, 0xFFFF);  // the message's static control
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return text;
  }

  void AnswerPasswordBox(const std::optional<std::string>& text) override {
    HWND box = FindThreadWindow(L"#32770");
    if (!text) {
      PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    SetDlgItemTextW(box, 101, tk::Widen(*text).c_str());
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }

  std::string AnswerSaveDialog(const std::string& name) override {
    HWND box = FindThreadWindow(L"#32770");
    int nameBox = GetDlgItem(box, cmb13) ? cmb13 : edt1;
    std::string proposed = DialogItemText(box, nameBox);
    SetDlgItemTextW(box, nameBox, tk::Widen(name).c_str());
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return proposed;
  }

  std::string TempDir() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return tk::Narrow(temp);
  }

  void Click(Button& button) override { SendMessageW(Handle(&button), BM_CLICK, 0, 0); }

  // The menu runs a loop of its own until an item is chosen: a worker's call
  // served inside it chooses by keyboard.
  int ChooseFirstMenuItem(PopupMenu& menu, Control& control) override {
    int shown = 0;
    std::thread worker = CallFromWorker([&] {
      HWND popup = FindThreadWindow(L"#32768");
      if (!popup) return;
      shown = GetMenuItemCount(reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)));
      PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
    });
    menu.PopupAt(control, 10, 10);
    worker.join();
    return shown;
  }

  bool TakesInput(const Form& form) override { return IsWindowEnabled(Handle(&form)); }

  void OwnChecks(DemoWindow& window, std::function<void()> done) override {
    window_ = &window;
    done_ = std::move(done);
    Next([this] { ColumnsSizeThemselves(); });
  }

 private:
  // Each step runs from the event loop, so everything queued before it
  // (drawing, resizing, posted input) has had its turn.
  void Next(std::function<void()> step) { PostToMainThread(std::move(step)); }

  void ColumnsSizeThemselves() {
    ListView& list = *window_->list;
    int role = ColumnWidth(list, 1);
    int firmware = ColumnWidth(list, 3);
    Check(role >= ToScreen(50) && firmware >= ToScreen(140),
          "columns with automatic size keep their minimum width");
    list.SetColumnAutoSize(3, false);
    ListItem& item = list.AddItem();
    item.SetCaption("    long-version");
    item.SetImageIndex(4);
    item.SetSubItem(2, "7.16.8.40-build-2026-05-18-with-a-long-suffix");
    Check(ColumnWidth(list, 3) == firmware, "a column whose automatic size went off keeps its width");
    list.SetColumnAutoSize(3, true);
    // Rows added in a round are sized when the round is over.
    Next([this, &list, &item, firmware] {
      Check(ColumnWidth(list, 3) > firmware, "the column follows its content again when switched back");
      list.DeleteItem(item.Index());
      Next([this] { MouseReleaseSeesTheNewSelection(); });
    });
  }

  // A click on a row: the mouse release handler already sees the row selected.
  void MouseReleaseSeesTheNewSelection() {
    ListView& list = *window_->list;
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(Handle(&list), LVM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&row));
    LPARAM at = MAKELPARAM(row.left + 30, (row.top + row.bottom) / 2);
    list.OnMouseUp = [this](Control&, MouseButton button, ShiftState, int, int) {
      ListItem* selected = window_->list->Selected();
      releaseSaw_ = button == MouseButton::Left && window_->list->SelectedCount() == 1 && selected &&
                    selected->Index() == 3;
      ++releases_;
    };
    PostMessageW(Handle(&list), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(Handle(&list), WM_LBUTTONUP, 0, at);
    Next([this] { AfterTheClick(); });
  }

  void AfterTheClick() {
    Check(releases_ == 1 && releaseSaw_, "one mouse release, raised after the click's selection");
    Check(window_->list->Item(3).Selected() && !window_->list->Item(1).Selected(),
          "the click selected the row and deselected the other");
    window_->list->OnMouseUp = nullptr;
    Check(window_->logBox->ItemAtPos(5, 5) == 0 && window_->logBox->ItemAtPos(5, 200) == -1,
          "the list box finds the line at a point, none below the last");
    // Alt+H: the label's accelerator focuses its edit.
    PostMessageW(Handle(window_->update), WM_SYSCHAR, L'h', 1 << 29);
    Next([this] {
      Check(window_->host->Focused() && GetFocus() == Handle(window_->host),
            "a label's accelerator focuses its focus control");
      std::wstring text(64, L'\0');
      text.resize(static_cast<std::size_t>(GetWindowTextW(Handle(window_->host), text.data(), 64)));
      Check(tk::Narrow(text) == "192.0.2.99" &&
                SendMessageW(Handle(window_->password), EM_GETPASSWORDCHAR, 0, 0) == L'*',
            "edits show their text, the password edit masks it");
      LogLinesReachTheListTogether();
    });
  }

  // Lines appended during one round of messages reach the control together
  // once the round is over, measured for the horizontal scroll range.
  void LogLinesReachTheListTogether() {
    ListBox& log = *window_->logBox;
    const HWND box = Handle(&log);
    const std::string widest(300, 'W');
    const LRESULT before = SendMessageW(box, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < 20; ++i) log.AddItem(i == 7 ? widest : "[I] [mDNS] line " + std::to_string(i));
    Check(SendMessageW(box, LB_GETCOUNT, 0, 0) == before, "appended lines wait for the end of the round");
    LogLinesShown(widest, 100);
  }

  // The lines come with the messages queued before this step; a few rounds
  // are allowed for messages queued ahead of them.
  void LogLinesShown(const std::string& widest, int roundsLeft) {
    Next([this, widest, roundsLeft] {
      ListBox& log = *window_->logBox;
      const HWND box = Handle(&log);
      if (SendMessageW(box, LB_GETCOUNT, 0, 0) != log.Count() && roundsLeft > 0) {
        LogLinesShown(widest, roundsLeft - 1);
        return;
      }
      Check(SendMessageW(box, LB_GETCOUNT, 0, 0) == log.Count(), "the round's lines reach the list box");
      HDC dc = GetDC(box);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
      const std::wstring wide = Widen(widest);
      SIZE extent{};
      GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
      SelectObject(dc, old);
      ReleaseDC(box, dc);
      Check(SendMessageW(box, LB_GETHORIZONTALEXTENT, 0, 0) >= extent.cx,
            "the horizontal scroll range covers the widest line");
      done_();
    });
  }

  DemoWindow* window_ = nullptr;
  std::function<void()> done_;
  int releases_ = 0;
  bool releaseSaw_ = false;
};

}  // namespace

int main() {
  Win32Shell shell;
  return widgetsdemo::Run(shell);
}
