#!/usr/bin/env bash
# Runs irctest's client tests (cap.py and sasl.py) against Brevlo, with the controller beside this script.
#   tests/irctest/run.sh IRCTEST_DIR [PYTEST_ARGS...]
# IRCTEST_DIR is a checkout of irctest; PYTEST_ARGS go to pytest as they are (-k NAME, -s to see the lines).
# BREVLO_BIN names the brevlo binary (build/src/brevlo by default); PYTHON names the Python that has pytest
# (/usr/bin/python3 by default, Debian's python3-pytest; python3-ecdsa is optional).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)

if (($# < 1)); then
    echo "usage: $0 IRCTEST_DIR [PYTEST_ARGS...]" >&2
    exit 2
fi
irctest_dir=$(cd "$1" && pwd) || exit 2
shift
if [[ ! -f $irctest_dir/conftest.py || ! -d $irctest_dir/irctest/client_tests ]]; then
    echo "run.sh: $irctest_dir is not a checkout of irctest" >&2
    exit 2
fi

export BREVLO_BIN=${BREVLO_BIN:-$top/build/src/brevlo}
if [[ ! -x $BREVLO_BIN ]]; then
    echo "run.sh: no brevlo at $BREVLO_BIN (build it first, or set BREVLO_BIN)" >&2
    exit 2
fi

python=${PYTHON:-/usr/bin/python3}
if ! "$python" -c 'import pytest' 2>/dev/null; then
    echo "run.sh: $python has no pytest (apt-get install python3-pytest, or set PYTHON)" >&2
    exit 2
fi

cd "$irctest_dir" || exit 2
export PYTHONDONTWRITEBYTECODE=1 # leaves no __pycache__ here or in the checkout
PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}" exec "$python" -m pytest -p no:cacheprovider -v -rs \
    --controller brevlo_controller irctest/client_tests/cap.py irctest/client_tests/sasl.py "$@"
