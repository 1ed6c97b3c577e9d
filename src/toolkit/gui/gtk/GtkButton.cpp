// Button: a GtkButton with a mnemonic label; the default button is GTK's
// default widget of the window, so Enter in an entry clicks it.
#include "Accelerator.h"
#include "Button.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

class ButtonPeer final : public Peer<ControlPeer> {
 public:
  explicit ButtonPeer(Button& button) : Peer(button), button_(button) {
    GtkWidget* widget = gtk_button_new_with_mnemonic("");
    Adopt(widget, widget);
    // Click runs through AtEventBoundary, as the other peers here do for user events.
    Connect(widget, "clicked", Signal(+[](GtkButton*, gpointer data) {
              auto* self = PeerFrom<ButtonPeer>(data);
              AtEventBoundary([&] { self->button_.Click(); });
            }));
    // Both properties are applied once here, so the new widget starts in the button's state.
    Apply(Property::Caption);
    Apply(Property::Default);
  }

 protected:
  GtkWidget* TextWidget() override { return gtk_bin_get_child(GTK_BIN(widget_)); }

  void Apply(Property what) override {
    switch (what) {
      case Property::Caption:
        // Accelerator marks in the caption become GTK mnemonic underscores, and use_underline
        // makes GTK honour them.
        gtk_button_set_label(GTK_BUTTON(widget_), AcceleratorToMnemonic(button_.Caption()).c_str());
        gtk_button_set_use_underline(GTK_BUTTON(widget_), TRUE);
        // The label is created again, so the font has to be applied again afterwards.
        ApplyFont();  // the label inside was made anew
        break;
      case Property::Default:
      {
        // The default can be grabbed only once the button sits in a GtkWindow; before that, only
        // can-default is set.
        GtkWidget* toplevel = gtk_widget_get_toplevel(widget_);
        bool inWindow = GTK_IS_WINDOW(toplevel);
        if (button_.IsDefault()) {
          gtk_widget_set_can_default(widget_, TRUE);
          if (inWindow) gtk_widget_grab_default(widget_);
        } else {
          // The window's default is cleared only if this button holds it, so another default
          // button keeps its role.
          if (inWindow && gtk_widget_has_default(widget_))
            gtk_window_set_default(GTK_WINDOW(toplevel), nullptr);
          gtk_widget_set_can_default(widget_, FALSE);
        }
        break;
      }
      default:
        ApplyCommon(what);
    }
  }

 private:
  Button& button_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Button& button) {
  return std::make_unique<ButtonPeer>(button);
}

}  // namespace tk::backend
