/* Closes a top-level window the way a user does with the title bar's close
 * button: sends it the WM_DELETE_WINDOW message of the window manager
 * protocol. Needs no window manager.
 *
 * Usage: close_window TITLE
 * Exit code 0 when the message went to at least one mapped window titled
 * TITLE that takes it, 1 when there is none, 2 without a display. */
#include <stdio.h>
#include <string.h>

#include "x_top_level.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s TITLE\n", argv[0]);
    return 2;
  }
  Display* display = OpenDisplay();
  if (!display) return 2;
  Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);

  Window root = DefaultRootWindow(display), parent, *children = NULL;
  unsigned int count = 0;
  int sent = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      Window w = children[i];
      if (!HasTitle(display, w, argv[1]) || !IsMapped(display, w) ||
          !TakesProtocol(display, w, deleteAtom))
        continue;
      XEvent event = ProtocolMessage(display, w, deleteAtom, CurrentTime);
      XSendEvent(display, w, False, NoEventMask, &event);
      ++sent;
    }
    if (children) XFree(children);
  }
  XSync(display, False);
  XCloseDisplay(display);
  if (!sent) fprintf(stderr, "no mapped window titled \"%s\" takes WM_DELETE_WINDOW\n", argv[1]);
  return sent ? 0 : 1;
}
