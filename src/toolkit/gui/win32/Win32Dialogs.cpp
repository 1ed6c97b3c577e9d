// Message boxes (the system's) and the password box: a small modal dialog
// built in memory, with a masked edit, OK and Cancel. Both run the system's
// dialog loop, which also dispatches the dispatcher's wake-up messages.
#include <algorithm>
#include <vector>

#include "Dialogs.h"
#include "Form.h"
#include "MainLoop.h"
#include "WideText.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

// Maps the toolkit's message boxes onto MessageBoxW and builds the password box at run time from a
// dialog template, which DialogTemplate assembles word by word. ShowPasswordBox lays out four
// controls in dialog units. On WM_INITDIALOG, PasswordProc fills in the title, prompt and button
// texts, masks the entry, grows the dialog to fit the prompt and centres it. The typed text
// reaches the caller through a PasswordState passed as the creation parameter and kept in
// DWLP_USER; only OK fills it. An exception inside the procedure is handled there and closes the
// box as cancelled.
UINT IconOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error: return MB_ICONERROR;
    case MessageKind::Warning: return MB_ICONWARNING;
    case MessageKind::Confirmation: return MB_ICONQUESTION;
    case MessageKind::Information: break;
  }
  return MB_ICONINFORMATION;
}

UINT ButtonsOf(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::OkCancel: return MB_OKCANCEL;
    case MessageButtons::YesNo: return MB_YESNO;
    case MessageButtons::YesNoCancel: return MB_YESNOCANCEL;
    case MessageButtons::Ok: break;
  }
  return MB_OK;
}

// Closing the box without a button counts as its most cautious answer.
DialogResult Dismissed(MessageButtons buttons) {
  // Used when MessageBoxW returns something other than the four button ids, such as 0 when the box
  // could not be shown.
  switch (buttons) {
    case MessageButtons::Ok: return DialogResult::Ok;
    case MessageButtons::YesNo: return DialogResult::No;
    default: return DialogResult::Cancel;
  }
}

// A dialog template in memory: DLGTEMPLATE and DLGITEMTEMPLATE records,
// each item on a DWORD boundary.
class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short width, short height, WORD items) {
    // The header fields follow DLGTEMPLATE order: style, extended style, item count, x, y, cx, cy,
    // then the menu, class and title. Because of DS_SETFONT, the point size and face name follow.
    Dword(style | DS_SETFONT | DS_MODALFRAME);
    Dword(0);
    words_.push_back(items);
    // The position is left at 0,0; FitAndCentre places the dialog after it is created.
    for (short v : {short{0}, short{0}, width, height}) words_.push_back(static_cast<WORD>(v));
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard dialog class
    words_.push_back(0);  // title set later
    words_.push_back(8);  // point size
    for (wchar_t c : std::wstring(L"MS Shell Dlg")) words_.push_back(static_cast<WORD>(c));
    words_.push_back(0);
  }

  // atom: 0x0080 button, 0x0081 edit, 0x0082 static.
  void Item(WORD atom, WORD id, DWORD style, short x, short y, short width, short height) {
    // Each item must start on a DWORD boundary. Counted in WORDs from the template's start, an odd
    // count needs one padding word.
    if (words_.size() % 2) words_.push_back(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (short v : {x, y, width, height}) words_.push_back(static_cast<WORD>(v));
    words_.push_back(id);
    // 0xFFFF followed by an atom names a predefined window class by ordinal instead of by string.
    words_.push_back(0xFFFF);
    words_.push_back(atom);
    words_.push_back(0);  // text set later
    words_.push_back(0);  // no creation data
  }

  // Valid only while this object lives and no further item is added, since adding may move the
  // vector's storage.
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Dword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  std::vector<WORD> words_;
};

constexpr WORD PromptId = 100;
constexpr WORD EntryId = 101;

// Passed from ShowPasswordBox to PasswordProc. request is read when the dialog is created, and
// typed stays empty unless OK is pressed.
struct PasswordState {
  const PasswordBoxRequest* request;
  std::optional<std::string> typed;
};

void MoveBy(HWND dialog, int id, int dy) {
  HWND control = GetDlgItem(dialog, id);
  RECT r;
  GetWindowRect(control, &r);
  // GetWindowRect gives screen coordinates. Mapping both corners into the dialog's client
  // coordinates gives the child position that SetWindowPos expects.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  SetWindowPos(control, nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The prompt takes the lines it needs; the rest moves down, the dialog grows,
// and it stands centred on its owner (or the screen).
void FitAndCentre(HWND dialog, const std::wstring& prompt) {
  HWND label = GetDlgItem(dialog, PromptId);
  RECT box;
  GetClientRect(label, &box);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  RECT needed = box;
  DrawTextW(dc, prompt.c_str(), static_cast<int>(prompt.size()), &needed,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  // The extra height the wrapped prompt needs beyond the label's own height, never negative. A
  // prompt needing 39 pixels in a 13-pixel label gives 26, and the entry, OK and Cancel each move
  // down by that much.
  int extra = std::max(0L, (needed.bottom - needed.top) - (box.bottom - box.top));
  if (extra > 0) {
    SetWindowPos(label, nullptr, 0, 0, box.right, needed.bottom - needed.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (int id : {static_cast<int>(EntryId), IDOK, IDCANCEL}) MoveBy(dialog, id, extra);
  }
  RECT window;
  GetWindowRect(dialog, &window);
  // The window rectangle was read before any resize, so extra is added to the height here.
  int width = window.right - window.left, height = window.bottom - window.top + extra;
  HWND owner = GetWindow(dialog, GW_OWNER);
  const RECT work = WorkArea(owner ? owner : dialog);
  RECT around = work;
  // Centres on the owner's window only when the owner is visible; otherwise on the rectangle
  // WorkArea returns.
  if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &around);
  POINT at = CentredIn(around, work, width, height);
  SetWindowPos(dialog, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    switch (msg) {
      case WM_INITDIALOG: {
        // Keeps the PasswordState pointer passed to DialogBoxIndirectParamW so that WM_COMMAND can
        // reach it.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* state = reinterpret_cast<PasswordState*>(lParam);
        std::wstring prompt = Widen(state->request->prompt);
        SetWindowTextW(dialog, Widen(state->request->title).c_str());
        SetDlgItemTextW(dialog, PromptId, prompt.c_str());
        SetDlgItemTextW(dialog, IDOK, L"OK");
        SetDlgItemTextW(dialog, IDCANCEL, L"Cancel");
        SendDlgItemMessageW(dialog, EntryId, EM_SETPASSWORDCHAR, L'*', 0);
        FitAndCentre(dialog, prompt);
        SetFocus(GetDlgItem(dialog, EntryId));
        return FALSE;  // the focus is set
      }
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
          auto* state = reinterpret_cast<PasswordState*>(GetWindowLongPtrW(dialog, DWLP_USER));
          HWND entry = GetDlgItem(dialog, EntryId);
          std::wstring typed = WindowTextOf(entry);
          state->typed = Narrow(typed);
          // The wide copy is zeroed after narrowing and the edit is emptied, so fewer copies of
          // the password stay in this process's memory.
          SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
          SetWindowTextW(entry, L"");
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        }
        break;
      default:
        break;
    }
  } catch (...) {
    HandleCurrentException();
    // Ending with IDCANCEL makes ShowPasswordBox return nothing, just as a Cancel press does.
    EndDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

}  // namespace

DialogResult ShowMessageBox(const MessageBoxRequest& request) {
  HWND owner = WindowOf(request.owner);
  UINT flags = IconOf(request.kind) | ButtonsOf(request.buttons) | MB_SETFOREGROUND;
  // Without an owner window, MB_TASKMODAL disables the thread's top-level windows while the box is
  // up.
  if (!owner) flags |= MB_TASKMODAL;
  int answer = MessageBoxW(owner, Widen(request.text).c_str(), Widen(request.title).c_str(), flags);
  switch (answer) {
    case IDOK: return DialogResult::Ok;
    case IDCANCEL: return DialogResult::Cancel;
    case IDYES: return DialogResult::Yes;
    case IDNO: return DialogResult::No;
    default: return Dismissed(request.buttons);
  }
}

std::optional<std::string> ShowPasswordBox(const PasswordBoxRequest& request) {
  // The size is in dialog units, and the item count of 4 matches the four Item calls below.
  DialogTemplate layout(WS_POPUP | WS_CAPTION | WS_SYSMENU, 220, 63, 4);
  layout.Item(0x0082, PromptId, SS_LEFT | SS_NOPREFIX, 7, 7, 206, 8);
  layout.Item(0x0081, EntryId, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 20, 206, 14);
  layout.Item(0x0080, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 42, 50, 14);
  layout.Item(0x0080, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 163, 42, 50, 14);
  PasswordState state{&request, std::nullopt};
  INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), layout.Get(), WindowOf(request.owner),
                                           &PasswordProc, reinterpret_cast<LPARAM>(&state));
  // The title bar's close button also yields IDCANCEL, and a dialog that failed to open returns
  // -1; both give nothing.
  if (result != IDOK) return std::nullopt;
  return state.typed;
}

}  // namespace tk::backend
