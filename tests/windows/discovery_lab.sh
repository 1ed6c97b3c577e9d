#!/usr/bin/env bash
# The Windows program discovering and listing simulated devices, run as a
# user runs it: under Wine in the host namespace of a namespace lab of its
# own, under a virtual X server (discovery_scenario.sh, discovery_checks.py).
# Leaves the screenshots and the saved log in BUILD_DIR/tests/windows/.
# Needs root (network namespaces).
#
# Usage: discovery_lab.sh BUILD_DIR CLOSE_WINDOW_TOOL
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=$(cd "$1" && pwd)
close_window=$2
out="$build/tests/windows"
mkdir -p "$out"
rm -f "$out"/*.png "$out/discovery-log.txt"

. "$here/wine-prefix.sh"
# Its server starts inside the lab (discovery_scenario.sh).
use_wine_prefix "$build" programs

# 1 a domain master with the nodes 2 and 3, which answer only through it
# (until the scenario lets 2 answer by itself); 4 protected, its role shown
# only after a login; 5 another domain, read at a pace that lets the uploads
# be watched; 6 already on the final firmware.
exec timeout --kill-after=15 480 bash "$here/../lab/lab.sh" run --devices 6 \
  --device-profile-json 1 '{"node_type": "DOMAIN_MASTER", "domain": "Hall", "remote_addresses": "10.77.0.12,10.77.0.13"}' \
  --device-profile-json 2 '{"domain": "Hall", "master_mac": "02:77:00:00:00:01", "mdns_answers": false}' \
  --device-profile-json 3 '{"domain": "Hall", "master_mac": "02:77:00:00:00:01", "mdns_answers": false}' \
  --device-profile-json 4 '{"domain": "Secure", "password": "secret", "hide_when_locked": ["NODE.GENERAL.NODE_TYPE"]}' \
  --device-profile-json 5 '{"domain": "Annex", "upload_bytes_per_second": 500000}' \
  --device-profile-json 6 '{"domain": "Done", "firmware": "SomeWord 7.16.8.40_2026-05-12"}' \
  -- bash "$here/../gui/with-xvfb.sh" -screen 0 1280x1024x24 -- \
     bash "$here/discovery_scenario.sh" "$build" "$close_window" "$out"
