#!/usr/bin/env bash
# Formats the C and C++ files of src/, tests/, bench/ and data/ with clang-format and the tree's .clang-format
# (Debian 12: clang-format 14, installed by scripts/deps.sh test).
#   scripts/format.sh           rewrites every file that differs, in place
#   scripts/format.sh --check   changes nothing: lists the files that differ, prints "check format ok|FAILED"
#                               and fails when any does
# CLANG_FORMAT names another clang-format program.
set -uo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/sourcefiles.sh
source scripts/sourcefiles.sh

check=0
case "${1:-}" in
    --check) check=1 ;;
    "") ;;
    *)
        echo "usage: $0 [--check]" >&2
        exit 2
        ;;
esac

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
    echo "format.sh: $clang_format not found (scripts/deps.sh test installs it)" >&2
    ((check)) && echo "check format FAILED: no $clang_format"
    exit 1
fi

mapfile -t files < <(brevlo_source_files)
if ((${#files[@]} == 0)); then
    echo "format.sh: no C or C++ files found" >&2
    ((check)) && echo "check format FAILED: no files"
    exit 1
fi

# An option that this clang-format does not know makes it refuse the whole .clang-format: say so once.
if ! "$clang_format" --style=file --dump-config "${files[0]}" >/dev/null; then
    echo "format.sh: $("$clang_format" --version) cannot read .clang-format (above)" >&2
    ((check)) && echo "check format FAILED: .clang-format unreadable"
    exit 1
fi

if ((check == 0)); then
    printf '%s\0' "${files[@]}" | xargs -0 "$clang_format" --style=file -i
    exit
fi

differ=()
for file in "${files[@]}"; do
    if ! "$clang_format" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
        differ+=("$file")
    fi
done

if ((${#differ[@]} == 0)); then
    echo "check format ok"
else
    printf '%s\n' "${differ[@]}"
    echo "check format FAILED: ${#differ[@]} of ${#files[@]} files differ from .clang-format ($("$clang_format" --version | sed 's/.*version //')); scripts/format.sh rewrites them"
    exit 1
fi
