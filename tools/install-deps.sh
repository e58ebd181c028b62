#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test. With --assets it
# installs instead what the scripts that regenerate the committed fonts and flags need.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build clang libclang-rt-14-dev clang-format
    # Qt 6.4 and every QML module the interface imports, with the ones they load at run time
    # (the file chooser is Qt's widget dialog, so no Qt Quick Dialogs)
    qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev qt6-image-formats-plugins
    libqt6sql6-sqlite qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models
    qml6-module-qtqml-workerscript qml6-module-qtquick-controls qml6-module-qtquick-templates
    qml6-module-qtquick-layouts qml6-module-qtquick-shapes qml6-module-qtquick-window
    qml6-module-qt-labs-settings qml6-module-qttest libgl-dev
    # Qt's own texts (the file chooser's labels and buttons) in the interface's languages
    qt6-translations-l10n
    # the SVG image and icon plug-ins that read the logo and the icons at run time
    libqt6svg6
    # libraries
    libqrcodegencpp-dev qtkeychain-qt6-dev zlib1g-dev
    # the catalogue test that tells Simplified from Traditional characters
    libicu-dev
    # a display for tests that need a real window, and the software OpenGL that Qt Quick draws
    # with there (pixel tests, end-to-end tests, screenshots)
    xvfb libgl1-mesa-dri
    # the keyring test's private session bus
    dbus-daemon
    # the start-up benchmark reads the program's window and clicks in it
    libxcb1-dev xdotool
    # the program's end when its display goes replaces Xlib's handler of a broken connection
    libx11-dev
    # run time: the program restarts itself with the rights TUN mode needs through pkexec (the
    # authentication agent that shows its prompt is the desktop's)
    pkexec
)

# tools/make-fonts.sh (Inter, the Simplified Chinese face and the subsetter) and
# tools/make-flags.sh (the SVG rasteriser, and npm for the flag-icons package unless an npm of
# another origin is already there).
asset_packages=(fonts-inter fonts-noto-cjk python3-fonttools librsvg2-bin)
command -v npm >/dev/null || asset_packages+=(npm)

case "${1:-}" in
    "") ;;
    --assets) packages=("${asset_packages[@]}") ;;
    *) echo "usage: install-deps.sh [--assets]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
    sudo="sudo"
fi
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
