/* What the window tools (close_window, ping_window) ask about a top-level
 * window: its title, whether it is mapped, which window manager protocols it
 * takes. */
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

static inline int HasTitle(Display* display, Window window, const char* title) {
  XTextProperty name;
  int same = 0;
  if (XGetWMName(display, window, &name) && name.value) {
    same = name.nitems == strlen(title) && memcmp(name.value, title, name.nitems) == 0;
    XFree(name.value);
  }
  return same;
}

static inline int TakesProtocol(Display* display, Window window, Atom protocol) {
  Atom* protocols = NULL;
  int count = 0, found = 0;
  if (XGetWMProtocols(display, window, &protocols, &count)) {
    for (int i = 0; i < count; ++i)
      if (protocols[i] == protocol) found = 1;
    XFree(protocols);
  }
  return found;
}

static inline int IsMapped(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) &&
         attributes.map_state == IsViewable;
}

/* The display, or NULL after saying why not. */
static inline Display* OpenDisplay(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) fprintf(stderr, "cannot open the display\n");
  return display;
}

/* A window manager protocol message (WM_PROTOCOLS) to the window: the
 * protocol, a time stamp (the ping's token) and the window itself. */
static inline XEvent ProtocolMessage(Display* display, Window window, Atom protocol, long stamp) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)protocol;
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = (long)window;
  return event;
}
