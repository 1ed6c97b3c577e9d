# shellcheck shell=bash
# Sourced by the scripts that run the program as a user does under a virtual
# X server (the GTK and the Windows builds alike): wait for its main window,
# take a screenshot, close the window as a user would and check how the
# program ended. Each wait is bounded and polls a condition. On failure a
# function says why on standard error, kills the program and returns 1.
#
#   main_window TITLE                 the X id of the viewable top-level window
#                                     titled TITLE, or nothing
#   wait_for_main_window PID TITLE SECONDS
#   take_screenshot PID FILE.png      the whole screen, once it is not blank
#   close_and_expect_exit PID TITLE CLOSE_WINDOW_TOOL SECONDS
#                                     the window manager's close message (as the
#                                     title bar's button sends it), then status 0
#                                     within SECONDS
#   expect_exit PID SECONDS WHEN      status 0 within SECONDS (WHEN: after what)

# Says why on standard error and kills the program; the caller returns 1.
give_up() {
  echo "$2" >&2
  kill "$1" 2>/dev/null || true
}

# (Toolkits may keep a hidden window with the same title, hence "viewable".)
main_window() {
  local title=$1 id
  for id in $(xwininfo -root -children 2>/dev/null | grep -F "\"$title\":" | awk '{print $1}'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
      echo "$id"
      return
    fi
  done
}

wait_for_main_window() {
  local pid=$1 title=$2 seconds=$3 end
  end=$(( $(date +%s) + seconds ))
  until [ -n "$(main_window "$title")" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "The program ended before its window appeared." >&2
      return 1
    fi
    if [ "$(date +%s)" -ge "$end" ]; then
      give_up "$pid" "No window titled \"$title\" within $seconds s."
      return 1
    fi
    sleep 0.1
  done
}

# The first frames after mapping may still be empty: retried for up to 10 s
# until the picture has at least 16 colours.
take_screenshot() {
  local pid=$1 shot=$2 colours=0 end
  end=$(( $(date +%s) + 10 ))
  while :; do
    import -window root "$shot"
    colours=$(identify -format %k "$shot")
    [ "$colours" -ge 16 ] && break
    if [ "$(date +%s)" -ge "$end" ]; then
      give_up "$pid" "The screenshot $shot looks blank ($colours colours)."
      return 1
    fi
    sleep 0.1
  done
  echo "Screenshot: $shot ($colours colours)"
}

close_and_expect_exit() {
  local pid=$1 title=$2 close_window=$3 seconds=$4
  if ! "$close_window" "$title"; then
    give_up "$pid" "No window titled \"$title\" took the close message."
    return 1
  fi
  expect_exit "$pid" "$seconds" "after its window was closed"
}

expect_exit() {
  local pid=$1 seconds=$2 when=$3 end status=0
  end=$(( $(date +%s) + seconds ))
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$(date +%s)" -ge "$end" ]; then
      give_up "$pid" "The program did not end within $seconds s $when."
      return 1
    fi
    sleep 0.1
  done
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "The program ended with status $status $when." >&2
    return 1
  fi
  echo "The program ended with status 0 $when."
}
