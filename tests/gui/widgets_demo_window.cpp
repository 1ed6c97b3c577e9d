/*
 * Builds the demo window and drives the shared checks on it from the event loop. Scenario runs one
 * step at a time, each step posting the next with PostToMainThread, so drawing and input queued
 * earlier are handled first. Most steps pair a nested loop (modal form, message box, dialogs,
 * menu) with a CallFromWorker thread. That thread's blocked call can only be served inside that
 * loop, where the shell answers as a user would. After the loop checks, the screenshot and the
 * shell's own checks, the window is resized, anchors are checked and the window closes; Run then
 * prints the counts and returns the exit code.
 */
#include "widgets_demo_window.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "MainLoop.h"

namespace widgetsdemo {

using namespace tk;
using guichecks::Failures;
using guichecks::Passes;

// The thread does nothing but RunOnMainThread(call), which waits until the main thread runs call.
// The caller must join the returned thread once the nested loop it relies on has ended.
std::thread CallFromWorker(std::function<void()> call) {
  return std::thread([call = std::move(call)] { RunOnMainThread(call); });
}

// Every position here is in the 760x533 client area, and the anchors decide which edges follow a
// resize. AnchorsFollowTheResize depends on these numbers: at 900x600 the window grows by 140 and
// 67, so a control at 630,493 anchored right and bottom moves to 770,560.
DemoWindow::DemoWindow() {
  SetCaption(App().Title());
  SetClientSize(760, 533);
  SetMinClientSize(500, 300);
  SetPlacement(FormPlacement::ScreenCenter);
  const ImageList& images = ProgramImageList();

  auto& heading = Add<Label>();
  heading.SetCaption("Current activity");
  heading.SetFontBold(true);
  heading.SetBounds(10, 10, 0, 0);
  auto& line = Add<Bevel>();
  line.SetShape(BevelShape::TopLine);
  line.SetBounds(10, 30, 740, 2);
  line.SetAnchors(Anchor::Left | Anchor::Top | Anchor::Right);

  // These members are kept public so the Scenario and the shells can reach the controls after
  // construction.
  pages = &Add<PageControl>();
  pages->SetBounds(10, 40, 470, 330);
  pages->SetAnchors(Anchor::All);
  TabSheet& devices = pages->AddPage("&Devices");
  TabSheet& log = pages->AddPage("Debug &Log");

  auto& prompt = devices.Add<Label>();
  prompt.SetCaption("Please select a &domain or device to migrate");
  prompt.SetBounds(8, 8, 0, 0);
  list = &devices.Add<ListView>();
  list->SetBounds(8, 30, 450, 260);
  list->SetAnchors(Anchor::All);
  prompt.SetFocusControl(list);
  list->SetMultiSelect(true);
  ListOptions options = list->Options();
  options.rowSelect = true;
  options.hideSelection = false;
  list->SetOptions(options);
  list->SetDoubleBuffered(true);
  list->SetSmallImages(&images, 24);
  list->AddColumn(ListColumn{"Device", 90, 90, true});
  list->AddColumn(ListColumn{"Role", 50, 50, true});
  list->AddColumn(ListColumn{"IP address", 90, 90, true});
  list->AddColumn(ListColumn{"Firmware version", 140, 140, true});
  struct Row {
    int image;
    const char* caption;
    std::vector<std::string> sub;
  };
  // An empty sub leaves a row with only its caption, as for the two domain rows. The image numbers
  // index ProgramImageList, the same list passed to SetSmallImages.
  const Row rows[] = {
      {2, "Domain: Halle Süd (3 nodes)", {}},
      {4, "    master-01", {"Master", "192.0.2.10", "7.16.0.4"}},
      {1, "    node-02", {"Node", "192.0.2.11", ""}},
      {3, "    node-03", {"Node", "192.0.2.12", "7.16.8.40"}},
      {2, "[Unknown Domain]", {}},
      {0, "    device (Read timed out)", {"", "192.0.2.20", ""}},
      {5, "    legacy", {"Node", "192.0.2.21", "6.2.0.1"}},
  };
  list->BeginUpdate();
  for (const Row& row : rows) {
    ListItem& item = list->AddItem();
    item.SetCaption(row.caption);
    item.SetImageIndex(row.image);
    for (const std::string& text : row.sub) item.AddSubItem(text);
  }
  list->EndUpdate();
  // Row 1 stays selected through all the dialogs, and Scenario::Screenshot checks that it is still
  // selected.
  list->Item(1).SetSelected(true);

  logBox = &log.Add<ListBox>();
  logBox->SetAlign(AlignMode::Client);
  // The log starts with exactly one line; LoopChecks expects two once the worker's posted call has
  // added its line.
  logBox->AddItem("[I] [mDNS] The UDP server is now active with 2 bindings");

  // x is the left edge of the right-hand column; each control there is anchored Top|Right so the
  // column moves with the window's right edge.
  int x = 495;
  auto& hostLabel = Add<Label>();
  hostLabel.SetCaption("&Host name or IP address:");
  hostLabel.SetBounds(x, 44, 0, 0);
  hostLabel.SetAnchors(Anchor::Top | Anchor::Right);
  host = &Add<Edit>();
  host->SetBounds(x, 62, 250, 25);
  host->SetAnchors(Anchor::Top | Anchor::Right);
  host->SetText("192.0.2.99");
  hostLabel.SetFocusControl(host);
  password = &Add<Edit>();
  password->SetBounds(x, 94, 250, 25);
  password->SetAnchors(Anchor::Top | Anchor::Right);
  password->SetPasswordChar('*');
  password->SetText("secret");
  password->SetBackgroundColor(Color::FromBgr(0xA3A3FF));

  auto& normal = Add<ProgressBar>();
  normal.SetBounds(x, 130, 152, 20);
  normal.SetAnchors(Anchor::Top | Anchor::Right);
  normal.SetSmooth(true);
  normal.SetPosition(60);
  auto& marquee = Add<ProgressBar>();
  marquee.SetBounds(x, 158, 99, 20);
  marquee.SetAnchors(Anchor::Top | Anchor::Right);
  marquee.SetStyle(ProgressStyle::Marquee);
  status = &Add<Label>();
  status->SetCaption("Device discovery ...");
  status->SetAnchors(Anchor::Top | Anchor::Right);
  // Centres the label on the 20-pixel marquee bar using the size the label reports after its
  // caption was set; a height of 14 gives y = 158 + 3 = 161.
  status->SetBounds(x + 107, 158 + (20 - status->Height()) / 2, status->Width(), status->Height());

  auto& warning = Add<Image>();
  warning.SetPicture(&images, 6, 24);
  warning.SetBounds(x, 190, 24, 24);
  warning.SetAnchors(Anchor::Top | Anchor::Right);
  auto& circle = Add<Shape>();
  circle.SetKind(ShapeKind::Circle);
  circle.SetBrushColor(colors::Green);
  circle.SetBounds(x + 34, 190, 24, 24);
  circle.SetAnchors(Anchor::Top | Anchor::Right);
  auto& banner = Add<Shape>();
  banner.SetKind(ShapeKind::RoundRect);
  banner.SetBrushColor(Color::Rgb(255, 244, 206));
  banner.SetPenColor(Color::WindowBackground());
  banner.SetBounds(x + 68, 190, 182, 24);
  banner.SetAnchors(Anchor::Top | Anchor::Right);
  auto& onBanner = Add<Label>();  // drawn over the shape created before it
  onBanner.SetCaption("Update running");
  onBanner.SetBounds(x + 80, 194, 0, 0);
  onBanner.SetAnchors(Anchor::Top | Anchor::Right);

  auto& uploads = Add<Panel>();
  uploads.SetBounds(x, 224, 252, 65);
  uploads.SetAnchors(Anchor::Top | Anchor::Right);
  uploads.SetFlow(FlowLayout{2, 10, 5});
  uploads.SetMinSize(252, 65);
  uploads.SetAutoSize(true);
  for (int i = 0; i < 2; ++i) {
    auto& serial = uploads.Add<Label>();
    serial.SetCaption(i == 0 ? "2108-0042" : "2108-0077");
    auto& bar = uploads.Add<ProgressBar>();
    bar.SetBounds(0, 0, 150, 20);
    bar.SetSmooth(true);
    bar.SetPosition(i == 0 ? 35 : 80);
  }

  auto& hint = Add<Label>();
  hint.SetWordWrap(true);
  hint.SetBounds(10, 380, 740, 0);
  hint.SetAnchors(Anchor::Left | Anchor::Right | Anchor::Bottom);
  hint.SetCaption(
      "No devices discovered yet. Discovery takes longer than expected.\n\nMake sure this "
      "computer and the Tessarion device are connected to the same network. Or connect this "
      "computer to a Tessarion device directly.");

  auto& save = Add<Button>();
  save.SetCaption("&Save log ...");
  save.SetBounds(10, 493, 110, 30);
  save.SetAnchors(Anchor::Left | Anchor::Bottom);
  // ExceptionBecomesErrorBox gives this button an OnClick that throws, and clears it again
  // afterwards.
  throwing = &save;
  auto& enter = Add<Button>();
  enter.SetCaption("&Enter password");
  enter.SetBounds(500, 493, 120, 30);
  enter.SetAnchors(Anchor::Right | Anchor::Bottom);
  enter.SetEnabled(false);
  update = &Add<Button>();
  update->SetCaption("&Update selected");
  update->SetBounds(630, 493, 120, 30);
  update->SetAnchors(Anchor::Right | Anchor::Bottom);
  // update is the control whose bounds the resize check compares, so its numbers here and there
  // must change together.
  update->SetDefault(true);
}

namespace {

// The dialogs the demo opens: a modal form the size of the add-device
// dialog, and a save dialog proposing a log file in dir.
void SetUpModalDialog(Form& dialog) {
  dialog.SetCaption("Add device manually");
  dialog.SetClientSize(410, 200);
  dialog.SetBorderStyle(BorderStyle::Dialog);
  dialog.SetPlacement(FormPlacement::MainFormCenter);
}

void SetUpSaveDialog(SaveDialog& dialog, const std::string& dir) {
  dialog.SetTitle("Save log file as");
  dialog.SetFilter("Text files|*.txt");
  dialog.SetDefaultExt("txt");
  dialog.SetOverwritePrompt(true);
  // SaveDialogAddsTheExtension checks that the shell reads back exactly this name.
  dialog.SetFileName("proposed_2026-05-18_1638.txt");
  // The shell's TempDir ends in the path separator, so the expected result is simply dir + name +
  // ".txt".
  dialog.SetInitialDir(dir);
}

// The event loop's own services: a timer tick, then a worker thread's
// synchronous and posted calls reaching the window. done runs on the main
// thread after the checks.
class LoopChecks {
 public:
  explicit LoopChecks(DemoWindow& window) : window_(window) {}
  // Joins here too, in case the run ended before the final posted call could join the worker.
  ~LoopChecks() {
    if (worker_.joinable()) worker_.join();
  }

  // Chain: a single 10 ms tick starts the worker. The worker's synchronous call changes the status
  // label, and its posted call adds a log line. A second post gives one more turn before the
  // checks run.
  void Run(std::function<void()> done) {
    timer_.SetInterval(10);
    timer_.OnTimer = [this, done](Timer& t) {
      // The timer is disabled first so it ticks only once; a second tick would assign worker_
      // while it still holds a joinable thread, and std::thread then calls std::terminate.
      t.SetEnabled(false);
      Check(true, "a timer ticks on the event loop");
      worker_ = std::thread([this, done] {
        RunOnMainThread([this] { window_.status->SetCaption("Set by a worker thread"); });
        PostToMainThread([this, done] {
          window_.logBox->AddItem("Posted by a worker thread");
          // One more turn, so that what the calls changed has been drawn.
          PostToMainThread([this, done] {
            // The worker returns right after posting, so this join waits at most for the thread to
            // exit.
            worker_.join();
            Check(window_.status->Caption() == "Set by a worker thread", "synchronous call from a worker");
            Check(window_.logBox->Count() == 2, "posted call from a worker");
            // The resize step has not run yet, so the designed size must still hold here.
            Check(window_.ClientSize() == (Size{760, 533}), "client area has its designed size");
            done();
          });
        });
      });
    };
    timer_.SetEnabled(true);
  }

 private:
  DemoWindow& window_;
  Timer timer_;
  std::thread worker_;
};

// The checks in turn: the nested loops, the event loop's services, a
// screenshot, the shell's own checks, the resize.
class Scenario {
 public:
  Scenario(DemoWindow& window, Shell& shell) : window_(window), shell_(shell) {}

  // The steps run in this order: modal form, message box, error box, password box, save dialog,
  // pop-up menu, loop checks, screenshot, shell checks, resize, anchors, close.
  void Start() { Next([this] { ModalFormEndedByWorker(); }); }

 private:
  // Each step runs from the event loop, so everything queued before it
  // (drawing, resizing, posted input) has had its turn.
  void Next(std::function<void()> step) { PostToMainThread(std::move(step)); }

  void ModalFormEndedByWorker() {
    Form dialog;
    SetUpModalDialog(dialog);
    std::thread worker;
    // Starts as true so a worker call that never ran makes the check fail.
    bool ownerTookInput = true;
    // The worker starts only from OnShow, when ShowModal's loop exists to serve its call. The
    // locals captured by reference stay alive because the thread is joined before the method
    // returns.
    dialog.OnShow = [&](Form& f) {
      worker = CallFromWorker([&f, &ownerTookInput, this] {
        ownerTookInput = shell_.TakesInput(window_);
        f.SetModalResult(DialogResult::Ok);
      });
    };
    DialogResult result = dialog.ShowModal();
    worker.join();
    Check(result == DialogResult::Ok, "a worker's synchronous call is served inside a modal form");
    Check(!ownerTookInput && shell_.TakesInput(window_),
          "the main window takes no input while the modal form runs, and again afterwards");
    Next([this] { MessageBoxAnsweredByWorker(); });
  }

  void MessageBoxAnsweredByWorker() {
    const std::string message = "Served while this box is open: Grüße";
    std::string seen;
    // Started before the box opens; its call waits until the message box's loop serves it, then
    // reads the text and presses OK.
    std::thread worker = CallFromWorker([&] { seen = shell_.AnswerMessageBox(); });
    DialogResult result = ShowMessageBox(MessageKind::Information, App().Title(), message);
    worker.join();
    Check(result == DialogResult::Ok && seen == message,
          "a worker's synchronous call is served inside a message box (UTF-8 text)");
    Next([this] { ExceptionBecomesErrorBox(); });
  }

  void ExceptionBecomesErrorBox() {
    // The check expects the escaping exception to be shown as an error box with its message, which
    // the worker's call reads.
    window_.throwing->OnClick = [](Button&) { throw std::runtime_error("Cannot create file"); };
    std::string seen;
    std::thread worker = CallFromWorker([&] { seen = shell_.AnswerMessageBox(); });
    shell_.Click(*window_.throwing);
    worker.join();
    Check(seen == "Cannot create file", "an exception escaping a click shows the error box");
    window_.throwing->OnClick = nullptr;
    Next([this] { PasswordBoxGivesTheTypedText(); });
  }

  void PasswordBoxGivesTheTypedText() {
    std::thread worker = CallFromWorker([this] { shell_.AnswerPasswordBox(" pass wörd"); });
    // The text has a leading space and non-ASCII letters, so any trimming or mis-encoding would
    // fail the check.
    std::optional<std::string> typed = PasswordBox("Password protected device", "Please enter");
    worker.join();
    Check(typed == " pass wörd", "the password box gives the typed text");

    // Reassigning worker is allowed because the first thread was already joined.
    worker = CallFromWorker([this] { shell_.AnswerPasswordBox(std::nullopt); });
    typed = PasswordBox("Password protected device", "Please enter");
    worker.join();
    Check(!typed, "the password box gives nothing on Cancel");
    Next([this] { SaveDialogAddsTheExtension(); });
  }

  void SaveDialogAddsTheExtension() {
    const std::string dir = shell_.TempDir();
    SaveDialog dialog;
    SetUpSaveDialog(dialog, dir);
    std::string proposed;
    std::thread worker = CallFromWorker([&] { proposed = shell_.AnswerSaveDialog("tfm-demo-log"); });
    // The shell enters a name without extension; SetDefaultExt("txt") must supply ".txt" for the
    // check to pass.
    bool chosen = dialog.Execute();
    worker.join();
    Check(proposed == "proposed_2026-05-18_1638.txt", "the save dialog proposes the file name");
    Check(chosen && dialog.FileName() == dir + "tfm-demo-log.txt",
          "the save dialog adds the default extension (" + dialog.FileName() + ")");
    Next([this] { PopupMenuItemCopies(); });
  }

  void PopupMenuItemCopies() {
    // Only the first item has a handler, so the clipboard text shows which item the shell chose.
    menu_.AddItem("&Copy row").OnClick = [](MenuItem&) { SetClipboardText("copied row: Größe"); };
    menu_.AddItem("Copy &all");
    int shown = shell_.ChooseFirstMenuItem(menu_, *window_.list);
    Check(shown == 2, "the pop-up menu shows its two items");
    Check(ClipboardText() == "copied row: Größe", "a menu item's click puts text on the clipboard");
    Next([this] { loop_.Run([this] { Screenshot(); }); });
  }

  // The window as designed, the list's selection kept through the dialogs.
  void Screenshot() {
    Check(window_.list->Item(1).Selected(), "the list keeps its selection");
    shell_.Screenshot();
    // The shell gets the next step as its continuation; the default OwnChecks calls it at once.
    shell_.OwnChecks(window_, [this] { Next([this] { Resize(); }); });
  }

  void Resize() {
    // The gap is measured at the designed size; the check after the resize expects the list's
    // right edge to keep this same distance from the page's edge.
    listGap_ = window_.pages->Page(0).ClientWidth() - window_.list->Bounds().Right();
    window_.SetClientSize(900, 600);
    Next([this] { AnchorsFollowTheResize(); });
  }

  // Waits, turn by turn of the event loop, until the window system has
  // resized the window; the watchdog bounds the wait.
  void AnchorsFollowTheResize() {
    // The window system applies the new size later, so this step posts itself again until the size
    // arrives; only the watchdog ends the wait.
    if (window_.ClientSize() != (Size{900, 600})) {
      Next([this] { AnchorsFollowTheResize(); });
      return;
    }
    Check(window_.update->Bounds() == (Rect{770, 560, 120, 30}),
          "a button anchored right and bottom follows the resize");
    // 470 + 140 = 610 wide and 330 + 67 = 397 high.
    Check(window_.pages->Bounds() == (Rect{10, 40, 610, 397}), "a page control anchored on all sides stretches");
    TabSheet& page = window_.pages->Page(0);
    int gap = page.ClientWidth() - window_.list->Bounds().Right();
    Check(page.ClientWidth() > 550 && gap == listGap_,
          "the list on the page keeps its distance to the page's right edge (page " +
              std::to_string(page.ClientWidth()) + ", list right " +
              std::to_string(window_.list->Bounds().Right()) + ")");
    window_.Close();
  }

  DemoWindow& window_;
  Shell& shell_;
  PopupMenu menu_;
  // Initialised from window_, which is declared earlier and so already bound.
  LoopChecks loop_{window_};
  int listGap_ = 0;
};

}  // namespace

// Returns 2 when Initialize throws. Otherwise it runs the event loop until the scenario closes the
// window, then returns 1 if any check failed.
int Run(Shell& shell) {
  App().SetTitle("Tessarion Firmware Migrator");
  App().SetScaled(true);
  try {
    App().Initialize();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }

  DemoWindow window;
  App().SetMainForm(&window);
  Scenario scenario(window, shell);
  // The first step is posted only once the window is shown, so every check runs against a visible
  // window.
  window.OnShow = [&](Form&) { scenario.Start(); };

  // Bounds the run: a check that hangs ends the program as a failure.
  Timer watchdog;
  // Bounds the run at 30000 ms and calls the shell's Hung before the process ends.
  guichecks::StartWatchdog(watchdog, 30000, "the demo", [&shell] { shell.Hung(); });

  App().Run();
  std::printf("%d passed, %d failed\n", Passes(), Failures());
  return Failures() == 0 ? 0 : 1;
}

}  // namespace widgetsdemo
