#!/usr/bin/env bash
# Takes docs/web.png and docs/web-phone.png: the record's page in headless
# Chromium at desktop and phone width, served by vorlane-web from a
# throwaway MariaDB seeded with a month of two thermometers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLANE_BUILD_DIR:-$top/build}
work=$(mktemp -d /tmp/vorlane-shot.XXXXXX)
port=33410
web_port=18480
"$top/scripts/mariadb-sandbox.sh" start "$work/db" "$port" shot
web=""
trap 'kill $web 2>/dev/null || true; "$top/scripts/mariadb-sandbox.sh" stop "$work/db"; rm -rf "$work"' EXIT
client=(--no-defaults -h127.0.0.1 -P"$port" -uvorlane -pshot vorlane)
"$top/scripts/seed-history.sh" 30 "${client[@]}"
mariadb "${client[@]}" -e "CREATE TABLE cellar LIKE web_temperature1;
    INSERT INTO cellar(date,time,temperature) SELECT date, time,
        REPLACE(FORMAT(REPLACE(temperature, ',', '.') * 0.4 + 4, 1), '.', ',') FROM web_temperature1 ORDER BY ID;
    CREATE TABLE web_temperature1_names (ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY, date DATE NOT NULL,
        time TIME NOT NULL, name VARCHAR(80) NOT NULL, place VARCHAR(80) NULL) DEFAULT CHARSET=utf8mb4;
    INSERT INTO web_temperature1_names(date,time,name,place) VALUES (CURDATE(), CURTIME(), 'Chambre froide 1',
        'Cuisine, sous-sol')"
printf '[client]\nhost=127.0.0.1\nport=%s\nuser=vorlane\npassword=shot\ndatabase=vorlane\n' "$port" >"$work/shot.cnf"
chmod 600 "$work/shot.cnf"
"$build/web/vorlane-web" --defaults-file "$work/shot.cnf" --listen "127.0.0.1:$web_port" 2>/dev/null &
web=$!
mkdir -p "$top/docs"
/usr/bin/python3 - "http://127.0.0.1:$web_port/" "$top/docs" <<'PY'
import sys, tempfile, time
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
url, docs = sys.argv[1:3]
for name, width, height in [("web.png", 1280, 800), ("web-phone.png", 360, 740)]:
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--lang=fr-FR",
                     "--disable-background-networking", f"--user-data-dir={tempfile.mkdtemp()}"]:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": "fr-FR,fr"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 500})
    driver.get(url + "#7d&compare=previous")
    time.sleep(3)
    driver.save_screenshot(f"{docs}/{name}")
    driver.quit()
    print(f"{docs}/{name}")
PY
