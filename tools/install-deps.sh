#!/usr/bin/env bash
# Installs what building, running and testing Zindrel need on Debian 12 (run as root).
set -euo pipefail

packages=(
    build-essential cmake ninja-build git clang-format clang-tidy
    qt6-base-dev qt6-base-dev-tools libgl-dev
    # the window's attention request goes to the display through libxcb itself
    libxcb1-dev pkg-config
    fonts-dejavu-core
    # control pictures (␊, ␍, ␤...) that the log shows for control characters
    fonts-symbola
    # packaging: the icons rendered from their SVG, the package's dependencies, the checkers of
    # the desktop entry, the metainfo and the man pages
    librsvg2-bin dpkg-dev desktop-file-utils appstream groff-base
    # Debian's checker of the package, which the packaging test runs on the .deb
    lintian
    # sanitizers and fuzzing
    clang libclang-rt-14-dev
    # end-to-end tests: a virtual X server, typing, the clipboard, screenshots, network namespaces
    xvfb xauth xdotool xclip x11-utils imagemagick iproute2 util-linux
    # a window manager for the tests of the attention mark, and a private session bus
    # (dbus-run-session) for the tests of the desktop notification
    openbox dbus-daemon
    # the accessibility bus and its registry, and the AT-SPI client of the screen reader's test
    # (run by /usr/bin/python3)
    at-spi2-core python3-pyatspi
    # the sources of the locales whose time formats the tests compile for themselves
    locales
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
