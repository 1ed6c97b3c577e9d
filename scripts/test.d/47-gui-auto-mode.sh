#!/usr/bin/env bash
# Automatic mode of the real program: run with --auto under a virtual X
# server in the namespace lab's host namespace, against one simulated device
# in factory default, which it must migrate without any input; each close
# must end the program with status 0 within 5 s. Needs root and network
# namespaces; skipped otherwise. Nothing leaves the lab's namespaces.
set -euo pipefail
cd "$(dirname "$0")/../.."

. tests/lab/netns-or-skip.sh
netns_or_skip "the automatic-mode GUI test"

dir=build
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$dir" -j4 --target tessarion-migrator close_window

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

# Factory default: the one model, the factory domain and seed, both
# passwords untouched.
factory='{"article": "6917", "domain": "ZoveVizi", "seed_idx": "0",
          "plc_password_empty": "YES", "qxmp_password_is_default": "YES"}'
timeout --kill-after=15 420 \
  bash tests/lab/lab.sh run --devices 1 --profile-json "$factory" -- \
    bash tests/gui/with-xvfb.sh -screen 0 1024x768x24 -- \
    bash tests/gui/auto_mode_smoke.sh "$PWD/$dir/src/ui/tessarion-migrator" "$PWD/$dir/tests/gui"
