// The main window's layout: the controls of the five pages with their texts,
// places and anchors. Design pixels of a 760 x 533 client area; the page tabs
// are hidden at run time, so each page fills the whole client area.
#include <algorithm>
#include <string>
#include <vector>

#include "uMain.h"
#include "uProgramImages.h"

namespace {

using namespace tk;

// The full-width controls take LayoutWidth - 2 * Margin = 736 pixels, and the right-hand buttons
// start from LayoutWidth - Margin = 748; anchors then stretch or move them when the window is
// resized.
constexpr int LayoutWidth = 760;
constexpr int LayoutHeight = 533;
// The window is never smaller, whatever its controls allow.
constexpr int MinimumWidth = 500;
constexpr int MinimumHeight = 300;
constexpr int Margin = 12;
constexpr int ButtonHeight = 30;
constexpr int ButtonGap = 8;
// 533 - 12 - 30 = 491: the shared top of every bottom-row button, so that each page's buttons sit
// 12 pixels above its lower edge.
constexpr int BottomButtonTop = LayoutHeight - Margin - ButtonHeight;
constexpr int ImageSize = 24;  // the 24-pixel versions of the image list
constexpr int BarHeight = 20;
// One multicast DNS query cycle per tick of the discovery timer.
constexpr int DiscoveryTickMs = 4000;

// Puts breaksBetween line breaks between each pair of lines and none before the first or after the
// last. A value of 2 leaves a blank line between paragraphs. An empty list gives an empty string,
// and a leading empty line gets no break after it because the text is still empty.
std::string Lines(std::initializer_list<const char*> lines, int breaksBetween = 1) {
  std::string text;
  for (const char* line : lines) {
    if (!text.empty())
      for (int i = 0; i < breaksBetween; ++i) text += LineBreak;
    text += line;
  }
  return text;
}

// Only the position is set here; the label keeps the width and height it reports once its caption
// is set.
Label& AddLabel(Container& parent, const std::string& caption, int left, int top) {
  auto& label = parent.Add<Label>();
  label.SetCaption(caption);
  label.SetBounds(left, top, label.Width(), label.Height());
  return label;
}

// A label placed right of a control and centred on its height. A label whose
// text comes at run time is centred for one line of text.
Label& AddLabelBeside(Container& parent, const std::string& caption, const Control& beside,
                      int gap, AnchorSet anchors) {
  // An empty caption is measured as "Xg" so the label gets the height of one line with ascenders
  // and descenders. The real caption is set once the top is known.
  auto& label = AddLabel(parent, caption.empty() ? "Xg" : caption, beside.Bounds().Right() + gap, 0);
  // Centres the label on the control. For example, a 20-pixel bar and a 15-pixel label give an
  // offset of 2, since integer division drops the half pixel.
  label.SetTop(beside.Top() + (beside.Height() - label.Height()) / 2);
  label.SetCaption(caption);
  label.SetAnchors(anchors);
  return label;
}

// Buttons are as wide as their caption needs, never narrower than minWidth.
int ButtonWidth(const Button& button, int minWidth) {
  // The 16 pixels are padding around the caption. For example, a preferred width of 80 gives 96,
  // which is then raised to the 110 minimum.
  return std::max(minWidth, button.PreferredSize().width + 16);
}

Button& AddButton(Container& parent, const std::string& caption) {
  auto& button = parent.Add<Button>();
  button.SetCaption(caption);
  return button;
}

// Bottom-left buttons, left to right.
Button& AddBottomLeftButton(Container& parent, const std::string& caption, int& left) {
  Button& button = AddButton(parent, caption);
  // Moving left past this button and the 8-pixel gap places the next call's button beside it.
  int width = ButtonWidth(button, 110);
  button.SetBounds(left, BottomButtonTop, width, ButtonHeight);
  button.SetAnchors(Anchor::Left | Anchor::Bottom);
  left += width + ButtonGap;
  return button;
}

// Bottom-right buttons, right to left.
Button& AddBottomRightButton(Container& parent, const std::string& caption, int& right) {
  Button& button = AddButton(parent, caption);
  int width = ButtonWidth(button, 130);
  // The button ends at right, and right then moves left past it and the gap, so the first button
  // added is the rightmost.
  button.SetBounds(right - width, BottomButtonTop, width, ButtonHeight);
  button.SetAnchors(Anchor::Right | Anchor::Bottom);
  right -= width + ButtonGap;
  return button;
}

ProgressBar& AddBar(Container& parent, int left, int top, int width) {
  auto& bar = parent.Add<ProgressBar>();
  bar.SetBounds(left, top, width, BarHeight);
  return bar;
}

Image& AddImage(Container& parent, const ImageList* images, int index, int left, int top) {
  auto& image = parent.Add<Image>();
  image.SetPicture(images, index, ImageSize);
  image.SetBounds(left, top, ImageSize, ImageSize);
  return image;
}

void LayoutDebugPage(TfrmMain& f) {
  // The debug log fills the whole page. The discovery code writes its lines here.
  f.ListBox1 = &f.tabDebug->Add<ListBox>();
  f.ListBox1->SetName("ListBox1");
  f.ListBox1->SetAlign(AlignMode::Client);
}

void LayoutScanningPage(TfrmMain& f) {
  TabSheet& page = *f.tabScanning;
  // The Scanning page shows a 99-pixel activity bar, with its caption beside it.
  f.ProgressBar1 = &AddBar(page, 264, 72, 99);
  f.Label12 = &AddLabelBeside(page, "Device discovery ...", *f.ProgressBar1, 8, Anchor::TopLeft);

  f.Label4 = &AddLabel(page,
                       Lines({"No network interface with a working connection is available.",
                              "Please make sure this computer is connected to a network and has a "
                              "valid IP address configuration.",
                              "Waiting for network connection."}),
                       16, 120);
  // Label4 and Label16 share the same place at (16, 120). Discovery shows Label4 when a query
  // cycle cannot be sent. When cycles succeed but no device is listed, it shows Label16 and the
  // two buttons below.
  f.Label4->Hide();

  f.Label16 = &page.Add<Label>();
  f.Label16->SetWordWrap(true);
  f.Label16->SetBounds(16, 120, 720, 0);
  // Wraps narrower in a narrower window, so that it never sets the window's
  // smallest width.
  f.Label16->SetAnchors(Anchor::Left | Anchor::Top | Anchor::Right);
  // Caps the wrapped text at 720 pixels when the window is wider than the layout.
  f.Label16->SetMaxWidth(720);
  f.Label16->SetCaption(
      Lines({"No devices discovered yet. Discovery takes longer than expected.",
             "Make sure this computer and the Tessarion device are connected to the same "
             "network. Or connect this computer to a Tessarion device directly.",
             "Restart the Tessarion device if discovery still fails.",
             "You can add a Tessarion device manually if it cannot be discovered."},
            2));
  f.Label16->Hide();

  // Both buttons start hidden; Timer1Timer shows them together with Label16.
  int left = Margin;
  f.btnSaveLog1 = &AddBottomLeftButton(page, "&Save log ...", left);
  f.btnSaveLog1->Hide();
  f.btnAdd1 = &AddBottomLeftButton(page, "&Add device manually ...", left);
  f.btnAdd1->Hide();
}

void LayoutDeviceList(TfrmMain& f, int top, int bottom) {
  f.ListView1 = &f.tabSelectDevice->Add<ListView>();
  ListView& list = *f.ListView1;
  list.SetName("ListView1");
  // The list spans the page width and runs from top to bottom. Anchor::All grows it in both
  // directions with the window.
  list.SetBounds(Margin, top, LayoutWidth - 2 * Margin, bottom - top);
  list.SetAnchors(Anchor::All);
  list.SetMultiSelect(true);
  ListOptions options;
  options.rowSelect = true;
  options.readOnly = true;
  options.hideSelection = false;
  options.showColumnHeaders = true;
  options.columnClick = false;
  list.SetOptions(options);
  list.SetSmallImages(f.ImageList1, ImageSize);
  list.AddColumn(ListColumn{"Device", 90, 90, true});
  list.AddColumn(ListColumn{"Role", 50, 50, true});
  list.AddColumn(ListColumn{"IP address", 90, 90, true});
  list.AddColumn(ListColumn{"Firmware version", 140, 140, true});
  list.AddColumn(ListColumn{"Uptime", 90, 90, true});
  list.AddColumn(ListColumn{"Serial number", 245, 140, true});
}

void LayoutSelectDevicePage(TfrmMain& f) {
  TabSheet& page = *f.tabSelectDevice;
  constexpr AnchorSet BottomLeft = Anchor::Left | Anchor::Bottom;

  f.Label7 = &AddLabel(page, "Please select a &domain or device to migrate", Margin, Margin);

  // From the bottom up: buttons, activity bar with status, three legend lines.
  const int barTop = BottomButtonTop - 10 - BarHeight;
  const int legendStep = ImageSize + 4;
  // 461 - 10 - 84 + 4 = 371: three legend lines of 28 pixels fit above the bar. The list then ends
  // 8 pixels higher, at 363.
  const int legendTop = barTop - 10 - 3 * legendStep + 4;
  // The list must exist before the legend is built, because Label7 names it as its focus control.
  LayoutDeviceList(f, f.Label7->Bounds().Bottom() + 6, legendTop - 8);
  f.Label7->SetFocusControl(f.ListView1);

  // Holds the addresses of the form's member pointers, so the loop can store each control it
  // creates into the right member.
  struct Legend {
    Image** image;
    Label** label;
    int index;
  } legends[] = {
      {&f.imgLocked, &f.lblLocked, ImageLocked},
      {&f.imgCanUpdate, &f.lblCanUpdate, ImageCanUpdate},
      {&f.imgNoUpdate, &f.lblNoUpdate, ImageFinal},
  };
  // The legend lines start at 371, 399 and 427. Each is anchored to the bottom so it stays between
  // the list and the bar.
  int top = legendTop;
  for (const Legend& legend : legends) {
    *legend.image = &AddImage(page, f.ImageList1, legend.index, Margin, top);
    (*legend.image)->SetAnchors(BottomLeft);
    *legend.label = &AddLabelBeside(page, "", **legend.image, 8, BottomLeft);
    top += legendStep;
  }

  f.ProgressBar2 = &AddBar(page, Margin, barTop, 99);
  f.ProgressBar2->SetAnchors(BottomLeft);
  f.lblDiscoveryStatus = &AddLabelBeside(page, "", *f.ProgressBar2, 8, BottomLeft);
  f.lblDiscoveryStatus->SetShowAccelChar(false);  // shows domain names

  int left = Margin;
  f.btnSaveLog2 = &AddBottomLeftButton(page, "&Save log ...", left);
  f.btnAdd2 = &AddBottomLeftButton(page, "&Add device manually ...", left);
  // Starts at 748, so btnUpdate becomes the rightmost button and btnPassword sits left of it.
  int right = LayoutWidth - Margin;
  f.btnUpdate = &AddBottomRightButton(page, "&Update selected", right);
  f.btnPassword = &AddBottomRightButton(page, "&Enter password", right);
}

// Adds a bold caption and a 2-pixel top-line bevel 4 pixels below it, spanning 736 pixels. The
// bevel is handed back through line so the caller can stack the next control under it.
Label& AddHeading(TabSheet& page, const std::string& caption, int top, Bevel*& line) {
  Label& heading = AddLabel(page, caption, Margin, top);
  heading.SetFontBold(true);
  line = &page.Add<Bevel>();
  line->SetShape(BevelShape::TopLine);
  line->SetBounds(Margin, heading.Bounds().Bottom() + 4, LayoutWidth - 2 * Margin, 2);
  line->SetAnchors(Anchor::Left | Anchor::Top | Anchor::Right);
  return heading;
}

void LayoutFirmwareUpdatePage(TfrmMain& f) {
  TabSheet& page = *f.tabFirmwareUpdate;
  f.Label1 = &AddHeading(page, "Current activity", Margin, f.Bevel1);
  f.Label31 = &AddLabel(page, "[update state]", Margin, f.Bevel1->Bounds().Bottom() + 10);
  f.Label31->SetShowAccelChar(false);  // shows device names
  f.Label3 = &AddHeading(page, "Progress details", f.Label31->Bounds().Bottom() + 24, f.Bevel2);

  // One row per bar: labels in a column at the left, each bar centred on its
  // label's line, all bars 75 right of the widest label.
  struct Row {
    Label** label;
    ProgressBar** bar;
    const char* caption;
  } rows[] = {
      {&f.Label24, &f.ProgressBar3, "Uploading firmware"},
      {&f.Label25, &f.ProgressBar4, "The device is processing the upload"},
      {&f.Label26, &f.ProgressBar5, "Waiting for the device to restart"},
      {&f.Label2, &f.ProgressBar6, "[total progress]"},
  };
  // Each label and its bar share a 32-pixel row, and the bar is 20 pixels tall.
  constexpr int RowHeight = 32;
  int top = f.Bevel2->Bounds().Bottom() + 14;
  for (const Row& row : rows) {
    *row.label = &AddLabel(page, row.caption, Margin, top);
    (*row.label)->SetTop(top + (BarHeight - (*row.label)->Height()) / 2);
    top += RowHeight;
  }
  // This needs the first loop to have created Label25 already. Every bar then starts at the same
  // left edge.
  const int barLeft = f.Label25->Bounds().Right() + 75;
  // Starts again from the first row's top, so each bar lines up with the label created in the same
  // loop position.
  top = f.Bevel2->Bounds().Bottom() + 14;
  for (const Row& row : rows) {
    *row.bar = &AddBar(page, barLeft, top, 152);
    (*row.bar)->SetSmooth(true);
    top += RowHeight;
  }

  f.btnCancel = &AddButton(page, "Cancel upload");
  const Rect& upload = f.ProgressBar3->Bounds();
  f.btnCancel->SetBounds(upload.Right() + 10, upload.top - 4, ButtonWidth(*f.btnCancel, 110), 28);

  int left = Margin;
  f.btnSaveLog3 = &AddBottomLeftButton(page, "&Save log ...", left);
  int right = LayoutWidth - Margin;
  f.btnDiscovery = &AddBottomRightButton(page, "&Restart discovery", right);
}

void LayoutAutoModePage(TfrmMain& f) {
  TabSheet& page = *f.tabAuto;
  constexpr int BannerHeight = 76;
  f.Shape2 = &page.Add<Shape>();
  f.Shape2->SetKind(ShapeKind::RoundRect);
  f.Shape2->SetBrushColor(Color::Rgb(255, 244, 206));
  f.Shape2->SetPenColor(Color::WindowBackground());
  f.Shape2->SetBounds(Margin, Margin, LayoutWidth - 2 * Margin, BannerHeight);
  f.Shape2->SetAnchors(Anchor::Left | Anchor::Top | Anchor::Right);

  // The icon is centred in the banner: 12 + (76 - 24) / 2 = 38.
  f.Image1 = &AddImage(page, f.ImageList1, ImageWarning, 2 * Margin,
                       Margin + (BannerHeight - ImageSize) / 2);

  const int textLeft = f.Image1->Bounds().Right() + Margin;
  f.Label5 = &page.Add<Label>();
  f.Label5->SetWordWrap(true);
  // With the icon ending at 48, the text starts at 60 and is 760 - 12 - 12 - 60 = 676 pixels wide.
  // This keeps it inside the banner's rounded right edge.
  f.Label5->SetBounds(textLeft, Margin + 10, LayoutWidth - Margin - 12 - textLeft, 0);
  f.Label5->SetAnchors(Anchor::Left | Anchor::Top | Anchor::Right);
  f.Label5->SetCaption(Lines({"Automatic update mode is active.",
                              "Any discovered Tessarion device in factory default will be updated"}));

  // 12 + 76 + 20 = 108: the status row sits 20 pixels below the banner.
  const int statusTop = Margin + BannerHeight + 20;
  f.Shape1 = &page.Add<Shape>();
  f.Shape1->SetKind(ShapeKind::Circle);
  f.Shape1->SetBounds(2 * Margin, statusTop, 24, 24);
  f.Label6 = &AddLabelBeside(page, "Active uploads: 0", *f.Shape1, 8, Anchor::TopLeft);

  f.Panel1 = &page.Add<Panel>();
  // Placed 4 pixels above the status row. Autosizing lets the panel grow past 252 x 65 but never
  // shrink below that.
  f.Panel1->SetBounds(220, statusTop - 4, 252, 65);
  f.Panel1->SetFlow(FlowLayout{2, 10, 5});
  f.Panel1->SetMinSize(252, 65);
  f.Panel1->SetAutoSize(true);

  int left = Margin;
  f.Button1 = &AddBottomLeftButton(page, "Save log ...", left);
}

}  // namespace

void TfrmMain::CreateLayout() {
  SetName("frmMain");
  SetClientSize(LayoutWidth, LayoutHeight);
  SetMinClientSize(MinimumWidth, MinimumHeight);  // until the controls are measured
  SetPlacement(FormPlacement::ScreenCenter);
  ImageList1 = &ProgramImageList();

  // The page control fills the client area, so every page gets the 760 x 533 design size until the
  // window is resized.
  PageControl1 = &Add<PageControl>();
  PageControl1->SetAlign(AlignMode::Client);
  // The pages are laid out for the whole client area, as they show with the
  // tabs hidden: a backend that takes the tabs' room from the pages at once
  // would otherwise anchor the bottom controls below the page's edge.
  PageControl1->SetShowTabs(false);
  // In the order of the page indexes, TfrmMain::PageDebugLog first.
  tabDebug = &PageControl1->AddPage("Debug Log");
  tabScanning = &PageControl1->AddPage("Scanning");
  tabSelectDevice = &PageControl1->AddPage("Select Device");
  tabFirmwareUpdate = &PageControl1->AddPage("Firmware Update");
  tabAuto = &PageControl1->AddPage("Auto Mode");

  // The layout functions dereference the tab pointers created above and ImageList1 set earlier, so
  // they must run after both.
  LayoutDebugPage(*this);
  LayoutScanningPage(*this);
  LayoutSelectDevicePage(*this);
  LayoutFirmwareUpdatePage(*this);
  LayoutAutoModePage(*this);

  MenuItem1 = &PopupMenu1.AddItem("&Copy row");
  MenuItem2 = &PopupMenu1.AddItem("Copy &all");
  MenuItem3 = &PopupMenu1.AddItem("&Save all ...");

  // The timer stays off until StartDiscovery turns it on, so no query cycle runs before a
  // discovery run begins.
  Timer1.SetInterval(DiscoveryTickMs);
  Timer1.SetEnabled(false);

  SaveDialog1.SetOverwritePrompt(true);
}

// Run after the controls are measured. Takes the smallest client size that fits every page, adds
// what the page control uses around tabScanning, and never goes below 500 x 300.
void TfrmMain::FitSmallestSize() {
  std::vector<const Container*> pages;
  for (int i = 0; i < PageControl1->PageCount(); ++i) pages.push_back(&PageControl1->Page(i));
  const Size page = SmallestFittingClientSize(pages, Size{MinimumWidth, MinimumHeight});
  // What the page control takes around its pages, if anything.
  const Size around{ClientWidth() - tabScanning->ClientWidth(),
                    ClientHeight() - tabScanning->ClientHeight()};
  SetMinClientSize(std::max(MinimumWidth, page.width + around.width),
                   std::max(MinimumHeight, page.height + around.height));
}
