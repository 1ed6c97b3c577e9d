// The debug log's bound, its saving and its pop-up menu. The log is
// ListBox1's lines; nothing here changes them.
#include <cstdint>
#include <string>

#include "Files.h"
#include "Text.h"
#include "uMain.h"

namespace {

// Every line followed by the platform line break, the last one too.
std::string LinesWithBreaks(const tk::StringList& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += tk::LineBreak;
  }
  return text;
}

}  // namespace

void TfrmMain::LimitLog() {
  // A flood of answers must not grow the log without limit; the first line
  // then says what went, in the window and in a saved file alike.
  ListBox1->SetLineLimit(MaxLogLines, MaxLogBytes, [](std::uint64_t dropped) {
    return "[I] [Log] " + std::to_string(dropped) +
           " older lines were dropped; the log keeps its newest lines";
  });
}

void TfrmMain::btnSaveLog3Click() {
  const std::string baseName = tk::FileNameWithoutDirAndExt(tk::App().ExeName());
  SaveDialog1.SetDefaultExt("txt");
  SaveDialog1.SetFileName(baseName + "_" + tk::FormatNow("yyyy-mm-dd_hhnn") + ".txt");
  SaveDialog1.SetTitle("Save log file as");
  SaveDialog1.SetFilter("Text files|*.txt");
  SaveDialog1.SetFilterIndex(1);
  if (!SaveDialog1.Execute()) return;
  // A file that cannot be written raises here; the event boundary shows it.
  tk::WriteFileBytes(SaveDialog1.FileName(), LinesWithBreaks(ListBox1->Items()));
}

void TfrmMain::ListBox1MouseUp(tk::MouseButton Button, tk::ShiftState, int X, int Y) {
#ifdef _WIN32
  // The menu acts on the line under the pointer, not on an earlier selection.
  ListBox1->SetItemIndex(ListBox1->ItemAtPos(X, Y));
#else
  (void)X;
  (void)Y;
#endif
  if (Button == tk::MouseButton::Right && ListBox1->SelectedCount() > 0) PopupMenu1.Popup();
}

void TfrmMain::MenuItem1Click() {
  tk::StringList selected;
  for (int i = 0; i < ListBox1->Count(); ++i)
    if (ListBox1->Selected(i)) selected.push_back(ListBox1->Items()[static_cast<std::size_t>(i)]);
  tk::SetClipboardText(tk::JoinLines(selected));
}

void TfrmMain::MenuItem2Click() { tk::SetClipboardText(LinesWithBreaks(ListBox1->Items())); }
