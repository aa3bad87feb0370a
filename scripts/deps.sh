#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need (skipped when all are present).
set -euo pipefail
PKGS=(build-essential cmake ninja-build ccache pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev
      zlib1g-dev libjpeg62-turbo-dev libpng-dev libpugixml-dev libpcre2-dev
      libcairo2-dev libpango1.0-dev libsdl2-dev xdelta3 fonts-dejavu-core fonts-liberation2
      xvfb xauth clang-16 libclang-rt-16-dev llvm mold python3
      openbox xdotool xclip x11-utils libx11-dev lua5.4 liblua5.4-dev libsqlite3-dev libcrypt-dev
      libcups2-dev cups poppler-utils mupdf xdg-utils libv4l-dev libsodium-dev)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Another package installation may hold the package manager's lock: wait for it (up to KX_APT_WAIT
# seconds, 600 by default) instead of failing at once.
WAIT=${KX_APT_WAIT:-600}
apt_waiting() {
  local deadline=$(( $(date +%s) + WAIT )) out rc
  while :; do
    rc=0
    out=$(apt-get -o DPkg::Lock::Timeout="$WAIT" "$@" 2>&1) || rc=$?
    [ "$rc" -eq 0 ] && { [ -z "$out" ] || printf '%s\n' "$out"; return 0; }
    if grep -q -E 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' <<<"$out" &&
       [ "$(date +%s)" -lt "$deadline" ]; then
      echo "waiting for another package installation to finish..."
      sleep 5
      continue
    fi
    printf '%s\n' "$out" >&2
    return "$rc"
  done
}
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_waiting update -qq
  apt_waiting install -y -qq --no-install-recommends "${missing[@]}"
fi
# The font cache built once here, so the first program that draws text does not build it while a
# test waits for its window.
if command -v fc-cache >/dev/null 2>&1; then fc-cache >/dev/null 2>&1 || true; fi
