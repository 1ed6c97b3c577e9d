# Sourced by test stages that need network namespaces: ends the calling
# script with a SKIP line when not root or when namespaces cannot be created
# here, with STATUS (default 0), so that a failure found before the skip
# still counts.  Usage: netns_or_skip "what needs them" [STATUS]
netns_or_skip() {
  if [ "$(id -u)" != 0 ]; then
    echo "SKIP: $1 needs root (network namespaces)"
    exit "${2:-0}"
  fi
  local probe="tfmprobe-$$"
  if ! ip netns add "$probe" 2>/dev/null; then
    echo "SKIP: network namespaces cannot be created here ($1)"
    exit "${2:-0}"
  fi
  ip netns del "$probe"
}
