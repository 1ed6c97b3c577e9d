// Image: a GtkImage showing one picture of an image list.
#include "Image.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

class ImagePeer final : public Peer<ControlPeer> {
 public:
  explicit ImagePeer(Image& image) : Peer(image), image_(image) {
    GtkWidget* widget = gtk_image_new();
    // Top-left alignment keeps a picture smaller than the control in its corner.
    gtk_misc_set_alignment(GTK_MISC(widget), 0.0f, 0.0f);
    Adopt(widget, widget);
    Apply(Property::Picture);
  }

 protected:
  void Apply(Property what) override {
    // Every property except Picture goes to the shared handling.
    if (what != Property::Picture) return ApplyCommon(what);
    // The pixbuf is looked up again from the image list, index and size on each change.
    gtk_image_set_from_pixbuf(GTK_IMAGE(widget_),
                              PixbufOf(image_.Images(), image_.ImageIndex(), image_.ImageSize()));
  }

 private:
  Image& image_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Image& image) { return std::make_unique<ImagePeer>(image); }

}  // namespace tk::backend
