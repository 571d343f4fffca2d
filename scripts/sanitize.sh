#!/usr/bin/env bash
# Builds the program and its suites with a sanitizer and runs the suites under it:
#   scripts/sanitize.sh address [--target NAME]... [ctest arguments...]   address and undefined-behaviour sanitizers
#   scripts/sanitize.sh thread  [--target NAME]... [ctest arguments...]   thread sanitizer
# The build goes to build/asan or build/tsan. Without --target the whole tree is built; with it only
# the targets named (a suite's test executable, with what it links). Extra arguments go to ctest,
# e.g. -R 'Toolbar|Updater'; after a build of some targets they must choose only tests of those,
# since ctest reports a test whose executable was not built as failed.
# A whole build and several times the normal run time: ./test.sh never runs it; CI runs each
# sanitizer on chosen suites only (.ci/run names them).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
kind="${1:-}"
case "$kind" in
  address) build=build/asan ;;
  thread) build=build/tsan ;;
  *) echo "usage: $0 address|thread [--target NAME]... [ctest arguments...]" >&2; exit 2 ;;
esac
shift
targets=()
while [ "${1:-}" = --target ]; do
  [ -n "${2:-}" ] || { echo "$0: --target needs a name" >&2; exit 2; }
  targets+=("$2")
  shift 2
done
./scripts/install-packages.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALUVO_SANITIZE="$kind"
nice cmake --build "$build" -j "${TALUVO_BUILD_JOBS:-4}" ${targets[@]+--target "${targets[@]}"}

. scripts/sanitizers/environment.sh

jobs="${TALUVO_TEST_JOBS:-4}"
runner="$PWD/scripts/ctest-private-network.sh"
cd "$build"
# As in ./test.sh: the fixed ports (6790, 25) in a private network namespace where allowed.
exec "$runner" "$jobs" "$@"
