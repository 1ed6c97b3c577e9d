// Edit: a GtkEntry; Enter activates the window's default button.
#include "Edit.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

// Peer for an Edit, keeping a GtkEntry and the edit's text in step in both directions.
class EditPeer final : public Peer<ControlPeer> {
 public:
  explicit EditPeer(Edit& edit) : Peer(edit), edit_(edit) {
    GtkWidget* widget = gtk_entry_new();
    // Enter in the entry activates the window's default widget.
    gtk_entry_set_activates_default(GTK_ENTRY(widget), TRUE);
    Adopt(widget, widget);
    Connect(widget, "changed", Signal(+[](GtkEditable* editable, gpointer data) {
              auto* self = PeerFrom<EditPeer>(data);
              // Changes made by Apply(Property::Text) are not reported back to the edit, so the
              // edit never gets an echo of its own text.
              if (self->settingText_) return;
              // The text is copied into a std::string, so DoTextChanged gets a value of its own.
              std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
              AtEventBoundary([&] { self->edit_.DoTextChanged(text); });
            }));
    for (auto what : {Property::Text, Property::PasswordChar})
      Apply(what);
  }

 protected:
  void Apply(Property what) override {
    GtkEntry* entry = GTK_ENTRY(widget_);
    switch (what) {
      case Property::Text:
        settingText_ = true;
        gtk_entry_set_text(entry, edit_.Text().c_str());
        settingText_ = false;
        break;
      case Property::PasswordChar:
        // A PasswordChar of 0 shows the text; any other value hides it behind that character.
        gtk_entry_set_visibility(entry, edit_.PasswordChar() == 0);
        if (edit_.PasswordChar() != 0)
          gtk_entry_set_invisible_char(entry, static_cast<gunichar>(edit_.PasswordChar()));
        break;
      default:
        ApplyCommon(what);
    }
  }

  // The text area of an entry is its base colour.
  void ApplyBackground() override {
    // An RGB colour overrides the base colour; any other colour clears the override, and the
    // theme's colour returns.
    Color color = edit_.BackgroundColor();
    if (color.IsRgb()) {
      GdkColor c = ToGdk(color);
      gtk_widget_modify_base(widget_, GTK_STATE_NORMAL, &c);
    } else {
      gtk_widget_modify_base(widget_, GTK_STATE_NORMAL, nullptr);
    }
  }

 private:
  Edit& edit_;
  bool settingText_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Edit& edit) { return std::make_unique<EditPeer>(edit); }

}  // namespace tk::backend
