// Page control: a GtkNotebook; each tab sheet is a GtkFixed page. With the
// tabs hidden the keyboard cannot switch pages either.
#include "Accelerator.h"
#include "PageControl.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

// A PageControlPeer uses one GtkNotebook as both its outer widget and the widget that takes events
// and styles. It listens to change-current-page so that keyboard page switching can be blocked
// while the tabs are hidden.
class PageControlPeer final : public Peer<ControlPeer> {
 public:
  explicit PageControlPeer(PageControl& pages) : Peer(pages), pages_(pages) {
    GtkWidget* notebook = gtk_notebook_new();
    // A scrollable notebook shows arrow buttons when the tabs do not fit, instead of asking for a
    // wider allocation.
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(notebook), TRUE);
    Adopt(notebook, notebook);
    Connect(notebook, "change-current-page",
            Signal(+[](GtkNotebook* notebook, gint, gpointer data) -> gboolean {
              auto* self = PeerFrom<PageControlPeer>(data);
              // Returning FALSE lets the default handler switch the page as usual.
              if (self->pages_.ShowTabs()) return FALSE;
              // With the tabs hidden, stopping the emission keeps the notebook's key bindings from
              // changing the page. TRUE marks the signal as handled.
              g_signal_stop_emission_by_name(notebook, "change-current-page");
              return TRUE;
            }));
    // Applied once here so the notebook starts with the tab setting the control already holds.
    Apply(Property::ShowTabs);
  }

  GtkNotebook* Notebook() const { return GTK_NOTEBOOK(widget_); }

 protected:
  void Apply(Property what) override {
    switch (what) {
      case Property::ActivePage:
        gtk_notebook_set_current_page(Notebook(), pages_.ActivePageIndex());
        break;
      case Property::ShowTabs:
        gtk_notebook_set_show_tabs(Notebook(), pages_.ShowTabs());
        // The border follows the tabs, so a notebook with hidden tabs shows its pages without a
        // frame.
        gtk_notebook_set_show_border(Notebook(), pages_.ShowTabs());
        break;
      default:
        ApplyCommon(what);
    }
  }

 private:
  PageControl& pages_;
};

// A TabSheetPeer's GtkFixed becomes a notebook page when the peer is constructed, so pages appear
// in the order their peers are created.
class TabSheetPeer final : public Peer<ControlPeer> {
 public:
  explicit TabSheetPeer(TabSheet& page) : Peer(page), page_(page) {
    GtkWidget* fixed = gtk_fixed_new();
    tab_ = gtk_label_new(nullptr);
    Adopt(fixed, fixed);
    gtk_widget_show(fixed);
    TrackClientArea(fixed);
    // The page is appended only when the page control's peer is a PageControlPeer.
    if (auto* notebook = dynamic_cast<PageControlPeer*>(WidgetPeer::Of(&page_.Pages())))
      gtk_notebook_append_page(notebook->Notebook(), fixed, tab_);
    // Fills the tab label, which gtk_label_new left empty.
    Apply(Property::Caption);
  }

  // The GtkFixed is returned, so child controls are placed directly on the page.
  GtkWidget* ClientArea() override { return outer_; }

 protected:
  void Apply(Property what) override {
    switch (what) {
      case Property::Caption:
        gtk_label_set_text_with_mnemonic(GTK_LABEL(tab_),
                                         AcceleratorToMnemonic(page_.Caption()).c_str());
        break;
      // These cases are caught here so that ApplyCommon never sets a size request on the page or
      // hides it.
      case Property::Bounds:
      case Property::Visible:
        break;  // the notebook places and shows its pages
      default:
        ApplyCommon(what);
    }
  }

 private:
  TabSheet& page_;
  GtkWidget* tab_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(PageControl& pages) {
  return std::make_unique<PageControlPeer>(pages);
}

std::unique_ptr<ControlPeer> CreatePeer(TabSheet& page) {
  return std::make_unique<TabSheetPeer>(page);
}

}  // namespace tk::backend
