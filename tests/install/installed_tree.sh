# Checks of an installed tree, sourced by the install and package tests:
#   check_installed_tree ROOT    ROOT holds bin/, share/ (a prefix, or a package's usr/)
# prints a FAIL line for each fault and returns non-zero when there was one. Needs
# desktop-file-validate and appstreamcli.

app_id=org.parvex.Parvex
installed_programs=(
    bin/parvex
    bin/parvex-cli
)
icon_sides=(16 24 32 48 64 128 256)
installed_data=(
    share/applications/$app_id.desktop
    share/bash-completion/completions/parvex-cli
    share/icons/hicolor/scalable/apps/$app_id.svg
    share/man/man1/parvex-cli.1
    share/metainfo/$app_id.metainfo.xml
)
for side in "${icon_sides[@]}"; do
    installed_data+=("share/icons/hicolor/${side}x$side/apps/$app_id.png")
done

# "WIDTHxHEIGHT" from a PNG's header (signature, then the IHDR chunk); empty when not a PNG.
png_size() {
    local bytes
    read -r -a bytes < <(od -An -v -tu1 -w24 -N24 "$1")
    local signature="${bytes[*]:0:8} ${bytes[*]:12:4}"
    [[ $signature == "137 80 78 71 13 10 26 10 73 72 68 82" ]] || return 0
    local -i width=0 height=0 i
    for ((i = 16; i < 20; i++)); do
        width=$((width * 256 + bytes[i]))
        height=$((height * 256 + bytes[i + 4]))
    done
    echo "${width}x$height"
}

# The value of KEY in the [Desktop Entry] group of a desktop file.
desktop_value() {
    sed -n "/^\[Desktop Entry\]/,/^\[/s/^$2=//p" "$1" | head -n 1
}

check_installed_tree() {
    local root=$1 fails=0 file
    local installed expected
    installed=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
    expected=$(printf '%s\n' "${installed_programs[@]}" "${installed_data[@]}" | LC_ALL=C sort)
    if [[ $installed != "$expected" ]]; then
        echo "FAIL: installed files differ from the expected ones (< expected, > installed):" >&2
        diff <(echo "$expected") <(echo "$installed") >&2 || true
        return 1
    fi

    for file in "${installed_programs[@]}"; do
        if [[ ! -f $root/$file || ! -x $root/$file ]]; then
            echo "FAIL: $file is not an executable file" >&2
            fails=$((fails + 1))
        fi
    done
    for file in "${installed_data[@]}"; do
        if [[ ! -f $root/$file || -x $root/$file ]]; then
            echo "FAIL: $file is not a plain, non-executable file" >&2
            fails=$((fails + 1))
        fi
    done

    local version
    if ! version=$("$root/bin/parvex-cli" --version 2>&1) || [[ $version != parvex-cli\ * ]]; then
        echo "FAIL: the installed parvex-cli --version printed '$version'" >&2
        fails=$((fails + 1))
    fi

    local side size
    for side in "${icon_sides[@]}"; do
        file=share/icons/hicolor/${side}x$side/apps/$app_id.png
        size=$(png_size "$root/$file")
        if [[ $size != "${side}x$side" ]]; then
            echo "FAIL: $file is '${size:-not a PNG}', not a ${side}x$side PNG" >&2
            fails=$((fails + 1))
        fi
    done

    local desktop=$root/share/applications/$app_id.desktop
    local metainfo=$root/share/metainfo/$app_id.metainfo.xml
    local log
    if ! log=$(desktop-file-validate "$desktop" 2>&1) || [[ -n $log ]]; then
        echo "FAIL: desktop-file-validate: $log" >&2
        fails=$((fails + 1))
    fi
    if ! log=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1); then
        echo "FAIL: appstreamcli validate: $log" >&2
        fails=$((fails + 1))
    fi
    # The entry starts an installed program and names the installed icon; the metadata
    # launches the entry.
    local exec icon
    exec=$(desktop_value "$desktop" Exec)
    if [[ ! -x $root/bin/${exec%% *} ]]; then
        echo "FAIL: the desktop entry runs '$exec', which is not installed" >&2
        fails=$((fails + 1))
    fi
    icon=$(desktop_value "$desktop" Icon)
    if [[ $icon != "$app_id" ]]; then
        echo "FAIL: the desktop entry's icon is '$icon', the installed one $app_id" >&2
        fails=$((fails + 1))
    fi
    if ! grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"; then
        echo "FAIL: the metadata does not launch $app_id.desktop" >&2
        fails=$((fails + 1))
    fi
    ((fails == 0))
}
