#!/usr/bin/env bash
# Runs a Windows program under Wine (WINEPREFIX set by use_wine_prefix) with
# a Wine server of its own, started here, so that it belongs to the network
# namespace this runs in, and ended afterwards. Ends with the program's
# status.  Usage: wine-run.sh PROGRAM [ARGS...]
wineserver -p
status=0
wine "$@" || status=$?
wineserver -k 2>/dev/null
wineserver -w
exit "$status"
