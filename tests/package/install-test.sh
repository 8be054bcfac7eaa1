#!/usr/bin/env bash
# Builds the Debian source and binary packages, checks them all with lintian and the .deb with
# desktop-file-validate, appstreamcli and its bill of materials (tests/sbom/check_artefact.py),
# installs it with apt, checks that the installed map tool generates, inspects and previews
# and refuses inputs that reach for the network, plays the installed game under Xvfb as root
# and as two throwaway players (one with a landscape of their own, imported from two tiles),
# purges it and checks that nothing of it is
# left on disk and that the players' home folders are untouched. Needs root on Debian, and
# refuses to start while kestavo is installed. The players are removed on any exit.
# Any exit after the install starts, Ctrl-C and SIGTERM included, purges the package; apt and
# dpkg run with those signals ignored, so an interrupt never cuts an install or purge in half.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${KESTAVO_PACKAGE_BUILD:-$root/build-pkg}"
work=""
runner=""
players=()
aptPid=""
aptLog=/dev/null
aptOptions=(-y -qq --no-install-recommends -o DPkg::Lock::Timeout=300)

fail() {
    echo "package test: $*" >&2
    exit 1
}

packageState() {
    dpkg-query -W -f='${db:Status-Status}' kestavo 2>/dev/null || true
}

# Signals reach the whole process group; apt and dpkg must not die half way.
uninterruptible() {
    (
        trap '' INT TERM HUP QUIT
        exec "$@"
    )
}

# apt-get in the background, so that a signal runs the trap at once (bash would leave a Ctrl-C
# unanswered when a foreground apt survives it); the trap waits for apt before it purges.
aptGet() {
    echo "== apt-get $*" >>"$aptLog"
    DEBIAN_FRONTEND=noninteractive uninterruptible apt-get "${aptOptions[@]}" "$@" \
        >>"$aptLog" 2>&1 &
    aptPid=$!
    wait "$aptPid"
    local status=$?
    aptPid=""
    if [ $status -ne 0 ]; then
        tail -n 30 "$aptLog" >&2
    fi
    return $status
}

cleanup() {
    local status=$?
    trap '' INT TERM HUP QUIT
    if [ -n "$aptPid" ]; then
        echo "package test: waiting for apt-get to finish" >&2
        wait "$aptPid"
    fi
    if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then
        kill -TERM "$runner" 2>/dev/null
        wait "$runner" 2>/dev/null
    fi
    local state
    state="$(packageState)"
    if [ -n "$state" ] && [ "$state" != "not-installed" ]; then
        echo "package test: purging kestavo ($state)" >&2
        aptGet purge kestavo || uninterruptible dpkg --purge --force-remove-reinstreq kestavo
    fi
    local player
    for player in "${players[@]}"; do
        userdel --remove "$player" 2>/dev/null || echo "package test: cannot remove user $player" >&2
    done
    [ -n "$work" ] && rm -rf "$work"
    exit "$status"
}

[ "$(id -u)" -eq 0 ] || fail "needs root (it installs and purges the package)"
[ -f /etc/debian_version ] || fail "needs Debian"
state="$(packageState)"
if [ -n "$state" ] && [ "$state" != "not-installed" ]; then
    fail "kestavo is already on this machine ($state); purge it first: apt-get purge kestavo"
fi

log="$build/package-test.log"
aptLog="$build/package-apt.log"
mkdir -p "$build"
: >"$aptLog"
deb="$("$root/scripts/package.sh" 2>"$log" | tail -n 1)" || {
    tail -n 40 "$log" >&2
    fail "scripts/package.sh failed (whole log: $log)"
}
[ -f "$deb" ] || fail "scripts/package.sh printed no package path"
# The font the package's build names (debian/rules); the installed copy and the trigger must
# follow it.
changes="${deb%.deb}.changes"
[ -f "$changes" ] || fail "scripts/package.sh made no $(basename "$changes") beside the .deb"
fontFiles=("$build"/kestavo-*/obj-*/font-source.txt)
fontSource="$(cat "${fontFiles[0]}" 2>/dev/null)"
[ -f "$fontSource" ] || fail "the build names no font file ('$fontSource')"
echo "package: $deb ($(stat -c %s "$deb") bytes, built in ${SECONDS} s)"
cmake -S "$here" -B "$build/package-test" >/dev/null || fail "cannot configure the close helper"
cmake --build "$build/package-test" >/dev/null || fail "cannot build the close helper"
closeTool="$build/package-test/x-close-request"

trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
work="$(mktemp -d)" || fail "cannot make a temporary folder"

checkStatic() {
    # The source package and every binary package the .changes names; warnings fail too,
    # unless an override in the package justifies them.
    local status=0
    lintian --fail-on error,warning "$changes" >"$work/lintian" 2>&1 || status=1
    grep -v 'running with root privileges' "$work/lintian"
    [ $status -eq 0 ] || return 1
    dpkg-deb -x "$deb" "$work/contents" || return 1
    local entries=("$work"/contents/usr/share/applications/*.desktop)
    local metainfo=("$work"/contents/usr/share/metainfo/*.metainfo.xml)
    [ -f "${entries[0]}" ] && [ -f "${metainfo[0]}" ] || {
        echo "no desktop entry or metainfo in the package" >&2
        return 1
    }
    desktop-file-validate "${entries[@]}" || return 1
    appstreamcli validate --no-net "${metainfo[@]}" || return 1
    # The bill of materials: valid CycloneDX, and the programs listed as they are packaged.
    python3 "$root/tests/sbom/check_artefact.py" "$deb" || return 1
}

# The package that holds a library, by its soname as the dynamic linker finds it for the
# package's architecture.
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
libraryPackage() {
    local path
    path="$(ldconfig -p | awk -v name="$1" -v dir="/$multiarch/" \
        '$1 == name && index($NF, dir) { print $NF; exit }')"
    [ -n "$path" ] || return 0
    # Merged /usr: dpkg may know the file under /lib or under /usr/lib.
    {
        dpkg-query -S "$path" || dpkg-query -S "${path#/usr}" || dpkg-query -S "/usr$path"
    } 2>/dev/null | head -n 1 | cut -d: -f1
}

# Every library a packaged binary needs must come from a package that Depends names, so a new
# library (GDAL for the map tool, say) shows up by itself through dpkg-shlibdeps; so must the
# font that postinst copies.
checkDepends() {
    local depends binary library owner status=0
    depends=" $(dpkg-deb -f "$deb" Depends | tr ',|' '  ' | sed 's/([^)]*)//g') "
    owner="$(dpkg-query -S "$fontSource" 2>/dev/null | head -n 1 | cut -d: -f1)"
    if [ -z "$owner" ] || [[ "$depends" != *" $owner "* ]]; then
        echo "the font $fontSource (package '${owner:-?}') is not in Depends" >&2
        status=1
    fi
    for binary in usr/games/kestavo-map usr/lib/games/kestavo/kestavo; do
        for library in $(objdump -p "$work/contents/$binary" | awk '$1 == "NEEDED" {print $2}'); do
            owner="$(libraryPackage "$library")"
            if [ -z "$owner" ] || [[ "$depends" != *" $owner "* ]]; then
                echo "/$binary needs $library (package '${owner:-?}'), not in Depends" >&2
                status=1
            fi
        done
    done
    return $status
}

checkInstalled() {
    local path status=0
    for path in /usr/games/kestavo /usr/games/kestavo-map /usr/lib/games/kestavo/kestavo \
        /usr/share/man/man6/kestavo.6.gz /usr/share/man/man6/kestavo-map.6.gz \
        /usr/share/applications/io.github.kestavo.Kestavo.desktop \
        /usr/share/metainfo/io.github.kestavo.Kestavo.metainfo.xml \
        /usr/share/icons/hicolor/scalable/apps/kestavo.svg \
        /usr/share/icons/hicolor/48x48/apps/kestavo.png \
        /usr/share/doc/kestavo/copyright; do
        grep -qx "$path" "$work/files" || {
            echo "$path is not in the package" >&2
            status=1
        }
    done
    # The game's file system refuses symbolic links: both data files must be real files. The
    # font lies beside the game, which finds it there from any working folder.
    local data=/var/games/kestavo/data font=/usr/lib/games/kestavo/fon.ttf
    [ "$(ls -A "$data")" = "dat.raw" ] || {
        echo "$data holds: $(ls -A "$data" | tr '\n' ' ')" >&2
        status=1
    }
    [ -f "$font" ] && [ ! -L "$font" ] && cmp -s "$font" "$fontSource" || {
        echo "$font is not a copy of $fontSource" >&2
        status=1
    }
    # Every player must be able to read them, not only root.
    local modes
    modes="$(stat -c '%a %U %n' /var/games/kestavo "$data" "$data/dat.raw" "$font")"
    [ "$modes" = "755 root /var/games/kestavo
755 root $data
644 root $data/dat.raw
644 root $font" ] || {
        echo "the data's owners or modes are wrong:" >&2
        echo "$modes" >&2
        status=1
    }
    [ ! -L "$data/dat.raw" ] && /usr/games/kestavo-map inspect "$data/dat.raw" >"$work/inspect" &&
        grep -q '^bytes: *67141636$' "$work/inspect" || {
        echo "$data/dat.raw is not the full default landscape:" >&2
        cat "$work/inspect" >&2
        status=1
    }
    [ "$(man -w kestavo 2>/dev/null)" = /usr/share/man/man6/kestavo.6.gz ] || {
        echo "man kestavo does not find the page" >&2
        status=1
    }
    return $status
}

# When the font's package changes the font, the package's trigger refreshes the game's copy.
checkFontTrigger() {
    local copy=/usr/lib/games/kestavo/fon.ttf
    echo "stale" >"$copy"
    dpkg-trigger --no-await "${fontSource%/*}" &&
        uninterruptible dpkg --triggers-only kestavo >/dev/null || return 1
    cmp -s "$copy" "$fontSource" || {
        echo "the font trigger did not refresh $copy" >&2
        return 1
    }
}

# A removal that fails after prerm ran leaves the game installed, and dpkg then calls
# postinst abort-remove: the font copy that prerm took away must be back. prerm is made to fail
# after its own work for this one removal, and put back at once.
checkFailedRemoval() {
    local prerm=/var/lib/dpkg/info/kestavo.prerm copy=/usr/lib/games/kestavo/fon.ttf status=0
    cp -p "$prerm" "$work/prerm" || return 1
    sed -i 's/^exit 0$/exit 1/' "$prerm" || status=1
    if uninterruptible dpkg --remove kestavo >>"$aptLog" 2>&1; then
        echo "the removal did not fail as it was made to" >&2
        status=1
    fi
    cp -p "$work/prerm" "$prerm" || status=1
    [ "$(packageState)" = "installed" ] || {
        echo "kestavo is $(packageState) after a failed removal" >&2
        status=1
    }
    [ -f "$copy" ] && cmp -s "$copy" "$fontSource" || {
        echo "postinst abort-remove did not restore $copy" >&2
        status=1
    }
    return $status
}

# Nothing of the package may stay: neither its files nor what its scripts made.
checkPurged() {
    local path status=0
    [ "$(packageState)" = "not-installed" ] || [ -z "$(packageState)" ] || {
        echo "kestavo is still known to dpkg: $(packageState)" >&2
        status=1
    }
    while read -r path; do
        if [ -d "$path" ] && [ ! -L "$path" ]; then
            # A shared folder may stay while another package owns it or keeps files in it.
            if [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
                echo "empty folder left: $path" >&2
                status=1
            fi
        elif [ -e "$path" ] || [ -L "$path" ]; then
            echo "file left: $path" >&2
            status=1
        fi
    done <"$work/files"
    local left
    left="$(find /usr/games /usr/lib/games /usr/share/games /var/games /usr/share/applications \
        /usr/share/metainfo /usr/share/icons /usr/share/man /usr/share/doc /var/lib/dpkg/info \
        /usr/share/lintian/overrides -iname '*kestavo*' 2>/dev/null)"
    [ -z "$left" ] || {
        echo "left on disk: $left" >&2
        status=1
    }
    return $status
}

checkStatic || fail "static checks failed"
echo "lintian (source and binary packages), desktop-file-validate and appstreamcli:" \
    "clean (${SECONDS} s)"
checkDepends || fail "Depends misses a library"
echo "Depends covers every library the binaries need"

aptGet install "$deb" || fail "apt-get install failed"
[ "$(packageState)" = "installed" ] || fail "kestavo is $(packageState) after the install"
dpkg -L kestavo >"$work/files"
checkInstalled || fail "the installed package is incomplete"
checkFontTrigger || fail "the font trigger failed"
checkFailedRemoval || fail "a failed removal lost the font"
echo "installed: $(wc -l <"$work/files") paths; data made in /var/games/kestavo/data (${SECONDS} s)"
python3 "$here/installed_map_tool.py" || fail "the installed map tool took a network input"

# Two ordinary players with home folders, as a desktop has them.
for role in own other; do
    player="kestavo-$role-$$"
    # Listed first: the cleanup removes whatever a failing useradd may have left.
    players+=("$player")
    useradd --create-home --shell /bin/sh --user-group "$player" || fail "cannot add user $player"
done
PYTHONPATH="$here/.." python3 "$here/installed_game.py" "$closeTool" "${players[@]}" &
runner=$!
wait "$runner" || fail "the installed game did not play as expected"
runner=""
echo "played (${SECONDS} s)"

homes() {
    local player
    for player in "${players[@]}"; do
        find "$(getent passwd "$player" | cut -d: -f6)" -printf '%p %y %s %m %U %T@ %l\n'
    done | sort
}
homes >"$work/homes-before"
aptGet purge kestavo || fail "apt-get purge failed"
checkPurged || fail "the purge left something behind"
homes >"$work/homes-after"
cmp -s "$work/homes-before" "$work/homes-after" || {
    diff "$work/homes-before" "$work/homes-after" >&2
    fail "the purge changed the players' home folders"
}
grep -q "/kestavo/data/dat.raw f 67141636 " "$work/homes-after" ||
    fail "the own landscape is missing from the player's home folder"
echo "purged: nothing of kestavo is left (${SECONDS} s)"
