// Progress bar: a GtkProgressBar; the marquee style pulses it from a timer
// on the event loop.
#include "ProgressBar.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

// The interval between marquee pulses.
constexpr guint PulseMilliseconds = 100;

// In marquee style a GLib timeout pulses the bar. Its source id is held in pulse_ until StopPulse
// removes it.
class ProgressBarPeer final : public Peer<ControlPeer> {
 public:
  explicit ProgressBarPeer(ProgressBar& bar) : Peer(bar), bar_(bar) {
    GtkWidget* widget = gtk_progress_bar_new();
    // Each pulse moves the bouncing block by 5% of the bar's width.
    gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(widget), 0.05);
    Adopt(widget, widget);
    // Applying BarStyle here either starts the timer or sets the first fraction.
    Apply(Property::BarStyle);
  }

  // The timer must be removed before the peer dies, because Pulse dereferences this.
  ~ProgressBarPeer() override { StopPulse(); }

 protected:
  void Apply(Property what) override {
    switch (what) {
      case Property::Range:
      case Property::BarPosition:
        // In marquee style the fraction is ignored, so a new position does not stop the pulsing
        // display.
        if (bar_.Style() == ProgressStyle::Normal)
          gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget_), bar_.Fraction());
        break;
      case Property::BarStyle:
        if (bar_.Style() == ProgressStyle::Marquee) {
          // The guard keeps a repeated BarStyle change from starting a second timer.
          if (!pulse_) pulse_ = g_timeout_add(PulseMilliseconds, &Pulse, this);
        } else {
          StopPulse();
          gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget_), bar_.Fraction());
        }
        break;
      case Property::Smooth:
        // GTK draws progress bars without segments in either case.
        break;
      default:
        ApplyCommon(what);
    }
  }

 private:
  static gboolean Pulse(gpointer data) {
    auto* self = static_cast<ProgressBarPeer*>(data);
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(self->widget_));
    // Returning TRUE keeps the timeout repeating until StopPulse removes it.
    return TRUE;
  }

  void StopPulse() {
    if (pulse_) g_source_remove(pulse_);
    // Zero means that no timer is running. GLib never hands out 0 as a source id.
    pulse_ = 0;
  }

  ProgressBar& bar_;
  guint pulse_ = 0;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(ProgressBar& bar) {
  return std::make_unique<ProgressBarPeer>(bar);
}

}  // namespace tk::backend
