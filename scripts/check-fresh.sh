#!/usr/bin/env bash
# Tries the README's commands as a new player would: on a bare Debian system of the release
# named (debootstrap minbase, plus sudo, git and ca-certificates), from the same Debian archive
# this machine's apt uses, in a fresh clone of the committed HEAD with ../shared beside it; once
# as root and once as a user with sudo, each on a system of its own. Prints each command's
# result, time and the packages it installed, writes the run into docs/fresh-install.md (between
# its fresh:RELEASE markers, scripts/fresh_figures.py), then unmounts and removes everything it
# made.
# Runs as root (debootstrap, mounts, chroot); takes about half an hour a command on 2 cores.
#
# usage: scripts/check-fresh.sh RELEASE [COMMAND...]
#   RELEASE   a Debian release's code name: bookworm (12), trixie (13)
#   COMMAND   a shell command run in the clone (default: 'scripts/play.sh demo' and
#             'scripts/test.sh'; without a display, 'scripts/play.sh demo' is how play.sh runs)
# KESTAVO_FRESH_AS=root or =user runs as that one only (default: both, root first).
# KESTAVO_FRESH_DIR is where the systems are made (default /var/tmp).
set -uo pipefail
export LC_ALL=C

usage() {
    sed -n '11,17s/^# \{0,1\}//p' "$0"
}

# Given only by the script itself, once it has made its mount namespace (below).
in_namespace=false
if [ "${1:-}" = --in-namespace ]; then
    in_namespace=true
    shift
fi
if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
    usage
    [ $# -ge 1 ] && exit 0
    exit 2
fi
release="$1"
shift
commands=("$@")
if [ ${#commands[@]} -eq 0 ]; then
    commands=("scripts/play.sh demo" "scripts/test.sh")
fi
if ! [[ "$release" =~ ^[a-z]+$ ]]; then
    echo "check-fresh.sh: '$release' is not a Debian release's code name (bookworm, trixie)" >&2
    exit 2
fi
case "${KESTAVO_FRESH_AS:-both}" in
root) identities=(root) ;;
user) identities=(player) ;;
both) identities=(root player) ;;
*)
    echo "check-fresh.sh: KESTAVO_FRESH_AS is root, user or both, not '$KESTAVO_FRESH_AS'" >&2
    exit 2
    ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    echo "check-fresh.sh: it makes a system with debootstrap and mounts into it, so run it as root" >&2
    exit 1
fi
for tool in debootstrap unshare git python3 realpath; do
    if ! command -v "$tool" >/dev/null; then
        echo "check-fresh.sh: $tool is missing: apt-get install $tool" >&2
        exit 1
    fi
done
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ ! -d "$root/../shared" ]; then
    echo "check-fresh.sh: there is no ../shared beside $root to copy beside the clone" >&2
    exit 1
fi

# A mount namespace of its own: the mounts made here are seen by nothing else, and vanish with
# the last process in it even if this script is killed. Whether it is one is read from the
# kernel: a namespace shared with init or with the caller is not.
own_namespace() {
    local self
    self=$(readlink /proc/self/ns/mnt) || return 1
    [ "$self" != "$(readlink /proc/1/ns/mnt)" ] && [ "$self" != "$(readlink "/proc/$PPID/ns/mnt")" ]
}
if ! own_namespace; then
    if $in_namespace; then
        echo "check-fresh.sh: unshare did not give it a mount namespace of its own" >&2
        exit 1
    fi
    exec unshare --mount --propagation private -- "$0" --in-namespace "$release" "$@"
fi
# A namespace of its own can still share mount events with the caller's (one made by
# unshare --propagation unchanged, or by another tool): then the chroots' mounts would show
# there, and stay there if this script is killed. Private from the first mount on.
if ! mount --make-rprivate /; then
    echo "check-fresh.sh: cannot make the mounts of its namespace private" >&2
    exit 1
fi

# The Debian archive this machine's apt uses for its own release and for security updates,
# read as apt reads its sources (scripts/apt_sources.py, shared with windows-deps).
host_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mapfile -t sources < <(python3 "$root/scripts/apt_sources.py" uri-suite --codename "$host_codename")
mirror="" security=""
for source in "${sources[@]}"; do
    uri="${source%% *}" suite="${source#* }"
    if [ -z "$mirror" ] && [ -n "$host_codename" ] && [ "$suite" = "$host_codename" ]; then
        mirror="$uri"
    elif [ -z "$security" ] && [ "$suite" = "$host_codename-security" ]; then
        security="$uri"
    fi
done
if [ -z "$mirror" ]; then
    echo "check-fresh.sh: found no Debian archive for '$host_codename' in this machine's apt" \
        "sources (/etc/apt/sources.list.d/*.sources, /etc/apt/sources.list)" >&2
    exit 1
fi

# Real paths: the mount checks below compare them with /proc/self/mountinfo, which a trailing
# slash or a symbolic link would defeat.
base_dir=$(realpath -e "${KESTAVO_FRESH_DIR:-/var/tmp}") || exit 1
work=$(mktemp -d "$base_dir/kestavo-fresh-$release.XXXXXX") || exit 1
work=$(realpath -e "$work") || exit 1
mounts=()

# Everything made lives in $work: processes still running in its systems are stopped (by id),
# its mounts undone in reverse order, and only then is the folder removed, never across a mount.
cleanup() {
    local status=$? pid i
    trap - EXIT INT TERM HUP
    for pid in /proc/[0-9]*; do
        if [[ "$(readlink "$pid/root" 2>/dev/null)" == "$work"/* ]]; then
            kill -KILL "${pid#/proc/}" 2>/dev/null
        fi
    done
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount --lazy "${mounts[i]}"
    done
    if grep -qF " $work/" /proc/self/mountinfo; then
        echo "check-fresh.sh: something is still mounted under $work; left it in place" >&2
    else
        rm -rf --one-file-system "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mount_in() { # TYPE-OR-BIND SOURCE TARGET [OPTIONS]
    local kind="$1" source="$2" target="$3" options="${4:-}"
    if [ "$kind" = bind ]; then
        mount --bind "$source" "$target" || return 1
    else
        mount -t "$kind" ${options:+-o "$options"} "$source" "$target" || return 1
    fi
    mounts+=("$target")
    mount --make-private "$target"
}

step() { echo "=== check-fresh: $*"; }
fail() {
    echo "check-fresh.sh: $*" >&2
    exit 1
}

dirty=$(git -C "$root" status --porcelain --untracked-files=no)
[ -z "$dirty" ] || echo "check-fresh.sh: uncommitted changes are not part of the check" >&2
commit=$(git -C "$root" rev-parse --short HEAD)
started_at=$(date -u '+%Y-%m-%d %H:%M UTC')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
git -C "$root" bundle create "$work/project.bundle" HEAD 2>/dev/null || fail "git bundle failed"

base="$work/base"
step "debootstrap $release (minbase, plus sudo, git, ca-certificates) from $mirror"
began=$SECONDS
debootstrap --force-check-gpg --variant=minbase --include=sudo,git,ca-certificates "$release" \
    "$base" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || {
    tail -n 20 "$work/debootstrap.log"
    fail "debootstrap of $release failed"
}
{
    echo "deb $mirror $release main"
    echo "deb $mirror $release-updates main"
    [ -z "$security" ] || echo "deb $security $release-security main"
} >"$base/etc/apt/sources.list"
cp /etc/resolv.conf "$base/etc/resolv.conf"
# What Debian's installer writes: debootstrap leaves localhost to it.
{
    echo "127.0.0.1 localhost"
    echo "127.0.1.1 $(hostname)"
    echo "::1 localhost ip6-localhost ip6-loopback"
} >>"$base/etc/hosts"
base_count=$(chroot "$base" dpkg-query -W -f='${Package}\n' | wc -l)
step "base system: $base_count packages, made in $((SECONDS - began)) s"

installed() { # TREE: the installed packages' names, sorted
    chroot "$1" dpkg-query -W -f='${db:Status-Status} ${Package}\n' |
        awk '$1 == "installed" { print $2 }' | sort
}

prepare() { # TREE USER HOME: mounts, the user and the clone with ../shared beside it
    local tree="$1" user="$2" home="$3"
    mount_in proc proc "$tree/proc" &&
        mount_in sysfs sysfs "$tree/sys" &&
        mount_in bind /dev "$tree/dev" &&
        mount_in bind /dev/pts "$tree/dev/pts" &&
        mount_in tmpfs tmpfs "$tree/dev/shm" mode=1777 || return 1
    if [ "$user" != root ]; then
        chroot "$tree" useradd --create-home --shell /bin/bash --groups sudo "$user" || return 1
        # A player types a password at sudo's prompt; nobody is there to type one here.
        echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$tree/etc/sudoers.d/$user"
        chmod 0440 "$tree/etc/sudoers.d/$user"
    fi
    cp "$work/project.bundle" "$tree/tmp/project.bundle"
    cp -r "$root/../shared" "$tree$home/shared"
    chroot "$tree" chown -R "$user:" "$home/shared" /tmp/project.bundle &&
        as "$tree" "$user" "$home" "git -c init.defaultBranch=main -c advice.detachedHead=false clone -q /tmp/project.bundle kestavo" || return 1
}

as() { # TREE USER HOME COMMAND: a login-like environment, no display, in HOME
    local tree="$1" user="$2" home="$3" command="$4" path=/usr/local/bin:/usr/bin:/bin:/usr/games
    [ "$user" = root ] && path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/sbin:/usr/bin:/bin:/usr/games
    # Numeric ids, as the system inside knows them.
    local uid gid groups
    uid=$(chroot "$tree" id -u "$user") && gid=$(chroot "$tree" id -g "$user") &&
        groups=$(chroot "$tree" id -G "$user" | tr ' ' ,) || return 1
    chroot --userspec="$uid:$gid" --groups="$groups" "$tree" /usr/bin/env -i HOME="$home" USER="$user" \
        LOGNAME="$user" SHELL=/bin/bash PATH="$path" LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        /bin/bash -c "cd \"\$HOME\" && $command"
}

results=()
# The run's facts for docs/fresh-install.md, one tab-separated line each (scripts/fresh_figures.py).
record=()
names_of() { # the names, wrapped
    if [ $# -eq 0 ]; then
        echo "    (none)"
    else
        echo "$*" | fold -s -w 96 | sed 's/^/    /'
    fi
}

for user in "${identities[@]}"; do
    tree="$work/$user"
    home="/home/$user"
    [ "$user" = root ] && home=/root
    who="root"
    [ "$user" = root ] || who="$user (a user with sudo)"
    step "a fresh copy of the base for $who"
    cp -a "$base" "$tree" || fail "copying the base failed"
    prepare "$tree" "$user" "$home" || fail "preparing the system for $who failed"
    if [ "$user" = "${identities[0]}" ]; then
        # What each install profile would add to this base, dependencies included.
        chroot "$tree" apt-get update -qq >/dev/null 2>&1
        step "on this base, each profile of scripts/install-deps.sh would install:"
        for profile in play demo package test; do
            mapfile -t named < <(as "$tree" "$user" "$home" \
                "bash kestavo/scripts/install-deps.sh --list $profile")
            missing=$(comm -23 <(printf '%s\n' "${named[@]}" | sort) <(installed "$tree") | wc -l)
            # "Inst NAME (" is a new package, "Inst NAME [OLD] (" an update of the base's.
            simulated=$(chroot "$tree" apt-get -s install --no-install-recommends "${named[@]}" \
                2>/dev/null)
            all=$(grep -cE '^Inst [^ ]+ \(' <<<"$simulated")
            updated=$(grep -cE '^Inst [^ ]+ \[' <<<"$simulated")
            printf '    %-8s %3d named (%d of them missing), %d new in all, %d of the base updated\n' \
                "$profile" "${#named[@]}" "$missing" "$all" "$updated"
            record+=("$(printf 'profile\t%s\t%d\t%d\t%d\t%d' "$profile" "${#named[@]}" "$missing" \
                "$all" "$updated")")
        done
    fi
    for command in "${commands[@]}"; do
        step "$who: $command"
        before=$(installed "$tree")
        began=$SECONDS
        # In the background and waited for, so that an interrupt or TERM ends the check at
        # once (the clean-up stops what runs inside).
        as "$tree" "$user" "$home" "cd kestavo && $command" </dev/null &
        wait $!
        status=$?
        took=$((SECONDS - began))
        mapfile -t added < <(comm -13 <(echo "$before") <(installed "$tree"))
        [ -n "${added[0]:-}" ] || added=()
        result="exit $status"
        [ "$status" -eq 0 ] && result="passed (exit 0)"
        step "$who: $command: $result in $took s; ${#added[@]} packages installed:"
        names_of "${added[@]}"
        results+=("$(printf '%-6s  %-16s %6d s %4d packages  %s' "$user" "$result" "$took" \
            "${#added[@]}" "$command")")
        record+=("$(printf 'command\t%s\t%d\t%d\t%d\t%s' "$user" "$status" "$took" "${#added[@]}" \
            "$command")")
    done
done

failed=0
echo "=== check-fresh: $release, commit $commit, base of $base_count packages (debootstrap" \
    "minbase + sudo, git, ca-certificates), archive $mirror"
echo "  (player is a user with sudo; each ran on a system of their own)"
printf '  %s\n' "${results[@]}"
for line in "${results[@]}"; do
    [[ "$line" == *"passed (exit 0)"* ]] || failed=$((failed + 1))
done
echo "check-fresh: $((${#results[@]} - failed)) passed, $failed failed"
written=0
printf '%s\n' "$(printf 'run\t%s\t%s\t%s\t%d\t%s\t%s\t%s' "$release" "$commit" "$started_at" \
    "$base_count" "$mirror" "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)")" "${record[@]}" |
    python3 "$root/scripts/fresh_figures.py" "$root/docs/fresh-install.md" || written=1
[ "$written" -eq 0 ] && echo "check-fresh: written into docs/fresh-install.md"
[ "$failed" -eq 0 ] && [ "$written" -eq 0 ]
