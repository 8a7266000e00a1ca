# Sourced by the test scripts that need their own view of a few system folders.
#
# in_private_mounts SETUP COMMAND [ARG]...
#   Runs the shell function SETUP as root in a mount namespace of its own, then COMMAND in that
#   namespace as the calling user, and returns COMMAND's status. Only the processes inside see
#   what SETUP mounts: the machine's folders stay as they are for every other process. A caller
#   that is not root gets a user namespace too (unshare --map-root-user), in which it may
#   mount, and runs COMMAND under its own user and group IDs again in a nested one. SETUP runs
#   in a new shell: it sees exported variables only.
#
# private_mounts_available
#   Whether this system gives the caller such a namespace: root can always have one; other
#   users need unprivileged user namespaces, which Debian allows by default but a system (or a
#   container's seccomp profile) may forbid.

private_mounts_available()
{
    if [[ "$(id -u)" -eq 0 ]]; then
        unshare --mount true 2> /dev/null
    else
        unshare --map-root-user --mount true 2> /dev/null
    fi
}

in_private_mounts()
{
    local setup="$1"
    shift
    local uid gid
    uid="$(id -u)" gid="$(id -g)"

    if [[ $uid -eq 0 ]]; then
        unshare --mount -- bash -c "$(declare -f "$setup"); set -e; $setup; exec \"\$@\"" "$setup" "$@"
    else
        unshare --map-root-user --mount -- \
            bash -c "$(declare -f "$setup"); set -e; $setup; exec unshare --map-user=$uid --map-group=$gid -- \"\$@\"" "$setup" "$@"
    fi
}
