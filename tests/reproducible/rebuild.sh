#!/usr/bin/env bash
# Builds the named artefacts (deb, windows; default both) twice and fails unless the two copies
# are byte for byte the same: once in this tree (build-pkg/, build-windows/), once in a clone of
# its commit, with this tree's uncommitted changes, in another folder whose path holds a space,
# under another umask, locale and time zone. diffoscope explains a difference. Each copy's bill
# of materials is checked too (tests/sbom/check_artefact.py). Prints the time of each build.
# See docs/reproducible.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(deb windows)
for kind in "${kinds[@]}"; do
    case "$kind" in
    deb | windows) ;;
    *)
        echo "rebuild.sh: unknown artefact '$kind' (deb or windows)" >&2
        exit 2
        ;;
    esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestavo-rebuild.XXXXXX") || {
    echo "rebuild.sh: cannot make a temporary folder" >&2
    exit 1
}
[ -n "$work" ] && [ -d "$work" ] || exit 1
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

clone="$work/second clone"
# The tree's own changes, so that both copies build the same source.
git -C "$root" diff --binary HEAD >"$work/changes.diff"
(
    # Checked out as the second build runs: every file readable by its owner only.
    umask 077
    git clone -q --shared --no-checkout "$root" "$clone"
    git -C "$clone" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
    if [ -s "$work/changes.diff" ]; then
        git -C "$clone" apply "$work/changes.diff"
    fi
)
epoch=$("$root/scripts/source-date-epoch.sh")

# One build: TREE KIND, in the environment the caller set; prints the artefact's path.
build() {
    local tree="$1" kind="$2"
    if [ "$kind" = deb ]; then
        env -u KESTAVO_PACKAGE_BUILD "$tree/scripts/package.sh" | tail -n 1
    else
        env -u KESTAVO_WINDOWS_BUILD "$tree/scripts/package.sh" windows | tail -n 1
    fi
}

status=0
for kind in "${kinds[@]}"; do
    started=$SECONDS
    first=$(
        umask 022
        export LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH="$epoch"
        build "$root" "$kind" 2>"$work/$kind-1.log"
    ) || {
        tail -n 30 "$work/$kind-1.log" >&2
        echo "rebuild.sh: the $kind build in $root failed" >&2
        exit 1
    }
    first_time=$((SECONDS - started))
    started=$SECONDS
    # The second copy finds SOURCE_DATE_EPOCH by itself, from the clone's commit.
    second=$(
        umask 077
        unset SOURCE_DATE_EPOCH
        export LC_ALL=C TZ=Asia/Kathmandu
        build "$clone" "$kind" 2>"$work/$kind-2.log"
    ) || {
        tail -n 30 "$work/$kind-2.log" >&2
        echo "rebuild.sh: the $kind build in the second clone failed" >&2
        exit 1
    }
    second_time=$((SECONDS - started))
    echo "$kind: built in $first_time s here, $second_time s in the second clone"
    for artefact in "$first" "$second"; do
        python3 "$root/tests/sbom/check_artefact.py" "$artefact" || status=1
    done
    if cmp -s "$first" "$second"; then
        echo "$kind: $(basename "$first") is the same in both ($(sha256sum <"$first" | cut -d' ' -f1))"
    else
        echo "$kind: $(basename "$first") differs between $first and $second" >&2
        timeout 600 diffoscope --text - --max-text-report-size 200000 "$first" "$second" || true
        status=1
    fi
done
exit $status
