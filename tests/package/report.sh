# shellcheck shell=bash
# Sourced by the desktop checks: report NAME STATUS [WHY...] prints "check NAME ok" for a status of 0, else
# "check NAME FAILED: WHY" and counts the failure in $failures.
failures=0

report() {
    local name=$1 status=$2
    shift 2
    if ((status == 0)); then
        echo "check $name ok"
    else
        echo "check $name FAILED: $*"
        failures=$((failures + 1))
    fi
}
