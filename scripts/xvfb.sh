# Sourced by the Windows test script: a virtual X display (Xvfb) of its own for programs that open
# windows under Wine, so no window reaches a developer's desktop.
#
#   source scripts/xvfb.sh; xvfb_start WIDTHxHEIGHT; ... "$XVFB_DISPLAY" ...; xvfb_stop
#
# xvfb_start picks a free display number (Xvfb -displayfd) and exports XVFB_DISPLAY; xvfb_stop
# ends that server only.

xvfb_start() {
  XVFB_WORK=$(mktemp -d "${TMPDIR:-/tmp}/veltrana-xvfb.XXXXXX")
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp 3>"$XVFB_WORK/display" \
    </dev/null >"$XVFB_WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    [ -s "$XVFB_WORK/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$XVFB_WORK/display" ]; then
    echo "xvfb: the server did not start; its log:" >&2
    cat "$XVFB_WORK/xvfb.log" >&2
    return 1
  fi
  XVFB_DISPLAY=:$(head -n 1 "$XVFB_WORK/display")
  export XVFB_DISPLAY
}

xvfb_stop() {
  [ -n "${XVFB_PID:-}" ] || return 0
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  rm -rf "$XVFB_WORK"
  XVFB_PID=
}
