#!/usr/bin/env bash
# Checks the source tree's shape that the compiler does not: no #include climbs out of its folder with "../"
# (a header is reached through the include paths, "folder/name.h", so the layers' include paths decide what
# a file may see). Looks at the C and C++ files of src/, tests/, bench/ and data/, names each such include by
# file and line, and prints "check includes ok|FAILED"; fails when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/sourcefiles.sh
source scripts/sourcefiles.sh

mapfile -t files < <(brevlo_source_files)
bad=0
if ((${#files[@]})); then
    # grep prints file:line:text; -H also for a single file.
    if grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*\.\./' -- "${files[@]}"; then
        bad=$(grep -cHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*\.\./' -- "${files[@]}" |
            awk -F: '{ n += $NF } END { print n }')
    fi
fi

if ((bad == 0)); then
    echo "check includes ok"
else
    echo "check includes FAILED: $bad #include lines with \"../\" (above); reach the header through an include path instead"
    exit 1
fi
