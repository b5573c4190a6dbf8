#!/bin/sh
# Stands in for vorlane-history --report: a report that takes two seconds,
# so a second request finds the first still at work.
sleep 2
printf '%%PDF-1.4\n%% a stand-in\n'
