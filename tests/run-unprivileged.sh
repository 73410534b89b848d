#!/bin/sh
# Runs a test program as an unprivileged user (uid 65534) when the suite runs
# as root, since file permissions do not bind root; otherwise runs it as it is.
# The build folder may be private to its owner (mode 0700, as a CI folder may
# be), so the program and the shared libraries beside it are copied into a
# fresh folder that the user can read, with a temporary folder of its own.
#   run-unprivileged.sh PROGRAM [ARGUMENTS...]
set -eu
program=$1
shift
if [ "$(id -u)" != 0 ]; then
  exec "$program" "$@"
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$program" "$(dirname "$program")"/*.so "$dir"/
mkdir "$dir/tmp"
chmod 755 "$dir"
chmod 1777 "$dir/tmp"
chmod -R a+rX "$dir"
status=0
LD_LIBRARY_PATH="$dir" TMPDIR="$dir/tmp" setpriv --reuid=65534 --regid=65534 --clear-groups \
  "$dir/$(basename "$program")" "$@" || status=$?
exit "$status"
