// Timer: a GLib timeout on the main context, so it also runs inside modal
// loops and dialogs.
#include "Timer.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

class GlibTimerPeer final : public TimerPeer {
 public:
  explicit GlibTimerPeer(Timer& timer) : timer_(timer) {}
  ~GlibTimerPeer() override { Stop(); }

  void Changed() override {
    Stop();
    if (timer_.Enabled() && timer_.Interval() > 0)
      source_ = g_timeout_add(static_cast<guint>(timer_.Interval()), &Tick, this);
  }

 private:
  static gboolean Tick(gpointer data) {
    auto* self = static_cast<GlibTimerPeer*>(data);
    guint source = self->source_;
    gtk::AtEventBoundary([&] { self->timer_.DoTimer(); });
    // A handler that stopped or restarted the timer has replaced this source.
    return self->source_ == source;
  }

  void Stop() {
    if (source_) g_source_remove(source_);
    source_ = 0;
  }

  Timer& timer_;
  guint source_ = 0;
};

}  // namespace

std::unique_ptr<TimerPeer> CreatePeer(Timer& timer) { return std::make_unique<GlibTimerPeer>(timer); }

}  // namespace tk::backend
