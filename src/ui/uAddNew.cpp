/*
 * Builds the add-device dialog in code and checks the entry before handing a device to the main
 * window. The constructor lays out the controls, then wires the show, change and click events to
 * the member handlers. Each showing clears the fields and raises the opening count. Add trims the
 * entry and takes an IPv4 or IPv6 literal as typed, or resolves a name with a blocking lookup. It
 * rejects empty, duplicate and link-local results through ShowError, and only then starts the
 * query through the host, leaving the inputs disabled by Wait.
 */
#include "uAddNew.h"

#include "HostLookup.h"
#include "IpLiteral.h"
#include "Text.h"
#include "uZarnDevice.h"

TfrmAddNew* frmAddNew = nullptr;

namespace {

using namespace tk;

constexpr int DialogWidth = 410;
constexpr int DialogHeight = 390;
constexpr int Margin = 16;
constexpr int WrapWidth = 380;
constexpr int EditWidth = 378;
constexpr int EditHeight = 25;
constexpr int ButtonWidth = 80;
constexpr int ButtonHeight = 30;

// Marks an empty, known or failed entry.
constexpr Color LightRed = Color::FromBgr(0xA3A3FF);

const char LinkLocalText[] =
    "Error: Link local IPv6 addresses are not supported. Please use the global IPv6 address or "
    "the IPv4 address of the device.";

Label& AddWrappedLabel(Container& parent, const std::string& caption, int top) {
  auto& label = parent.Add<Label>();
  label.SetWordWrap(true);
  label.SetBounds(Margin, top, WrapWidth, 0);
  label.SetCaption(caption);
  return label;
}

Edit& AddEditBelow(Container& parent, const Label& label) {
  auto& edit = parent.Add<Edit>();
  // The edit sits 6 pixels below the label's bottom, so the label's caption must already be set
  // when this runs.
  edit.SetBounds(Margin, label.Bounds().Bottom() + 6, EditWidth, EditHeight);
  return edit;
}

}  // namespace

TfrmAddNew::TfrmAddNew(TAddNewHost& Host) : FHost(Host) {
  CreateLayout();
  ConnectEvents();
}

void TfrmAddNew::ConnectEvents() {
  OnShow = [this](Form&) { FormShow(); };
  edtAddNew->OnChange = [this](Edit&) { edtAddNewChange(); };
  btnAdd->OnClick = [this](Button&) { btnAddClick(); };
}

void TfrmAddNew::CreateLayout() {
  SetName("frmAddNew");
  SetCaption("Add device manually");
  SetBorderStyle(BorderStyle::Dialog);
  SetClientSize(DialogWidth, DialogHeight);
  SetPlacement(FormPlacement::MainFormCenter);

  lblAddNew = &AddWrappedLabel(*this, "&Host name or IP address of the Tessarion device:", Margin);
  edtAddNew = &AddEditBelow(*this, *lblAddNew);
  lblAddNew->SetFocusControl(edtAddNew);

  lblPassword = &AddWrappedLabel(*this, "Tessarion device web interface &password (optional):",
                                 edtAddNew->Bounds().Bottom() + 16);
  edtPassword = &AddEditBelow(*this, *lblPassword);
  edtPassword->SetPasswordChar('*');
  lblPassword->SetFocusControl(edtPassword);

  lblStatus = &AddWrappedLabel(*this, "", edtPassword->Bounds().Bottom() + 30);
  lblStatus->SetShowAccelChar(false);  // error texts name hosts as typed

  // With 390 by 410 the buttons' top is 390-16-30 = 344 and Cancel's left is 410-16-80 = 314,
  // which puts Add at 314-10-80 = 224.
  const int buttonTop = DialogHeight - Margin - ButtonHeight;
  const int cancelLeft = DialogWidth - Margin - ButtonWidth;
  btnAdd = &Add<Button>();
  btnAdd->SetCaption("&Add");
  btnAdd->SetBounds(cancelLeft - 10 - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight);
  btnAdd->SetDefault(true);

  btnCancel = &Add<Button>();
  btnCancel->SetCaption("Cancel");
  btnCancel->SetBounds(cancelLeft, buttonTop, ButtonWidth, ButtonHeight);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(DialogResult::Cancel);
}

void TfrmAddNew::FormShow() {
  // Raised first, so the reports of a query started in an earlier showing no longer match
  // Opening().
  ++FOpening;
  lblStatus->SetCaption("");
  btnAdd->SetEnabled(true);
  edtPassword->SetText("");
  edtPassword->SetEnabled(true);
  edtAddNew->SetText("");
  // Clears a red marking left by an earlier showing's error.
  edtAddNew->SetBackgroundColor(Color::Default());
  edtAddNew->SetEnabled(true);
  edtAddNew->SetFocus();
}

void TfrmAddNew::Wait() {
  edtAddNew->SetEnabled(false);
  // Each change is repainted at once because the lookup that may follow blocks the message loop
  // and nothing would be drawn until it returns.
  edtAddNew->Repaint();
  edtPassword->SetEnabled(false);
  edtPassword->Repaint();
  lblStatus->SetCaption("Please wait");
  lblStatus->Repaint();
  btnAdd->SetEnabled(false);
}

void TfrmAddNew::ShowError(const std::string& Text) {
  lblStatus->SetCaption(Text);
  edtAddNew->SetBackgroundColor(LightRed);
  edtAddNew->SetEnabled(true);
  edtPassword->SetEnabled(true);
  btnAdd->SetEnabled(true);
  edtAddNew->SetFocus();
}

void TfrmAddNew::edtAddNewChange() {
  std::string ignored;
  // The host returns false for an empty address, so a cleared field goes back to the default
  // colour.
  const bool known = FHost.IsDuplicate(TrimControl(edtAddNew->Text()), ignored);
  edtAddNew->SetBackgroundColor(known ? LightRed : Color::Default());
}

void TfrmAddNew::btnAddClick() {
  const std::string host = TrimControl(edtAddNew->Text());
  // An empty entry is only marked; no status text is shown.
  if (host.empty()) {
    edtAddNew->SetBackgroundColor(LightRed);
    edtAddNew->SetFocus();
    return;
  }

  // Literals go into their field as typed; anything else is a name.
  std::string ipv4, ipv6;
  // IPv4 is checked first, so a text that is a literal skips the lookup entirely.
  if (IsIPv4Literal(host)) {
    ipv4 = host;
  } else if (IsIPv6Literal(host)) {
    ipv6 = host;
  } else {
    Wait();
    std::string resolved;
    try {
      // Blocks the window: bounded like a device's connection.
      resolved = ResolveHostIPv4(host, std::chrono::milliseconds(DeviceTimeouts().Connect));
    } catch (const std::exception& e) {
      // The exception's text becomes the status, and ShowError hands the inputs back.
      ShowError(e.what());
      return;
    }
    // Any result that is not an IPv4 literal, an empty one included, goes to ipv6; an empty result
    // is caught below.
    if (IsIPv4Literal(resolved))
      ipv4 = resolved;
    else
      ipv6 = resolved;
  }

  if (ipv4.empty() && ipv6.empty()) {
    ShowError("Error: The host '" + host + "' could not be resolved to a valid IP address.");
    return;
  }

  std::string duplicateText;
  // The unused field is empty and the host's check is false for it, so only the filled address can
  // match.
  if (FHost.IsDuplicate(ipv4, duplicateText) || FHost.IsDuplicate(ipv6, duplicateText)) {
    ShowError(duplicateText);
    return;
  }

  if (HasLinkLocalPrefix(ipv6)) {
    ShowError(LinkLocalText);
    return;
  }

  // The password goes to the query only, never into the log.
  FHost.AddLogLine("[I] [AddDevice] Host: " + host + ", IPv4: " + ipv4 + ", IPv6: " + ipv6);
  // The inputs stay disabled while the query runs; only ShowError or the next showing enables them
  // again.
  Wait();
  FHost.StartQueryThread({.IPv4Address = ipv4, .IPv6Address = ipv6},
                         {.Password = edtPassword->Text(), .ManualAdd = true});
}
