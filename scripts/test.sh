#!/usr/bin/env bash
# Builds and runs every test of the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default
ctest --preset default -j"$(nproc)"
