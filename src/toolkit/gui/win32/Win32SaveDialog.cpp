// The save dialog: the system's Explorer-style save-file dialog.
#include <vector>

#include "Form.h"
#include "SaveDialog.h"
#include "WideText.h"
#include "win32/Win32Support.h"

namespace tk::backend {

using namespace tk::win32;

std::optional<std::string> ShowSaveDialog(const SaveDialogRequest& request) {
  // "Description\0pattern;pattern\0...\0\0"
  std::wstring filter;
  // Each entry adds its description, a NUL, its patterns joined by ';' and a NUL; for example
  // "Text" with *.txt and *.log gives "Text\0*.txt;*.log\0", and the final NUL ends the list.
  for (const FileFilter& entry : ParseFileFilter(request.filter)) {
    filter += Widen(entry.description);
    filter.push_back(L'\0');
    std::string patterns;
    for (const std::string& pattern : entry.patterns) patterns += (patterns.empty() ? "" : ";") + pattern;
    filter += Widen(patterns);
    filter.push_back(L'\0');
  }
  filter.push_back(L'\0');

  std::wstring proposal = Widen(request.fileName);
  // The dialog writes the chosen path into this buffer; the proposed name is truncated so at least
  // one NUL stays at the end.
  std::vector<wchar_t> file(32768, L'\0');
  proposal.copy(file.data(), std::min(proposal.size(), file.size() - 1));
  std::wstring title = Widen(request.title);
  std::wstring initialDir = Widen(request.initialDir);
  std::wstring defaultExt = Widen(request.defaultExt);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = WindowOf(request.owner);
  // A size of 1 is the terminator alone, meaning no entries, so no filter is passed.
  dialog.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
  // The filter index is 1-based; any value below 1 becomes 1.
  dialog.nFilterIndex = static_cast<DWORD>(std::max(1, request.filterIndex));
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (request.overwritePrompt) dialog.Flags |= OFN_OVERWRITEPROMPT;
  // Cancel and failure both return nothing.
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  return Narrow(file.data());
}

}  // namespace tk::backend
