/* Closes a top-level window the way a user does with the title bar's close
 * button: sends it the WM_DELETE_WINDOW message of the window manager
 * protocol. Needs no window manager.
 *
 * Usage: close_window TITLE
 * Exit code 0 when the message went to at least one mapped window titled
 * TITLE that takes it, 1 when there is none, 2 without a display. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

static int HasTitle(Display* display, Window window, const char* title) {
  XTextProperty name;
  int same = 0;
  if (XGetWMName(display, window, &name) && name.value) {
    same = name.nitems == strlen(title) && memcmp(name.value, title, name.nitems) == 0;
    XFree(name.value);
  }
  return same;
}

static int TakesDelete(Display* display, Window window, Atom deleteWindow) {
  Atom* protocols = NULL;
  int count = 0, found = 0;
  if (XGetWMProtocols(display, window, &protocols, &count)) {
    for (int i = 0; i < count; ++i)
      if (protocols[i] == deleteWindow) found = 1;
    XFree(protocols);
  }
  return found;
}

static int IsMapped(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) &&
         attributes.map_state == IsViewable;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s TITLE\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  Atom protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);

  Window root = DefaultRootWindow(display), parent, *children = NULL;
  unsigned int count = 0;
  int sent = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      Window w = children[i];
      if (!HasTitle(display, w, argv[1]) || !IsMapped(display, w) ||
          !TakesDelete(display, w, deleteAtom))
        continue;
      XEvent event;
      memset(&event, 0, sizeof event);
      event.xclient.type = ClientMessage;
      event.xclient.window = w;
      event.xclient.message_type = protocolsAtom;
      event.xclient.format = 32;
      event.xclient.data.l[0] = (long)deleteAtom;
      event.xclient.data.l[1] = CurrentTime;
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
