#!/usr/bin/env bash
# Installs every system package the build, the program and the tests need.
# Idempotent: asks apt only for what is missing. Works as root or through sudo.
set -euo pipefail

packages=(
  # toolchain
  g++ make cmake ninja-build ccache pkg-config
  # Qt 6: Core, Gui, Widgets, DBus, Test, SerialPort
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  # typefaces
  libfreetype-dev libfontconfig-dev libharfbuzz-dev fonts-liberation2 fonts-dejavu-core
  # typeface tests compare metrics with fontTools (ttx) readings of the same files
  python3-fonttools
  # pictures and movies
  libjpeg-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libmagick++-dev
  # spelling
  libhunspell-dev hunspell-en-us
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev dbus libglib2.0-bin
  # the settings tests read the saved INI file back with Python's configparser
  python3
  # BMP interop tests compare with ImageMagick's own tools (/usr/bin/convert, identify, compare)
  imagemagick
  # Targa interop tests read our files back with Python's Pillow
  python3-pil
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages are present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get update -qq; then
  echo "setup: apt-get update failed" >&2
  exit 1
fi
if ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "setup: apt-get install failed for: ${missing[*]}" >&2
  exit 1
fi
echo "setup: done"
