/*
 * Wraps the backend save dialog. Execute shows it and completes a name that has no extension with
 * the default one. When that completed name already exists, it asks again itself, and a refusal
 * reopens the dialog with the completed name proposed.
 */
#include "SaveDialog.h"

#include <filesystem>
#include <system_error>

#include "Backend.h"
#include "Dialogs.h"

namespace tk {
namespace {

// Keeps empty parts: "a||b" gives "a", "" and "b", and text without the separator gives one part.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The dot must come after the first character of the last path component, so "dir.v2/file" and
// ".profile" count as having no extension.
bool HasExtension(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  return dot != std::string::npos && dot > nameStart;
}

bool FileExists(const std::string& utf8Path) {
  std::error_code error;
  // The bytes are taken as UTF-8. The error_code overload turns a failing check into "does not
  // exist" instead of an exception.
  std::filesystem::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
  return std::filesystem::exists(path, error);
}

}  // namespace

std::vector<FileFilter> ParseFileFilter(std::string_view filter) {
  std::vector<FileFilter> entries;
  if (filter.empty()) return entries;
  std::vector<std::string> parts = SplitAt(filter, '|');
  // Parts are taken as description and pattern pairs; an odd last part is dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
    entries.push_back(FileFilter{parts[i], SplitAt(parts[i + 1], ';')});
  return entries;
}

bool SaveDialog::Execute() {
  std::string proposal = fileName_;
  while (true) {
    SaveDialogRequest request{title_,      filter_,           filterIndex_, defaultExt_,
                              proposal,    initialDir_,       overwritePrompt_, DialogOwner()};
    std::optional<std::string> chosen = backend::ShowSaveDialog(request);
    // Cancelling, or an empty answer, leaves FileName() as it was.
    if (!chosen || chosen->empty()) return false;
    std::string path = *chosen;
    if (!defaultExt_.empty() && !HasExtension(path)) {
      path += "." + defaultExt_;
      // The dialog asked about the name as typed; the completed name may be
      // another, existing file.
      if (overwritePrompt_ && FileExists(path)) {
        DialogResult answer = ShowMessageBox(
            MessageKind::Confirmation, title_,
            "The file \"" + path + "\" already exists. Do you want to replace it?",
            MessageButtons::YesNo);
        if (answer != DialogResult::Yes) {
          proposal = path;
          continue;
        }
      }
    }
    fileName_ = path;
    return true;
  }
}

}  // namespace tk
