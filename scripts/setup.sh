#!/usr/bin/env bash
# Installs every system package the build, the program, the tests and the fuzz targets
# need, the locale the number-text tests run under and the one the tests run the outside
# tools they compare with in (tests/support/tool_locale.h). Idempotent: asks apt only for what
# is missing. Works as root or through sudo. scripts/fresh_machine_check.sh shows that a
# fresh Debian 12 passes `make test` with this alone.
set -euo pipefail

packages=(
  # toolchain
  g++ make cmake ninja-build ccache pkg-config
  # both builds: clang (libFuzzer and the sanitizer runtimes for `make fuzz`), linked by lld
  clang libclang-rt-14-dev lld
  # Qt 6: Core, Gui, Widgets, DBus, Test, SerialPort
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  # typefaces; the typeface tests draw DejaVu Sans in every style (bold oblique is in -extra)
  libfreetype-dev libfontconfig-dev libharfbuzz-dev fonts-liberation2 fonts-dejavu-core fonts-dejavu-extra
  # a Thai typeface with the display forms of tone marks and vowels (the letter glyph tests)
  fonts-tlwg-garuda-ttf
  # Arabic typefaces (the contextual letter form tests)
  fonts-arabeyes
  # typeface tests compare metrics with fontTools (ttx) readings of the same files
  python3-fonttools
  # pictures and movies
  libjpeg-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libmagick++-dev
  # movie tests read written AVI files back with FFmpeg's own tools (ffprobe, ffmpeg)
  ffmpeg
  # spelling: the library, its English and French dictionaries, and its own tool (the
  # spelling tests compare the words we stop at with `hunspell -l`)
  libhunspell-dev hunspell-en-us hunspell-fr hunspell
  # the curve tracer's benchmark peer (linked only into bench/)
  libpotrace-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev dbus libglib2.0-bin
  # the plug-ins' exports are listed with nm -D
  binutils
  # the timecode reader is tested over a pty pair that socat makes
  socat
  # the peers of the lower-third benchmark: cairo with Pango (linked only into bench/)
  libcairo2-dev libpango1.0-dev
  # the settings tests read the saved INI file back with Python's configparser
  python3
  # BMP interop tests compare with ImageMagick's own tools (/usr/bin/convert, identify, compare)
  imagemagick
  # Targa interop tests read our files back with Python's Pillow
  python3-pil
  # the splines are checked against NumPy and SciPy (tables made at test time)
  python3-numpy python3-scipy
  # TIFF and PICT interop tests: tiffdump, tiffcp and raw2tiff; picttoppm
  libtiff-tools netpbm
  # JPEG import tests compare with libjpeg-turbo's own cjpeg and djpeg
  libjpeg-turbo-progs
  # the title view typed into on a real display: a virtual X server and a key sender, and
  # Qt's X11 platform (with its xcb libraries)
  xvfb xdotool qt6-qpa-plugins
  # the windows on the virtual display, listed top to bottom (xwininfo)
  x11-utils
  # a key the display's key map lacks bound while the program runs (xmodmap): xdotool
  # otherwise binds it for the moment of one press, and a busy program that reads the press
  # after that finds no key in it; keys that do not repeat (xset)
  x11-xserver-utils
  # the clipboard seen from outside the program (its types, its text; a damaged block put there)
  xclip
  # the main window asks the X display whether a window manager runs (xcb)
  libxcb1-dev
  # the time-to-air tool presses keys through XTest and reads the screen with Xlib
  libx11-dev libxtst-dev
  # the graphics a sequence opens are counted at the system call
  strace
  # a window manager for the display tests whose outcome depends on one (the main window
  # maximised by it, the desk's windows placed after it has answered), and its windows sized
  # and maximised from outside (wmctrl)
  openbox wmctrl
  # the program's autostart entry is checked with desktop-file-validate
  desktop-file-utils
  # printed graphics are read back from the PDF with pdftotext and pdfimages
  poppler-utils
  # a locale with a decimal comma, to show that number text ignores the process locale
  locales
)
# The locale the number-text tests switch to (generated from /etc/locale.gen).
comma_locale="de_DE.UTF-8"
# The outside tools' locale, whatever the tests are started in (the C library ships it; made
# from its C source where it does not).
tool_locale="C.UTF-8"

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

locale_present() {
  locale -a 2>/dev/null | grep -qix "${1/UTF-8/utf8}"
}

if [ ${#missing[@]} -eq 0 ] && locale_present "$comma_locale" && locale_present "$tool_locale"; then
  echo "setup: all ${#packages[@]} packages and the $comma_locale and $tool_locale locales are present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: missing (packages: ${missing[*]:-none}; locale $comma_locale) and neither root nor sudo is available" >&2
  exit 1
fi

if [ ${#missing[@]} -gt 0 ]; then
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
fi

if ! locale_present "$comma_locale"; then
  echo "setup: generating the $comma_locale locale"
  if ! grep -q "^${comma_locale} UTF-8" /etc/locale.gen 2>/dev/null; then
    echo "${comma_locale} UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  if ! "${sudo[@]}" locale-gen >/dev/null || ! locale_present "$comma_locale"; then
    echo "setup: could not generate the $comma_locale locale" >&2
    exit 1
  fi
fi
if ! locale_present "$tool_locale"; then
  echo "setup: making the $tool_locale locale"
  if ! "${sudo[@]}" localedef -i C -f UTF-8 "$tool_locale" || ! locale_present "$tool_locale"; then
    echo "setup: could not make the $tool_locale locale" >&2
    exit 1
  fi
fi
echo "setup: done"
