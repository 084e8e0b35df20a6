#!/bin/sh
# Run under xvfb-run (no window manager): starts the command, waits until the program's main
# window is mapped and ends the program. A message box at start-up comes before the main
# window and holds it back, so a box seen first, or no window, fails.
#
#   menu_start_check.sh <deadline seconds> <command...>
deadline=$1
shift
"$@" &
pid=$!
end=$(($(date +%s) + deadline))
while :; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "the program ended with status $? before its window opened" >&2
    exit 1
  fi
  for id in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ {print $1}'); do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    echo "$info" | grep -q "Map State: IsViewable" || continue
    name=$(echo "$info" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p')
    case $name in
      "Zantrix ["*)
        echo "window: $name"
        kill -TERM "$pid"
        wait "$pid"
        exit 0 ;;
      ?*)
        echo "a window before the main window: \"$name\"" >&2
        kill -TERM "$pid"
        wait "$pid"
        exit 1 ;;
    esac
  done
  if [ "$(date +%s)" -ge "$end" ]; then
    echo "no main window within $deadline s" >&2
    kill -TERM "$pid"
    exit 1
  fi
  sleep 0.1
done
