#!/usr/bin/env bash
# Configures and builds one preset (default, asan or tsan): every target, or the ones named.
#   scripts/build.sh [preset] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
shift || true
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build --preset "$preset" "${targets[@]}" -- -j"$(nproc)"
