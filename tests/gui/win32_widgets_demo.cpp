// Smoke program for the Win32 backend (run under Wine): shows the demo window
// (one of each control, widgets_demo_window.h), checks that worker threads' synchronous calls are
// served inside nested loops (modal form, message box, error box of an
// escaping exception, password box, save dialog, pop-up menu), the list
// view's column sizing and mouse release, the list box's hit test and the
// label accelerators, and quits by itself.
//
// Exit code 0 when every check passed.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Gui.h"
#include "MainLoop.h"
#include "widgets_demo_window.h"
#include "WideText.h"
#include "win32/Win32Support.h"

namespace {

using namespace tk;
using namespace widgetsdemo;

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

// Answers the message box that is open now with OK and returns its text.
std::string AnswerOpenMessageBox() {
  HWND box = FindThreadWindow(L"#32770");
  if (!box) return "(no box)";
  std::string text = DialogItemText(box, 0xFFFF);  // the message's static control
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  return text;
}

int ColumnWidth(const ListView& list, int column) {
  return static_cast<int>(SendMessageW(Handle(&list), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

class Scenario {
 public:
  explicit Scenario(DemoWindow& window) : window_(window) {}

  void Start() { Next([this] { ModalFormEndedByWorker(); }); }

 private:
  // Each step runs from the event loop, so everything queued before it
  // (drawing, resizing, posted input) has had its turn.
  void Next(std::function<void()> step) { PostToMainThread(std::move(step)); }

  void ModalFormEndedByWorker() {
    Form dialog;
    SetUpModalDialog(dialog);
    std::thread worker;
    bool ownerDisabled = false;
    dialog.OnShow = [&](Form& f) {
      worker = CallFromWorker([&f, &ownerDisabled, this] {
        ownerDisabled = !IsWindowEnabled(Handle(&window_));
        f.SetModalResult(DialogResult::Ok);
      });
    };
    DialogResult result = dialog.ShowModal();
    worker.join();
    Check(result == DialogResult::Ok, "a worker's synchronous call is served inside a modal form");
    Check(ownerDisabled && IsWindowEnabled(Handle(&window_)),
          "the main window takes no input while the modal form runs, and again afterwards");
    Next([this] { MessageBoxAnsweredByWorker(); });
  }

  void MessageBoxAnsweredByWorker() {
    std::string seen;
    std::thread worker = CallFromWorker([&] { seen = AnswerOpenMessageBox(); });
    DialogResult result = ShowMessageBox(MessageKind::Information, App().Title(),
                                         "Served while this box is open: Grüße");
    worker.join();
    Check(result == DialogResult::Ok && seen == "Served while this box is open: Grüße",
          "a worker's synchronous call is served inside a message box (UTF-8 text)");
    Next([this] { ExceptionBecomesErrorBox(); });
  }

  void ExceptionBecomesErrorBox() {
    window_.throwing->OnClick = [](Button&) { throw std::runtime_error("Cannot create file"); };
    std::string seen;
    std::thread worker = CallFromWorker([&] { seen = AnswerOpenMessageBox(); });
    SendMessageW(Handle(window_.throwing), BM_CLICK, 0, 0);
    worker.join();
    Check(seen == "Cannot create file", "an exception escaping a click shows the error box");
    window_.throwing->OnClick = nullptr;
    Next([this] { PasswordBoxGivesTheTypedText(); });
  }

  void PasswordBoxGivesTheTypedText() {
    std::thread worker = CallFromWorker([] {
      HWND box = FindThreadWindow(L"#32770");
      SetDlgItemTextW(box, 101, L" pass wörd");
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    std::optional<std::string> typed = PasswordBox("Password protected device", "Please enter");
    worker.join();
    Check(typed == " pass wörd", "the password box gives the typed text");

    worker = CallFromWorker([] { PostMessageW(FindThreadWindow(L"#32770"), WM_COMMAND, IDCANCEL, 0); });
    typed = PasswordBox("Password protected device", "Please enter");
    worker.join();
    Check(!typed, "the password box gives nothing on Cancel");
    Next([this] { SaveDialogAddsTheExtension(); });
  }

  void SaveDialogAddsTheExtension() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::string dir = tk::Narrow(temp);
    SaveDialog dialog;
    SetUpSaveDialog(dialog, dir);
    std::string proposed;
    std::thread worker = CallFromWorker([&] {
      HWND box = FindThreadWindow(L"#32770");
      int nameBox = GetDlgItem(box, cmb13) ? cmb13 : edt1;
      proposed = DialogItemText(box, nameBox);
      SetDlgItemTextW(box, nameBox, L"tfm-demo-log");
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    bool chosen = dialog.Execute();
    worker.join();
    Check(proposed == "proposed_2026-05-18_1638.txt", "the save dialog proposes the file name");
    Check(chosen && dialog.FileName() == dir + "tfm-demo-log.txt",
          "the save dialog adds the default extension (" + dialog.FileName() + ")");
    Next([this] { PopupMenuItemCopies(); });
  }

  void PopupMenuItemCopies() {
    menu_.AddItem("&Copy row").OnClick = [](MenuItem&) { SetClipboardText("copied row: Größe"); };
    menu_.AddItem("Copy &all");
    int shown = 0;
    std::thread worker = CallFromWorker([&] {
      HWND popup = FindThreadWindow(L"#32768");
      if (!popup) return;
      shown = GetMenuItemCount(reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)));
      PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
    });
    menu_.PopupAt(*window_.list, 10, 10);
    worker.join();
    Check(shown == 2, "the pop-up menu shows its two items");
    Check(ClipboardText() == "copied row: Größe", "a menu item's click puts text on the clipboard");
    Next([this] { ColumnsSizeThemselves(); });
  }

  void ColumnsSizeThemselves() {
    ListView& list = *window_.list;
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
    Check(ColumnWidth(list, 3) > firmware, "the column follows its content again when switched back");
    list.DeleteItem(item.Index());
    Next([this] { MouseReleaseSeesTheNewSelection(); });
  }

  // A click on a row: the mouse release handler already sees the row selected.
  void MouseReleaseSeesTheNewSelection() {
    ListView& list = *window_.list;
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(Handle(&list), LVM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&row));
    LPARAM at = MAKELPARAM(row.left + 30, (row.top + row.bottom) / 2);
    list.OnMouseUp = [this](Control&, MouseButton button, ShiftState, int, int) {
      ListItem* selected = window_.list->Selected();
      releaseSaw_ = button == MouseButton::Left && window_.list->SelectedCount() == 1 && selected &&
                    selected->Index() == 3;
      ++releases_;
    };
    PostMessageW(Handle(&list), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(Handle(&list), WM_LBUTTONUP, 0, at);
    Next([this] { AfterTheClick(); });
  }

  void AfterTheClick() {
    Check(releases_ == 1 && releaseSaw_, "one mouse release, raised after the click's selection");
    Check(window_.list->Item(3).Selected() && !window_.list->Item(1).Selected(),
          "the click selected the row and deselected the other");
    window_.list->OnMouseUp = nullptr;
    Check(window_.logBox->ItemAtPos(5, 5) == 0 && window_.logBox->ItemAtPos(5, 200) == -1,
          "the list box finds the line at a point, none below the last");
    // Alt+H: the label's accelerator focuses its edit.
    PostMessageW(Handle(window_.update), WM_SYSCHAR, L'h', 1 << 29);
    Next([this] {
      Check(window_.host->Focused() && GetFocus() == Handle(window_.host),
            "a label's accelerator focuses its focus control");
      std::wstring text(64, L'\0');
      text.resize(static_cast<std::size_t>(GetWindowTextW(Handle(window_.host), text.data(), 64)));
      Check(tk::Narrow(text) == "192.0.2.99" &&
                SendMessageW(Handle(window_.password), EM_GETPASSWORDCHAR, 0, 0) == L'*',
            "edits show their text, the password edit masks it");
      loop_.Run([this] { Settled(); });
    });
  }

  void Settled() {
    listGap_ = window_.pages->Page(0).ClientWidth() - window_.list->Bounds().Right();
    window_.SetClientSize(900, 600);
    Next([this] { AnchorsFollowTheResize(); });
  }

  void AnchorsFollowTheResize() {
    Check(window_.update->Bounds() == (Rect{770, 560, 120, 30}),
          "a button anchored right and bottom follows the resize");
    Check(window_.pages->Bounds() == (Rect{10, 40, 610, 397}), "a page control anchored on all sides stretches");
    TabSheet& page = window_.pages->Page(0);
    int gap = page.ClientWidth() - window_.list->Bounds().Right();
    Check(page.ClientWidth() > 550 && gap == listGap_,
          "the list on the page keeps its distance to the page's right edge (page " +
              std::to_string(page.ClientWidth()) + ", list right " + std::to_string(window_.list->Bounds().Right()) + ")");
    window_.SetClientSize(760, 533);
    window_.list->Item(1).SetSelected(true);
    window_.list->Item(3).SetSelected(false);
    window_.Close();
  }

  DemoWindow& window_;
  PopupMenu menu_;
  LoopChecks loop_{window_};
  int listGap_ = 0;
  int releases_ = 0;
  bool releaseSaw_ = false;
};

}  // namespace

int main() {
  App().SetTitle("Tessarion Firmware Migrator");
  App().SetScaled(true);
  App().Initialize();

  DemoWindow window;
  App().SetMainForm(&window);
  Scenario scenario(window);
  window.OnShow = [&](Form&) { scenario.Start(); };

  // Bounds the run: a check that hangs ends the program as a failure.
  Timer watchdog;
  guichecks::StartWatchdog(watchdog, 30000, "the demo");

  App().Run();
  std::printf("%d passed, %d failed\n", Passes(), Failures());
  return Failures() == 0 ? 0 : 1;
}
