#include "widgets_demo_window.h"

#include <string>
#include <vector>

#include "MainLoop.h"

namespace widgetsdemo {

using namespace tk;

std::thread CallFromWorker(std::function<void()> call) {
  return std::thread([call = std::move(call)] { RunOnMainThread(call); });
}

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
  dialog.SetFileName("proposed_2026-05-18_1638.txt");
  dialog.SetInitialDir(dir);
}

LoopChecks::~LoopChecks() {
  if (worker_.joinable()) worker_.join();
}

void LoopChecks::Run(std::function<void()> done) {
  timer_.SetInterval(10);
  timer_.OnTimer = [this, done](Timer& t) {
    t.SetEnabled(false);
    Check(true, "a timer ticks on the event loop");
    worker_ = std::thread([this, done] {
      RunOnMainThread([this] { window_.status->SetCaption("Set by a worker thread"); });
      PostToMainThread([this, done] {
        window_.logBox->AddItem("Posted by a worker thread");
        // One more turn, so that what the calls changed has been drawn.
        PostToMainThread([this, done] {
          worker_.join();
          Check(window_.status->Caption() == "Set by a worker thread", "synchronous call from a worker");
          Check(window_.logBox->Count() == 2, "posted call from a worker");
          Check(window_.ClientSize() == (Size{760, 533}), "client area has its designed size");
          done();
        });
      });
    });
  };
  timer_.SetEnabled(true);
}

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
  update->SetDefault(true);
}

}  // namespace widgetsdemo
