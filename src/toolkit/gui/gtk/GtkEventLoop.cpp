// The GTK event loop and its link to the main-thread dispatcher: a GSource on
// the default main context runs the dispatcher's waiting work whenever the
// wake-up hook has flagged some. The source may recurse, so nested loops
// (modal forms, message boxes, file dialogs) serve it too.
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include "Application.h"
#include "ApplicationIcon.h"
#include "Backend.h"
#include "Form.h"
#include "MainLoop.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

std::atomic<bool> workFlagged{true};

gboolean PrepareWork(GSource*, gint* timeout) {
  *timeout = -1;
  return workFlagged.load();
}

gboolean CheckWork(GSource*) { return workFlagged.load(); }

gboolean DispatchWork(GSource*, GSourceFunc, gpointer) {
  workFlagged.store(false);
  ProcessPending();
  return TRUE;
}

GSourceFuncs workFuncs = {PrepareWork, CheckWork, DispatchWork, nullptr, nullptr, nullptr};

// Below GTK's resizing and redrawing, so a stream of posted progress
// messages does not keep the window from painting.
constexpr gint WorkPriority = G_PRIORITY_HIGH_IDLE + 30;

bool initialized = false;
double screenScale = 1.0;

// Pixels per inch as GTK renders text: the screen's resolution is only set
// once GTK's settings exist (Xft.dpi, an XSETTINGS daemon, or else the X
// server's physical size), so they are made first. The physical size gives
// a fraction (95.98 for a 96 dpi screen); whole dpi keep design sizes whole
// on an unscaled screen.
double ScreenDensity() {
  GdkScreen* screen = gdk_screen_get_default();
  gtk_settings_get_for_screen(screen);
  double dpi = gdk_screen_get_resolution(screen);
  return dpi > 0 ? std::round(dpi) : 96.0;
}

// Every window of the program shows the application's icon; the window
// manager picks the size it needs.
void SetWindowIcons() {
  GList* icons = nullptr;
  for (int size : {16, 24, 32, 48, 64})
    icons = g_list_append(icons, gtk::NewPixbuf(RenderApplicationIcon(size)));
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

void Initialize() {
  if (initialized) return;
  std::string name = App().ExeName();
  char* argv0 = name.data();
  char* argvStorage[] = {argv0, nullptr};
  char** argv = argvStorage;
  int argc = 1;
  if (!gtk_init_check(&argc, &argv))
    throw std::runtime_error("The window system is not available (no display).");
  initialized = true;
  g_set_application_name(App().Title().c_str());

  screenScale = ScreenDensity() / 96.0;
  SetWindowIcons();
  gtk::MendBuiltInTheme();

  GSource* source = g_source_new(&workFuncs, sizeof(GSource));
  g_source_set_priority(source, WorkPriority);
  g_source_set_can_recurse(source, TRUE);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  SetWakeupHook([] {
    workFlagged.store(true);
    g_main_context_wakeup(nullptr);
  });
}

double ScreenScale() { return screenScale; }

void RunLoop(const std::function<bool()>& done) {
  while (!done()) gtk_main_iteration_do(TRUE);
}

void ProcessEvents() {
  const auto end = std::chrono::steady_clock::now() + ProcessEventsTimeLimit;
  while (gtk_events_pending() && std::chrono::steady_clock::now() < end)
    gtk_main_iteration_do(FALSE);
}

void RunModalLoop(Form& form, const std::function<bool()>& done) {
  while (!done() && form.Visible()) gtk_main_iteration_do(TRUE);
}

void WakeLoop() { g_main_context_wakeup(nullptr); }

void Shutdown() {
  // Leaves the clipboard's text with a clipboard manager, when one runs.
  gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
}

}  // namespace tk::backend
