#!/usr/bin/env bash
# Fails when a C or C++ file of the tree is not laid out as .clang-format says, and names the
# files; `scripts/check-format.sh --fix` lays them out.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# Side by side; each file that differs shows in clang-format's own "file:line:col: error" lines.
bad=$(printf '%s\0' "${files[@]}" | xargs -0 -P"$(nproc)" -n 16 clang-format --dry-run -Werror 2>&1 >/dev/null |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u || true)
if [[ -n "$bad" ]]; then
  printf 'check-format: not laid out as .clang-format says: %s\n' $bad >&2
  echo "check-format: scripts/check-format.sh --fix lays them out" >&2
  exit 1
fi
