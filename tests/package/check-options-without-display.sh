#!/usr/bin/env bash
# Every option that only prints, and every unknown option, works on a machine
# without a display: the programs are run with no DISPLAY and no platform.
#   check-options-without-display.sh VORLANE VORLANE-HISTORY VORLANE-LOGGER VORLANE-SIM VORLANE-WEB
set -uo pipefail
failed=0
check() { # program expected-status expected-output-pattern arguments...
    local program=$1 status=$2 pattern=$3
    shift 3
    local output got
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" 2>&1)
    got=$?
    if [ "$got" -ne "$status" ] || ! grep -qE -- "$pattern" <<<"$output" ||
        { [ "$status" -eq 2 ] && [ "$(wc -l <<<"$output")" -ne 1 ]; }; then
        echo "FAIL: $(basename "$program") $* exited $got (wanted $status), printed:"
        sed 's/^/    /' <<<"$output"
        failed=1
    fi
}
for program in "$@"; do
    name=$(basename "$program")
    check "$program" 0 "^$name [0-9]" --version
    check "$program" 0 "^$name [0-9]" -v
    check "$program" 0 "^Usage: " --help
    check "$program" 0 "^Usage: " -h
    check "$program" 2 "^$name: Unknown option '(--)?bogus'" --bogus
done
# Every program describes -h and -v in the same words.
for program in "$@"; do
    check "$program" 0 "^  -h, --help +Show this help and exit\.$" --help
    check "$program" 0 "^  -v, --version +Show the version and exit\.$" --help
done
check "$2" 2 "^vorlane-history: --show takes day" --show fortnight
check "$2" 2 "^vorlane-history: --from and --to choose" --from 2026-01-01
[ "$failed" -eq 0 ] && echo "options without a display: all printed as they should"
exit "$failed"
