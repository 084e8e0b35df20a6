#!/usr/bin/env bash
# Builds Zantrix and starts it with our demo layout: the program with the demo extensions
# beside it, and a working folder of its own (demo/) for the settings and model files. Files
# of the layout that demo/ lacks are copied in; what is there already is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
# The program and the demo modules only: the tests and benchmarks are built by scripts/test.sh.
scripts/build.sh default zx_demo_program
root=$PWD
# DemoCapture is built as MgrKolbe.dll; a DemoCapture.dll left by an older build would load
# as a second DemoCapture without a page (zantrix --inspect flags such a pair).
rm -f build/default/bin/CardManagers/DemoCapture.dll
mkdir -p demo
cp -n "$root"/extensions/demo/layout/* demo/ 2>/dev/null || true
cd demo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Zantrix is built, but there is no display to show its window on (DISPLAY is not set)."
  echo "To run it on a virtual X server, from the demo folder:"
  echo "  cd $root/demo && xvfb-run -a $root/build/default/bin/zantrix"
  exit 3
fi
exec "$root/build/default/bin/zantrix" "$@"
