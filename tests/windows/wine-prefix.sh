# Sourced by the Windows test stage: Wine prefixes under the Windows build
# tree (about 700 MB each): "programs" for the test programs and the program,
# "tour" for the page tour, whose density settings must not reach the rest.
# A prefix's wineserver, and with it the adapter list Wine reports, belongs
# to the network namespace it was started in: every run starts its own
# server where it runs and ends it (wineserver -k, then -w) before the next.
#   use_wine_prefix BUILD_DIR NAME   exports WINEPREFIX and friends, creates
#                                    the prefix (Windows 10) when missing
use_wine_prefix() {
  local prefix="$1/wine/$2"
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64
  # No Mono or Gecko installer prompts; nothing is fetched.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$prefix/.tfm-ready" ]; then
    rm -rf "$prefix"
    mkdir -p "$prefix"
    wineboot --init >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    touch "$prefix/.tfm-ready"
  fi
}
