#!/usr/bin/env bash
# Fills web_temperature1 on a server with a real-looking stretch of
# five-minute readings ending now: a random walk in half degrees like the
# simulator's, drawn back towards 21 °C, written with a decimal comma, and
# one outage of five hours two days ago; with the thermostat's thresholds
# (web_temperature1_thresholds), TH 23 and TL 19, TH lowered to 22 three
# days ago.
#   seed-history.sh DAYS mariadb-client-options...
set -euo pipefail
days=${1:?days}
shift
now=$(date +%s)
awk -v now="$now" -v days="$days" -v seed="${SEED:-7}" 'BEGIN {
    srand(seed)
    count = days * 288
    outage_from = count - 2 * 288; outage_to = outage_from + 60
    halves = 42
    print "CREATE TABLE IF NOT EXISTS web_temperature1 (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY KEY,date DATE NOT NULL,time TIME NOT NULL,temperature varchar(20) collate latin1_general_ci NOT NULL) ENGINE = MYISAM DEFAULT CHARSET=latin1 COLLATE=latin1_general_ci;"
    for (i = 0; i < count; i++) {
        r = rand()
        pull = (halves - 42) / 40
        if (r < 0.33 + pull) halves--
        else if (r > 0.67 + pull) halves++
        if (i >= outage_from && i < outage_to) continue
        t = now - (count - i) * 300
        text = sprintf("%g", halves / 2); sub(/\./, ",", text)
        if (i % 500 == 0) printf "%sINSERT INTO web_temperature1(date,time,temperature) VALUES ", (i ? ";\n" : "")
        else printf ","
        printf "(\x27%s\x27,\x27%s\x27,\x27%s\x27)", strftime("%Y-%m-%d", t), strftime("%H:%M:%S", t), text
    }
    if (count > 0) print ";"
    if (count > 0) {
        print "CREATE TABLE IF NOT EXISTS web_temperature1_thresholds (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY KEY,date DATE NOT NULL,time TIME NOT NULL,th DECIMAL(4,1) NOT NULL,tl DECIMAL(4,1) NOT NULL) ENGINE = MYISAM DEFAULT CHARSET=latin1 COLLATE=latin1_general_ci;"
        t = now - count * 300; u = now - 3 * 86400
        printf "INSERT INTO web_temperature1_thresholds(date,time,th,tl) VALUES (\x27%s\x27,\x27%s\x27,23,19),(\x27%s\x27,\x27%s\x27,22,19);\n", strftime("%Y-%m-%d", t), strftime("%H:%M:%S", t), strftime("%Y-%m-%d", u), strftime("%H:%M:%S", u)
    }
}' | mariadb "$@"
