#!/usr/bin/env bash
# Runs COMMAND so that JUCE's LV2 host in it finds only the LV2 bundles it is given, none that is
# installed on the machine.
#
# JUCE 7.0.5's LV2 host reads ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2 (or /usr/lib64/lv2 and
# /usr/local/lib64/lv2 where one of those exists) when it starts, before any folder it is asked
# to search; it ignores LV2_PATH, and of two bundles with one URI it keeps the first. A Hestrel
# installed there (by the Debian package, or scripts/build.sh in ~/.lv2) would be what a test of
# the build's Hestrel.lv2 loads. So COMMAND runs with an empty home of its own and, in a mount
# namespace of its own, with an empty read-only tmpfs over each of those system folders that
# exists. Nothing changes for any other process.
#
# On a system that gives this user no mount namespace (see private-mounts.sh), COMMAND runs with
# the empty home alone when no Hestrel is installed in those folders; when one is, this stops
# with one line: the build's bundle cannot be tested there.
#
# usage: hide-installed-lv2.sh COMMAND [ARG]...
set -euo pipefail

[[ $# -ge 1 ]] || { echo "usage: hide-installed-lv2.sh COMMAND [ARG]..." >&2; exit 2; }

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=private-mounts.sh
source "$here/private-mounts.sh"

home="$(mktemp -d "${TMPDIR:-/tmp}/hestrel-lv2-home.XXXXXX")"
trap 'rm -rf "$home"' EXIT
export HOME="$home"

export HESTREL_SYSTEM_LV2_FOLDERS="/usr/lib/lv2 /usr/local/lib/lv2 /usr/lib64/lv2 /usr/local/lib64/lv2"

cover_system_lv2_folders()
{
    local folder
    for folder in $HESTREL_SYSTEM_LV2_FOLDERS; do
        if [[ -d "$folder" ]]; then
            mount -t tmpfs -o ro,mode=0755 hestrel-no-lv2 "$folder"
        fi
    done
}

if private_mounts_available; then
    status=0
    in_private_mounts cover_system_lv2_folders "$@" || status=$?
    exit $status
fi

uri="$(sed -n 's/.*hestrelLv2Uri = "\([^"]*\)".*/\1/p' "$here/../../source/identity/HestrelIdentity.h")"
for folder in $HESTREL_SYSTEM_LV2_FOLDERS; do
    for manifest in "$folder"/*/manifest.ttl; do
        if [[ -f "$manifest" ]] && grep -qF "<$uri>" "$manifest"; then
            echo "hide-installed-lv2: $(dirname "$manifest") would stand in for the bundle under test, and this system gives no private mount namespace (unshare) to set it aside" >&2
            exit 1
        fi
    done
done

status=0
"$@" || status=$?
exit $status
