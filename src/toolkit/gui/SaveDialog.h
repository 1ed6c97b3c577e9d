// The save-file dialog. Execute shows it modally and returns true with the
// chosen path in FileName(), false when the user cancelled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tk {

class Form;

struct SaveDialogRequest {
  std::string title;
  std::string filter;  // "Description|*.a;*.b|Other|*" pairs
  int filterIndex = 1;  // 1-based entry of the filter shown first
  std::string defaultExt;
  std::string fileName;  // proposed name (with or without directory)
  std::string initialDir;
  bool overwritePrompt = true;
  const Form* owner = nullptr;
};

struct FileFilter {
  std::string description;
  std::vector<std::string> patterns;
};

// Splits "Text files|*.txt|All|*.*" into its entries.
std::vector<FileFilter> ParseFileFilter(std::string_view filter);

class SaveDialog {
 public:
  void SetTitle(std::string title) { title_ = std::move(title); }
  void SetFilter(std::string filter) { filter_ = std::move(filter); }
  void SetFilterIndex(int index) { filterIndex_ = index; }
  // Added (after a dot) to a chosen name that has no extension.
  void SetDefaultExt(std::string ext) { defaultExt_ = std::move(ext); }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string name) { fileName_ = std::move(name); }
  void SetInitialDir(std::string dir) { initialDir_ = std::move(dir); }
  // Ask before an existing file is chosen.
  void SetOverwritePrompt(bool on) { overwritePrompt_ = on; }

  bool Execute();

 private:
  std::string title_;
  std::string filter_;
  int filterIndex_ = 1;
  std::string defaultExt_;
  std::string fileName_;
  std::string initialDir_;
  bool overwritePrompt_ = false;
};

}  // namespace tk
