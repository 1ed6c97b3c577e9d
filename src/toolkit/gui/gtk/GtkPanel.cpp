// Panel: a GtkFrame drawing the raised bevel around the GtkFixed of its client
// area.
#include "Panel.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

class PanelPeer final : public Peer<ControlPeer> {
 public:
  explicit PanelPeer(Panel& panel) : Peer(panel) {
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_OUT);
    client_ = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(frame), client_);
    Adopt(frame, frame);
    gtk_widget_show(client_);
    gtk_widget_set_size_request(client_, 1, 1);
    TrackClientArea(client_);
  }

  GtkWidget* ClientArea() override { return client_; }

 private:
  GtkWidget* client_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Panel& panel) { return std::make_unique<PanelPeer>(panel); }

}  // namespace tk::backend
