/* Measures how soon a top-level window's program serves its X events: sends
 * it the _NET_WM_PING message of the window manager protocol and waits for
 * the answer that the program sends back to the root window. Needs no window
 * manager.
 *
 * Usage: ping_window TITLE [TIMEOUT_SECONDS]   (default 30)
 * Prints the round trip in milliseconds. Exit code 0 when answered, 1 when
 * no mapped window titled TITLE takes the ping or no answer came in time, 2
 * without a display. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "x_top_level.h"

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static Window FindWindow(Display* display, const char* title, Atom ping) {
  Window root = DefaultRootWindow(display), parent, *children = NULL, found = None;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && found == None; ++i)
      if (HasTitle(display, children[i], title) && IsMapped(display, children[i]) &&
          TakesProtocol(display, children[i], ping))
        found = children[i];
    if (children) XFree(children);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s TITLE [TIMEOUT_SECONDS]\n", argv[0]);
    return 2;
  }
  const double timeout = argc == 3 ? atof(argv[2]) : 30.0;
  Display* display = OpenDisplay();
  if (!display) return 2;
  Atom protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom pingAtom = XInternAtom(display, "_NET_WM_PING", False);
  Window root = DefaultRootWindow(display);
  Window target = FindWindow(display, argv[1], pingAtom);
  if (target == None) {
    fprintf(stderr, "no mapped window titled \"%s\" takes _NET_WM_PING\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  /* The answer goes to the root window as a substructure event. */
  XSelectInput(display, root, SubstructureNotifyMask);

  const long token = (long)(Now() * 1000) & 0x7fffffff;
  XEvent event = ProtocolMessage(display, target, pingAtom, token);
  const double sent = Now();
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);

  int answered = 0;
  while (!answered) {
    while (!answered && XPending(display)) {
      XEvent reply;
      XNextEvent(display, &reply);
      answered = reply.type == ClientMessage && reply.xclient.message_type == protocolsAtom &&
                 (Atom)reply.xclient.data.l[0] == pingAtom && reply.xclient.data.l[1] == token &&
                 (Window)reply.xclient.data.l[2] == target;
    }
    const double left = sent + timeout - Now();
    if (answered || left <= 0) break;
    struct pollfd wait = {ConnectionNumber(display), POLLIN, 0};
    poll(&wait, 1, (int)(left * 1000) + 1);
  }
  const double took = Now() - sent;
  XCloseDisplay(display);
  if (!answered) {
    fprintf(stderr, "no answer to _NET_WM_PING within %g s\n", timeout);
    return 1;
  }
  printf("%.1f\n", took * 1000);
  return 0;
}
