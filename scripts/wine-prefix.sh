# Sourced by the Windows test scripts: a throwaway Wine prefix in a temporary folder.
#
#   source scripts/wine-prefix.sh; wine_prefix_start [DISPLAY]; ...; wine_prefix_stop
#
# wine_prefix_start exports WINEPREFIX, starts a persistent wineserver and boots the prefix, every
# stream on a file (a wine helper that inherits a pipe keeps it open for ever). wine_prefix_stop
# ends that prefix's wineserver only and removes the folder. A fresh prefix takes some seconds and
# about 700 MB.

wine_prefix_start() {
  WINE_WORK=$(mktemp -d "${TMPDIR:-/tmp}/veltrana-wine.XXXXXX")
  export WINEPREFIX=$WINE_WORK/prefix
  export WINEDEBUG=-all
  # No Mono or Gecko: the programs need neither, and installing them would ask for downloads.
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  # No window may open on a developer's desktop: only on the display given (an Xvfb), if any. It
  # must be set before the prefix boots, or Wine's desktop process runs without one.
  unset DISPLAY WAYLAND_DISPLAY
  if [ -n "${1:-}" ]; then export DISPLAY=$1; fi
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >"$WINE_WORK/wineserver.log" 2>&1
  if ! timeout 120 wine wineboot -i </dev/null >"$WINE_WORK/wineboot.log" 2>&1; then
    echo "wine: the prefix did not boot; its log:" >&2
    cat "$WINE_WORK/wineboot.log" >&2
    return 1
  fi
}

wine_prefix_stop() {
  [ -n "${WINE_WORK:-}" ] || return 0
  wineserver -k </dev/null >/dev/null 2>&1 || true
  # wineserver -k returns before the last processes are gone.
  timeout 30 wineserver -w </dev/null >/dev/null 2>&1 || true
  rm -rf "$WINE_WORK"
  WINE_WORK=
}
