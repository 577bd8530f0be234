#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it from its run folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)" --target Vidmora
exec "$BUILD_DIR/run/Vidmora"
