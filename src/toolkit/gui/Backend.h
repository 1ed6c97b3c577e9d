// The contract between the backend-neutral widgets and a window system
// backend (GTK 2, Win32, headless). Window code does not include this file.
//
// Every control keeps its whole state itself; its peer mirrors that state in a
// native widget. The control tells its peer what changed, and the peer reads
// the new value from the control. Native events come back through the
// controls' Do... and Apply... entry points, which the backend calls inside
// tk::RunGuarded: that is the event boundary where escaping exceptions end.
//
// One backend is linked into a program. It defines the CreatePeer overloads
// (one source file per control) and the services below.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "GuiTypes.h"

namespace tk {
class Control;
class Form;
class Label;
class Button;
class Edit;
class ProgressBar;
class ListView;
class ListBox;
class PageControl;
class TabSheet;
class Panel;
class Bevel;
class Shape;
class Image;
class Timer;
class PopupMenu;
struct MessageBoxRequest;
struct PasswordBoxRequest;
struct SaveDialogRequest;
}  // namespace tk

namespace tk::backend {

enum class Property {
  // every control
  Bounds, Visible, Enabled, Caption, BackgroundColor, Font,
  // form
  ClientSize, MinClientSize, FormPlacement, BorderStyle,
  // label
  WordWrap, FocusControl,
  // button
  Default, Cancel,
  // edit
  Text, PasswordChar,
  // progress bar
  Range, BarPosition, BarStyle, Smooth,
  // list view
  Columns, ListOptions, SmallImages,
  // page control and tab sheet
  ActivePage, ShowTabs,
  // bevel
  BevelKind,
  // shape
  ShapeKind, Brush, Pen,
  // image
  Picture,
};

class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  virtual void Changed(Property what) = 0;
  // Size the content needs, in design pixels. wrapWidth > 0 asks for text
  // wrapped at that width.
  virtual Size PreferredSize(int wrapWidth) = 0;
  virtual void SetFocus() = 0;
  // Draws pending changes now, before the event loop runs again.
  virtual void Repaint() = 0;
};

class ListViewPeer : public ControlPeer {
 public:
  virtual void ItemInserted(int index) = 0;
  virtual void ItemDeleted(int index) = 0;
  virtual void ItemsCleared() = 0;
  // Caption, image or sub-items of the item changed.
  virtual void ItemChanged(int index) = 0;
  // Selected or focused state of the item changed.
  virtual void ItemStateChanged(int index) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
};

class ListBoxPeer : public ControlPeer {
 public:
  // The item list changed; the peer shows it anew (cheaply when lines were
  // only appended).
  virtual void ItemsChanged() = 0;
  // The oldest `count` lines went and the first line that stays was
  // rewritten (a line limit); ItemsChanged follows.
  virtual void OldestLinesRemoved(int count) = 0;
  virtual void SelectionChanged() = 0;
  // Index of the item at the point (client coordinates), or -1.
  virtual int ItemAtPos(int x, int y) = 0;
};

class TimerPeer {
 public:
  virtual ~TimerPeer() = default;
  // Enabled flag or interval changed: restart or stop.
  virtual void Changed() = 0;
};

// A form's peer shows the window when the form becomes visible, modal when
// Form::IsModal() says so.
std::unique_ptr<ControlPeer> CreatePeer(Form& form);
std::unique_ptr<ControlPeer> CreatePeer(Label& label);
std::unique_ptr<ControlPeer> CreatePeer(Button& button);
std::unique_ptr<ControlPeer> CreatePeer(Edit& edit);
std::unique_ptr<ControlPeer> CreatePeer(ProgressBar& bar);
std::unique_ptr<ListViewPeer> CreatePeer(ListView& list);
std::unique_ptr<ListBoxPeer> CreatePeer(ListBox& list);
std::unique_ptr<ControlPeer> CreatePeer(PageControl& pages);
std::unique_ptr<ControlPeer> CreatePeer(TabSheet& page);
std::unique_ptr<ControlPeer> CreatePeer(Panel& panel);
std::unique_ptr<ControlPeer> CreatePeer(Bevel& bevel);
std::unique_ptr<ControlPeer> CreatePeer(Shape& shape);
std::unique_ptr<ControlPeer> CreatePeer(Image& image);
std::unique_ptr<TimerPeer> CreatePeer(Timer& timer);

// Services of the window system.
void Initialize();
// Screen pixels per design pixel (screen density / 96).
double ScreenScale();
// Runs the event loop until the condition holds. The headless backend has no
// input to wait for: it processes the waiting work and returns when idle.
void RunLoop(const std::function<bool()>& done);
// Processes the pending events once, without waiting, for at most
// ProcessEventsTimeLimit: events that keep arriving (a worker that reports
// without pause) must not hold the caller for ever.
void ProcessEvents();
inline constexpr std::chrono::milliseconds ProcessEventsTimeLimit{500};
// Runs a modal loop for the shown form until the condition holds.
void RunModalLoop(Form& form, const std::function<bool()>& done);
// Wakes a loop that waits, so that it checks its condition again.
void WakeLoop();
void Shutdown();

DialogResult ShowMessageBox(const MessageBoxRequest& request);
std::optional<std::string> ShowPasswordBox(const PasswordBoxRequest& request);
std::optional<std::string> ShowSaveDialog(const SaveDialogRequest& request);
// Opens the menu; at == nullptr places it at the mouse pointer, otherwise at
// x, y in the control's client coordinates.
void ShowPopupMenu(PopupMenu& menu, const Control* at, int x, int y);

void SetClipboardText(const std::string& text);
std::string ClipboardText();

}  // namespace tk::backend
