# shellcheck shell=bash
# Sourced by the tree's checks and scripts/format.sh: brevlo_source_files prints the project's own C and C++
# files under src/, tests/, bench/ and data/, one a line, relative to the top of the tree. Files the build
# makes (in the build folders, ignored by git) and the fuzz targets' inputs are not among them.
brevlo_source_files() {
    local dirs=(src tests bench data)
    {
        if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
            # Tracked files and new ones not yet added, without what .gitignore leaves out.
            git ls-files --cached --others --exclude-standard -- "${dirs[@]}"
        else
            find "${dirs[@]}" -type f
        fi
    } | grep -E '\.(c|cc|cpp|cxx|h|hh|hpp)$' | grep -vE '^tests/fuzz/(corpus|regressions)/' | sort -u |
        while read -r file; do
            # A file deleted but not yet committed is still listed by git.
            if [[ -f $file ]]; then echo "$file"; fi
        done
}
