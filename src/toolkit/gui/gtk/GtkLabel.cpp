// Label: a GtkLabel, text at the top left, "&" turned into GTK's mnemonic.
#include "Accelerator.h"
#include "Label.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

class LabelPeer final : public Peer<ControlPeer> {
 public:
  explicit LabelPeer(Label& label) : Peer(label), label_(label) {
    GtkWidget* widget = gtk_label_new(nullptr);
    gtk_misc_set_alignment(GTK_MISC(widget), 0.0f, 0.0f);
    Adopt(widget, widget);
    Apply(Property::Caption);
    Apply(Property::WordWrap);
  }

  // Measures the caption with Pango in the label's font, wrapped to wrapWidth when it is positive,
  // and returns design units rounded up.
  Size PreferredSize(int wrapWidth) override {
    // With mnemonics shown, the accelerator marks are stripped so that they do not count in the
    // measured width.
    std::string text = label_.ShowAccelChar() ? StripAccelerator(label_.Caption()) : label_.Caption();
    PangoLayout* layout = gtk_widget_create_pango_layout(widget_, text.c_str());
    // The widget's style may not have taken a new font yet.
    PangoFontDescription* font = FontOf(label_.Font());
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    if (wrapWidth > 0) {
      // Pango widths are in Pango units, which are screen pixels times PANGO_SCALE.
      pango_layout_set_width(layout, ToScreen(wrapWidth) * PANGO_SCALE);
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return Size{ToDesignCeil(width), ToDesignCeil(height)};
  }

 protected:
  void Apply(Property what) override {
    GtkLabel* label = GTK_LABEL(widget_);
    switch (what) {
      case Property::Caption:
        // ShowAccelChar chooses between mnemonic text with underscores and plain text.
        if (label_.ShowAccelChar())
          gtk_label_set_text_with_mnemonic(label, AcceleratorToMnemonic(label_.Caption()).c_str());
        else
          gtk_label_set_text(label, label_.Caption().c_str());
        // The mnemonic target is set again after each caption change.
        Apply(Property::FocusControl);
        break;
      case Property::WordWrap:
        gtk_label_set_line_wrap(label, label_.WordWrap());
        // Wrapping breaks at words, or inside a word too long for the line.
        gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
        break;
      case Property::FocusControl:
        // Without a focus control that has a widget peer, the mnemonic widget is left as it was.
        if (WidgetPeer* target = WidgetPeer::Of(label_.FocusControl()))
          gtk_label_set_mnemonic_widget(label, target->Widget());
        break;
      default:
        ApplyCommon(what);
    }
  }

 private:
  Label& label_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Label& label) { return std::make_unique<LabelPeer>(label); }

}  // namespace tk::backend
