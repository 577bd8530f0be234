#!/usr/bin/env bash
# Builds the program and runs every test headless. Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="$(nproc)"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$JOBS"
export QT_QPA_PLATFORM=offscreen
export VIDMORA_NO_SHUTDOWN=1
cd "$BUILD_DIR"
ctest --output-on-failure -j"$JOBS" "$@"
