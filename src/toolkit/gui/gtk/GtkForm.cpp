// Form: a GtkWindow whose only child is the GtkFixed of its client area.
#include <gdk/gdkkeysyms.h>

#include "Application.h"
#include "Dialogs.h"
#include "Form.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

// Peer for a top-level Form: a window holding a GtkFixed as its client area, which routes close
// requests and Escape to the form.
class FormPeer final : public Peer<ControlPeer> {
 public:
  explicit FormPeer(Form& form) : Peer(form), form_(form) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    client_ = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), client_);
    gtk_widget_show(client_);
    // The window is both the outer and the main widget; child controls are reached through
    // ClientArea.
    outer_ = widget_ = window;
    // The peer holds a reference of its own to the window.
    g_object_ref_sink(window);
    TrackClientArea(client_);
    Connect(window, "delete-event", Signal(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
              auto* self = PeerFrom<FormPeer>(data);
              AtEventBoundary([&] { self->form_.DoCloseRequest(); });
              return TRUE;  // the form hides itself when it closes
            }));
    Connect(window, "key-press-event",
            Signal(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
              auto* self = PeerFrom<FormPeer>(data);
              // Only Escape is handled here; every other key goes on to GTK.
              if (event->keyval != GDK_Escape) return FALSE;
              bool handled = false;
              AtEventBoundary([&] { handled = self->form_.DoCancelKey(); });
              // Returning DoCancelKey's answer lets an Escape the form did not handle propagate.
              return handled;
            }));
    // These are applied in this order at construction; MinClientSize and BorderStyle both set the
    // client area's size request as well.
    for (auto what : {Property::Caption, Property::BorderStyle, Property::MinClientSize,
                      Property::ClientSize})
      Apply(what);
  }

  GtkWidget* ClientArea() override { return client_; }

 protected:
  void Apply(Property what) override {
    GtkWindow* window = GTK_WINDOW(outer_);
    switch (what) {
      case Property::Caption:
        gtk_window_set_title(window, form_.Caption().c_str());
        break;
      case Property::Bounds:
      case Property::ClientSize: {
        const Rect& r = form_.Bounds();
        // Design sizes become screen pixels, at least 1, because GTK's resize ignores a zero width
        // or height.
        int width = std::max(1, ToScreen(r.width)), height = std::max(1, ToScreen(r.height));
        // Both the default size and a resize are set, so the size holds whether or not the window
        // has been shown.
        gtk_window_set_default_size(window, width, height);
        gtk_window_resize(window, width, height);
        ApplyClientRequest();
        break;
      }
      case Property::MinClientSize:
      case Property::BorderStyle:
        // Only a Sizeable border lets the user resize the window; a Dialog border also gets the
        // dialog type hint.
        gtk_window_set_resizable(window, form_.Border() == BorderStyle::Sizeable);
        gtk_window_set_type_hint(window, form_.Border() == BorderStyle::Dialog
                                             ? GDK_WINDOW_TYPE_HINT_DIALOG
                                             : GDK_WINDOW_TYPE_HINT_NORMAL);
        ApplyClientRequest();
        break;
      // Showing goes through Present, which sets owner, modality and position first; hiding only
      // hides.
      case Property::Visible:
        if (form_.Visible())
          Present();
        else
          gtk_widget_hide(outer_);
        break;
      case Property::Enabled:
        // Enabling and disabling acts on the client area, not on the window.
        gtk_widget_set_sensitive(client_, form_.Enabled());
        break;
      default:
        break;
    }
  }

 private:
  // The client area's requisition: what the window may shrink to.
  void ApplyClientRequest() {
    // The client area's size request keeps the window from shrinking below the form's smallest
    // client size.
    Size size = form_.SmallestClientSize();
    gtk_widget_set_size_request(client_, std::max(1, ToScreen(size.width)),
                                std::max(1, ToScreen(size.height)));
  }

  void Present() {
    GtkWindow* window = GTK_WINDOW(outer_);
    const Form* owner = form_.OwnerWhenShown();
    // The transient owner is set or cleared on each showing, since the owner can differ from one
    // showing to the next.
    gtk_window_set_transient_for(window, owner ? WindowOf(owner) : nullptr);
    gtk_window_set_modal(window, form_.IsModal());
    switch (form_.Placement()) {
      case FormPlacement::ScreenCenter:
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        break;
      case FormPlacement::MainFormCenter:
        // MainFormCenter falls back to centring on the screen when there is no owner.
        gtk_window_set_position(window, owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
        break;
      case FormPlacement::Designed:
        gtk_window_set_position(window, GTK_WIN_POS_NONE);
        // Designed placement moves the window to the form's Left and Top, converted to screen
        // pixels.
        gtk_window_move(window, ToScreen(form_.Left()), ToScreen(form_.Top()));
        break;
    }
    gtk_widget_show(outer_);
    gtk_window_present(window);
    // After showing, the form's active control takes the keyboard focus, provided it has a widget
    // peer.
    if (Control* active = form_.ActiveControl())
      if (WidgetPeer* peer = WidgetPeer::Of(active)) gtk_widget_grab_focus(peer->Widget());
  }

  Form& form_;
  GtkWidget* client_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Form& form) { return std::make_unique<FormPeer>(form); }

}  // namespace tk::backend
