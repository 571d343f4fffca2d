#!/usr/bin/env bash
# Runs ctest in the current folder with the given number of jobs and the other arguments:
#   scripts/ctest-private-network.sh JOBS [ctest arguments...]
# Some suites bind the program's fixed ports (the toolbar server's 6790, SMTP's 25). They run in a
# private network namespace with its own loopback where the machine allows it, so another suite
# running at the same time (a sanitizer build, another checkout) never takes those ports; where it
# does not, runs take turns through a machine-wide lock.
# The test of another user's connection needs a second user id in there: root has every id and
# needs no user namespace; another user maps its subordinate ids (/etc/subuid and /etc/subgid,
# through newuidmap of the uidmap package) beside its own id, which becomes root inside.
set -euo pipefail
jobs="$1"
shift
inside='ip link set lo up && exec ctest --output-on-failure -j "$0" "$@"'
# The first range of subordinate ids of this user, as unshare's outer,inner,count (inner ids from 1).
subordinate() {
  awk -F: -v name="$(id -un)" -v id="$(id -u)" \
    '($1 == name || $1 == id) && $3 > 0 { print $2 ",1," $3; exit }' "$1" 2>/dev/null || true
}
if command -v ip >/dev/null; then
  if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
    exec unshare -n bash -c "$inside" "$jobs" "$@"
  fi
  users="$(subordinate /etc/subuid)"
  groups="$(subordinate /etc/subgid)"
  mapped=(unshare --map-user=0 --map-group=0 --map-users="$users" --map-groups="$groups" -n)
  if [ -n "$users" ] && [ -n "$groups" ] && "${mapped[@]}" true 2>/dev/null; then
    exec "${mapped[@]}" bash -c "$inside" "$jobs" "$@"
  fi
  if unshare -rn true 2>/dev/null; then
    echo "No subordinate ids for $(id -un) (/etc/subuid, /etc/subgid, newuidmap): the test of another user's" \
      "connection is skipped." >&2
    exec unshare -rn bash -c "$inside" "$jobs" "$@"
  fi
fi
exec flock "${TMPDIR:-/tmp}/taluvo-fixed-ports.lock" ctest --output-on-failure -j "$jobs" "$@"
