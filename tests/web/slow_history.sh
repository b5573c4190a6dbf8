#!/bin/sh
# Stands in for vorlane-history --report: a report that takes five seconds,
# so a second request finds the first still at work. It says it has begun
# by making the file $SLOW_HISTORY_BEGUN, where that is set.
[ -z "${SLOW_HISTORY_BEGUN:-}" ] || : >"$SLOW_HISTORY_BEGUN"
sleep 5
printf '%%PDF-1.4\n%% a stand-in\n'
