#!/usr/bin/env bash
# The Debian package `make package` builds: cpack of the build into a folder of its own, then
# the package's control fields (dependencies found by dpkg-shlibdeps, no maintainer scripts)
# and its files, unpacked into a scratch root, where they pass installed_tree.sh's checks under
# usr/ and the packaged parvex-cli runs:
#   package_test.sh CPACK BUILD_DIR
set -euo pipefail
export LC_ALL=C

cpack=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=installed_tree.sh
source "$(dirname "$0")/installed_tree.sh"

if ! log=$("$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" 2>&1); then
    echo "$log" >&2
    exit 1
fi
debs=("$work"/out/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
    echo "FAIL: cpack made '${debs[*]}', not one .deb" >&2
    exit 1
fi
deb=${debs[0]}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
field() { dpkg-deb -f "$deb" "$1"; }

[[ $(field Package) == parvex ]] || fail "Package is '$(field Package)'"
arch=$(dpkg --print-architecture)
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)', not $arch"
version=$(field Version)
[[ $(basename "$deb") == "parvex_${version}_$arch.deb" ]] || fail "the package is $(basename "$deb")"
depends=$(field Depends)
for library in libqt6core6 libqt6widgets6 libcurl4; do
    named="(^|[ ,])$library( |,|\$)"
    [[ $depends =~ $named ]] || fail "Depends '$depends' lacks $library"
done
[[ -n $(field Maintainer) && -n $(field Description) ]] || fail "no Maintainer or Description"

dpkg-deb -e "$deb" "$work/control"
scripts=$(cd "$work/control" && ls | grep -vx -e control -e md5sums || true)
[[ -z $scripts ]] || fail "the package runs maintainer scripts: $scripts"

dpkg-deb -x "$deb" "$work/root"
outside=$(cd "$work/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[[ -z $outside ]] || fail "files outside /usr: $outside"
check_installed_tree "$work/root/usr" || failures=$((failures + 1))
packaged=$("$work/root/usr/bin/parvex-cli" --version 2>&1 || true)
[[ $packaged == "parvex-cli $version" ]] || fail "packaged parvex-cli --version printed '$packaged'"

if ((failures > 0)); then
    exit 1
fi
echo "$(basename "$deb"): Depends: $depends"
