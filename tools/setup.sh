#!/usr/bin/env bash
# Installs every Debian package the engine's build and tests need, and the
# deb-src entry that lets the build fetch upstream interpreter sources.
# Idempotent: a second run installs nothing and changes no file.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 git ca-certificates
  zip unzip xxd dpkg-dev glslang-tools jq
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libminizip-dev libzip-dev libdeflate-dev libcurl4-openssl-dev
  libbullet-dev libboost-dev libboost-graph-dev
  libjansson-dev libsimpleini-dev librapidxml-dev
  libogg-dev libvorbis-dev libtheora-dev libssl-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libx11-dev libxrandr-dev
  libsdl2-dev
  # the broadcast's encoding, its sound and its webcams
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavdevice-dev
  # sound checks: sox measures the mix SDL's disk driver writes
  sox
  # the video tests and benchmark: clips made at run time, decoded for reference
  ffmpeg
  # an X server and X tools for the window's tests and checks
  xvfb x11-utils xdotool xclip x11-apps
  # exact key events through XTEST for the input tests (tools/xtestkeys.py)
  libxtst6
  clang libclang-rt-14-dev clang-format
  # the sample font's glyphs: Pillow renders Debian's DejaVu fonts
  python3-pil fonts-dejavu-core
  # stock Lua: the conformance tests' reference
  lua5.1
  # the loopback web servers of the online tests: certificates made at test
  # time, their arrivals read back, and the servers tried as a user would
  openssl jq curl
  # the effects' draw calls counted from a trace of a headless frame
  apitrace
)

fail() { echo "setup: $*" >&2; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  fail "installing packages needs root; run as root or install sudo"
fi

[ -r /etc/debian_version ] || fail "this script expects Debian 12 (no /etc/debian_version)"

# deb-src entry mirroring the binary sources, so `apt-get source` works.
SRC_LIST=/etc/apt/sources.list.d/wildlorn-src.sources
need_update=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  "${SUDO[@]}" tee "$SRC_LIST" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -q || fail "apt-get update failed (no network or no mirror?)"
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
    || fail "apt-get install failed for: ${missing[*]}"
fi
echo "setup: all packages present"
