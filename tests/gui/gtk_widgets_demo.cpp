// Smoke program for the GTK 2 backend: builds a window with one of each
// control, checks that worker threads' synchronous calls are served inside
// nested loops (modal form, message box, the error box of an escaping
// exception), takes a screenshot and quits by itself.
//
// Usage: gtk_widgets_demo [--screenshot FILE.png]
// Exit code 0 when every check passed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Gui.h"
#include "MainLoop.h"
#include "gtk/GtkSupport.h"

namespace {

using namespace tk;

int passes = 0;
int failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  ++(ok ? passes : failures);
}

// Answers the message box that is open now with OK and returns its text.
std::string AnswerOpenMessageBox() {
  std::string text;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    gchar* shown = nullptr;
    g_object_get(w->data, "text", &shown, nullptr);
    text = shown ? shown : "";
    g_free(shown);
    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
  }
  g_list_free(windows);
  return text;
}

// Runs the action on the dialog (message box, password box, file chooser)
// that is open now.
void ActOnOpenDialog(const std::function<void(GtkDialog*)>& action) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      action(GTK_DIALOG(w->data));
  g_list_free(windows);
}

// The first widget of the type inside the container, depth first.
GtkWidget* FindInside(GtkWidget* widget, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = FindInside(GTK_WIDGET(c->data), type);
  g_list_free(children);
  return found;
}

// A worker thread whose synchronous call into the main thread can only be
// served by the nested loop that the main thread enters next.
std::thread CallFromWorker(std::function<void()> call) {
  return std::thread([call = std::move(call)] { RunOnMainThread(call); });
}

class DemoWindow : public Form {
 public:
  DemoWindow() {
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
    const Row rows[] = {
        {2, "Domain: Hall A (3 nodes)", {}},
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
    list->Item(1).SetSelected(true);

    logBox = &log.Add<ListBox>();
    logBox->SetAlign(AlignMode::Client);
    logBox->AddItem("[I] [mDNS] The UDP server is now active with 2 bindings");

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
    auto& password = Add<Edit>();
    password.SetBounds(x, 94, 250, 25);
    password.SetAnchors(Anchor::Top | Anchor::Right);
    password.SetPasswordChar('*');
    password.SetText("secret");
    password.SetBackgroundColor(Color::FromBgr(0xA3A3FF));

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
    throwing = &save;
    auto& enter = Add<Button>();
    enter.SetCaption("&Enter password");
    enter.SetBounds(500, 493, 120, 30);
    enter.SetAnchors(Anchor::Right | Anchor::Bottom);
    enter.SetEnabled(false);
    update = &Add<Button>();
    auto& update = *this->update;
    update.SetCaption("&Update selected");
    update.SetBounds(630, 493, 120, 30);
    update.SetAnchors(Anchor::Right | Anchor::Bottom);
    update.SetDefault(true);
  }

  PageControl* pages = nullptr;
  ListView* list = nullptr;
  ListBox* logBox = nullptr;
  Edit* host = nullptr;
  Label* status = nullptr;
  Button* throwing = nullptr;
  Button* update = nullptr;
};

class Scenario {
 public:
  Scenario(DemoWindow& window, std::string screenshot)
      : window_(window), screenshot_(std::move(screenshot)) {}

  void Start() { Next([this] { ModalFormEndedByWorker(); }); }

 private:
  // Each step runs from the event loop, so everything queued before it
  // (drawing, resizing) has had its turn.
  void Next(std::function<void()> step) { PostToMainThread(std::move(step)); }

  void ModalFormEndedByWorker() {
    Form dialog;
    dialog.SetCaption("Add device manually");
    dialog.SetClientSize(410, 200);
    dialog.SetBorderStyle(BorderStyle::Dialog);
    dialog.SetPlacement(FormPlacement::MainFormCenter);
    std::thread worker;
    dialog.OnShow = [&](Form& f) {
      worker = CallFromWorker([&f] { f.SetModalResult(DialogResult::Ok); });
    };
    DialogResult result = dialog.ShowModal();
    worker.join();
    Check(result == DialogResult::Ok, "a worker's synchronous call is served inside a modal form");
    Next([this] { MessageBoxAnsweredByWorker(); });
  }

  void MessageBoxAnsweredByWorker() {
    std::string seen;
    std::thread worker = CallFromWorker([&] { seen = AnswerOpenMessageBox(); });
    DialogResult result = ShowMessageBox(MessageKind::Information, App().Title(),
                                         "Served while this box is open");
    worker.join();
    Check(result == DialogResult::Ok && seen == "Served while this box is open",
          "a worker's synchronous call is served inside a message box");
    Next([this] { ExceptionBecomesErrorBox(); });
  }

  void ExceptionBecomesErrorBox() {
    window_.throwing->OnClick = [](Button&) { throw std::runtime_error("Cannot create file"); };
    std::string seen;
    std::thread worker = CallFromWorker([&] { seen = AnswerOpenMessageBox(); });
    gtk_button_clicked(GTK_BUTTON(gtk::WidgetPeer::Of(window_.throwing)->Widget()));
    worker.join();
    Check(seen == "Cannot create file", "an exception escaping a click shows the error box");
    window_.throwing->OnClick = nullptr;
    Next([this] { PasswordBoxGivesTheTypedText(); });
  }

  void PasswordBoxGivesTheTypedText() {
    std::thread worker = CallFromWorker([] {
      ActOnOpenDialog([](GtkDialog* dialog) {
        GtkWidget* entry = FindInside(GTK_WIDGET(dialog), GTK_TYPE_ENTRY);
        gtk_entry_set_text(GTK_ENTRY(entry), " pass word");
        gtk_dialog_response(dialog, GTK_RESPONSE_OK);
      });
    });
    std::optional<std::string> typed = PasswordBox("Password protected device", "Please enter");
    worker.join();
    Check(typed == " pass word", "the password box gives the typed text");
    Next([this] { SaveDialogAddsTheExtension(); });
  }

  void SaveDialogAddsTheExtension() {
    SaveDialog dialog;
    dialog.SetTitle("Save log file as");
    dialog.SetFilter("Text files|*.txt");
    dialog.SetDefaultExt("txt");
    dialog.SetOverwritePrompt(true);
    dialog.SetFileName("proposed_2026-05-18_1638.txt");
    dialog.SetInitialDir(g_get_tmp_dir());
    std::string proposed;
    std::thread worker = CallFromWorker([&] {
      ActOnOpenDialog([&](GtkDialog* d) {
        if (GtkWidget* name = FindInside(GTK_WIDGET(d), GTK_TYPE_ENTRY))
          proposed = gtk_entry_get_text(GTK_ENTRY(name));
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "tfm-demo-log");
        gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
      });
    });
    bool chosen = dialog.Execute();
    worker.join();
    Check(proposed == "proposed_2026-05-18_1638.txt", "the save dialog proposes the file name");
    Check(chosen && dialog.FileName() == std::string(g_get_tmp_dir()) + "/tfm-demo-log.txt",
          "the save dialog adds the default extension");
    Next([this] { PopupMenuItemCopies(); });
  }

  void PopupMenuItemCopies() {
    menu_.AddItem("&Copy row").OnClick = [](MenuItem&) { SetClipboardText("copied row"); };
    menu_.AddItem("Copy &all");
    menu_.PopupAt(*window_.logBox, 10, 10);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* shell = nullptr;
    for (GList* w = windows; w && !shell; w = w->next)
      if (gtk_widget_get_visible(GTK_WIDGET(w->data)))
        shell = FindInside(GTK_WIDGET(w->data), GTK_TYPE_MENU);
    g_list_free(windows);
    GList* items = shell ? gtk_container_get_children(GTK_CONTAINER(shell)) : nullptr;
    Check(items && g_list_length(items) == 2, "the pop-up menu shows its two items");
    if (items) gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell), GTK_WIDGET(items->data), TRUE);
    g_list_free(items);
    Check(ClipboardText() == "copied row", "a menu item's click puts text on the clipboard");
    Next([this] { TimerTicksOnTheLoop(); });
  }

  void TimerTicksOnTheLoop() {
    timer_.SetInterval(10);
    timer_.OnTimer = [this](Timer& t) {
      t.SetEnabled(false);
      Check(true, "a timer ticks on the event loop");
      Next([this] { WorkerUpdatesTheWindow(); });
    };
    timer_.SetEnabled(true);
  }

  void WorkerUpdatesTheWindow() {
    worker_ = std::thread([this] {
      RunOnMainThread([this] { window_.status->SetCaption("Set by a worker thread"); });
      PostToMainThread([this] {
        window_.logBox->AddItem("Posted by a worker thread");
        Next([this] { Screenshot(); });
      });
    });
  }

  void Screenshot() {
    worker_.join();
    Check(window_.status->Caption() == "Set by a worker thread", "synchronous call from a worker");
    Check(window_.logBox->Count() == 2, "posted call from a worker");
    Check(window_.ClientSize() == (Size{760, 533}), "client area has its designed size");
    Check(window_.list->Item(1).Selected(), "the list keeps its selection");
    App().ProcessMessages();
    gdk_window_process_all_updates();
    gdk_display_sync(gdk_display_get_default());
    if (!screenshot_.empty()) {
      std::string command = "import -window root '" + screenshot_ + "'";
      Check(std::system(command.c_str()) == 0, "screenshot " + screenshot_);
    }
    window_.SetClientSize(900, 600);
    Next([this] { AnchorsFollowTheResize(); });
  }

  // Waits, turn by turn of the event loop, until the window system has
  // resized the window; the watchdog bounds the wait.
  void AnchorsFollowTheResize() {
    if (window_.ClientSize() != (Size{900, 600})) {
      Next([this] { AnchorsFollowTheResize(); });
      return;
    }
    Check(window_.update->Bounds() == (Rect{770, 560, 120, 30}),
          "a button anchored right and bottom follows the resize");
    Check(window_.pages->Bounds() == (Rect{10, 40, 610, 397}), "a page control anchored on all sides stretches");
    TabSheet& page = window_.pages->Page(0);
    Check(page.ClientWidth() > 550 && window_.list->Bounds().Right() == page.ClientWidth() - 12,
          "the list on the page keeps its distance to the page's right edge");
    window_.Close();
  }

  DemoWindow& window_;
  std::string screenshot_;
  std::thread worker_;
  PopupMenu menu_;
  Timer timer_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string screenshot;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--screenshot") screenshot = argv[i + 1];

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
  Scenario scenario(window, screenshot);
  window.OnShow = [&](Form&) { scenario.Start(); };

  // Bounds the run: a check that hangs ends the program as a failure.
  Timer watchdog;
  watchdog.SetInterval(30000);
  watchdog.OnTimer = [&screenshot](Timer&) {
    std::fprintf(stderr, "FAIL the demo did not finish in time\n");
    if (!screenshot.empty()) {
      // What the screen showed when it hung.
      std::string command = "import -window root '" + screenshot + ".hung.png'";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no screenshot\n");
    }
    std::_Exit(3);
  };
  watchdog.SetEnabled(true);

  App().Run();
  std::printf("%d passed, %d failed\n", passes, failures);
  return failures == 0 ? 0 : 1;
}
