#!/usr/bin/env bash
# Builds the program and runs every test headless. Usage: scripts/test.sh [--sanitize] [extra ctest arguments]
#   --sanitize  builds with AddressSanitizer and UndefinedBehaviorSanitizer into a folder of its own
#               (build-sanitize, or $BUILD_DIR) and runs the whole suite there; a warning fails that build.
set -euo pipefail
cd "$(dirname "$0")/.."
SANITIZE=0
if [ "${1:-}" = "--sanitize" ]; then
  SANITIZE=1
  shift
fi
bash scripts/deps.sh
JOBS="$(nproc)"
if [ "$SANITIZE" -eq 1 ]; then
  BUILD_DIR="${BUILD_DIR:-build-sanitize}"
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDMORA_SANITIZE=ON -DVIDMORA_WERROR=ON
  SUPPRESSIONS="$(pwd)/scripts/sanitizers"
  # The first finding ends the test program with a failure. glog's crash handler stays in place:
  # AddressSanitizer lets a program install its own SIGSEGV handler (allow_user_segv_handler), and the
  # crash report is one of the things tested; a wild access then shows as glog's crash report.
  ASAN_COMMON="halt_on_error=1:abort_on_error=0:check_initialization_order=1"
  export LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
else
  BUILD_DIR="${BUILD_DIR:-build}"
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" -j"$JOBS"
export QT_QPA_PLATFORM=offscreen
export VIDMORA_NO_SHUTDOWN=1
cd "$BUILD_DIR"
if [ "$SANITIZE" -eq 0 ]; then
  ctest --output-on-failure -j"$JOBS" "$@"
  exit 0
fi
# Leaks are checked in the programs without a window. The ones with a window link Qt WebEngine, whose
# start-up keeps an OpenGL context on the offscreen screen until the process ends; those allocations
# are reached only through Qt's own libraries, built without frame pointers, so their stacks end one
# frame in and no narrow suppression can tell them from the program's.
NO_WINDOW='^(util|engine|online)$'
status=0
ASAN_OPTIONS="$ASAN_COMMON:detect_leaks=1" ctest --output-on-failure -j"$JOBS" -L "$NO_WINDOW" "$@" || status=1
ASAN_OPTIONS="$ASAN_COMMON:detect_leaks=0" ctest --output-on-failure -j"$JOBS" -LE "$NO_WINDOW" "$@" || status=1
exit "$status"
