#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need (skipped when all are present).
set -euo pipefail
PKGS=(build-essential cmake ninja-build ccache pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev
      zlib1g-dev libjpeg62-turbo-dev libpng-dev libpugixml-dev libpcre2-dev
      libcairo2-dev libpango1.0-dev libsdl2-dev xdelta3 fonts-dejavu-core
      xvfb xauth clang-14 libclang-rt-14-dev
      lua5.4 liblua5.4-dev)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
