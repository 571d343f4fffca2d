#!/bin/sh
# The programs the program starts by name (the desktop's xdg tools) must come with it: each one's
# Debian package is on the list that run.sh installs, the first section of scripts/packages.txt,
# not only among the tests' peers. Missing, a fresh machine opens no page and mails no report.
# Usage: run-list-check.sh <source folder>
set -eu
source="$1"
command -v dpkg >/dev/null 2>&1 || { echo "no dpkg here: the list is Debian's"; exit 77; }
run_list="$(sed -n '1,/^# tests/p' "$source/scripts/packages.txt" | grep -v '^#')"
programs="$(grep -rhoE --include='*.cpp' '"xdg-[a-z]+"' "$source/platform" "$source/app" "$source/crash" \
    "$source/engine" "$source/frame" "$source/dialogs" "$source/mail" "$source/import" | tr -d '"' | sort -u)"
[ -n "$programs" ] || { echo "no program started by name was found in the sources"; exit 1; }
fail=0
for program in $programs; do
    path="$(command -v "$program" || true)"
    if [ -z "$path" ]; then
        echo "$program: not installed, though the program starts it"; fail=1; continue
    fi
    package="$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1)"
    [ -n "$package" ] || package="$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)"
    if [ -z "$package" ]; then
        echo "$program: no Debian package owns $path"; fail=1
    elif ! printf '%s\n' "$run_list" | grep -qx "$package"; then
        echo "$program: its package $package is not in the first section of scripts/packages.txt"; fail=1
    else
        echo "$program: $package"
    fi
done
exit $fail
