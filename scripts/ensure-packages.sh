# Sourced by the top-level scripts: installs the Debian packages given that are not installed yet.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(g++ make cmake pkg-config qt6-base-dev qt6-svg-dev libgl-dev libxcb1-dev librsvg2-bin fonts-dejavu-core
                libacl1-dev libattr1-dev libcli11-dev nlohmann-json3-dev libsimdjson-dev libxxhash-dev
                qt6-l10n-tools qt6-tools-dev)
# Qt's own Russian texts (standard buttons, the context menus of text fields), loaded when present.
RUNTIME_PACKAGES=(qt6-translations-l10n)
# The detection benchmark compares with two libraries and builds its text from Russian manual pages.
BENCH_PACKAGES=(pkg-config libenca-dev libuchardet-dev zlib1g-dev manpages-ru)
# The checks of the menu entry, the software-centre metadata and the man pages.
CHECK_PACKAGES=(desktop-file-utils appstream mandoc man-db)
# The Debian package: dependencies from the binaries (dpkg-shlibdeps, file) and lintian.
PACKAGING_PACKAGES=(dpkg-dev file lintian)
