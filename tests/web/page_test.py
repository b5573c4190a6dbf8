#!/usr/bin/python3
"""The record's page in a real browser (Debian's headless Chromium), against
the suite's server, a real logger fed by the simulator, and vorlane-web.

    page_test.py VORLANE_WEB VORLANE_LOGGER VORLANE_SIM VORLANE_HISTORY
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from page_tools import axe_violations, browser, free_port, stop, wait_for

WEB, LOGGER, SIM, HISTORY = sys.argv[1:5]
PORT = os.environ["MYSQL_TCP_PORT"]
# What the logger's configuration calls its thermometer: markup is text.
NAME = "Chambre <b>froide</b> 1"
PASSWORD = os.environ["VORLANE_TEST_DB_PASSWORD"]
TEST_USER = ["-h127.0.0.1", f"-P{PORT}", "-uvorlane", f"-p{PASSWORD}"]
# Whoever may change a stored row, as the record's tamperer would.
ROOT = ["--socket=" + os.path.join(os.environ["VORLANE_TEST_DB_DIR"], "mysqld.sock"), "-uroot"]


def sql(statement, login=TEST_USER):
    return subprocess.run(["mariadb", "--no-defaults", *login, "-N", "-B", "-e", statement, "vorlane"],
                          check=True, capture_output=True, text=True).stdout.strip()


def french(text):
    """The stored text as the page shows it: one decimal, a comma."""
    return f"{float(text.replace(',', '.')):.1f}".replace(".", ",") + " °C"


def rgb(css):
    """The red, green and blue of "rgb(1, 2, 3)" or "rgba(1, 2, 3, 1)"."""
    return [float(v) for v in css[css.index("(") + 1:css.index(")")].split(",")[:3]]


def luminance(rgb):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(rgb(a)), luminance(rgb(b))), reverse=True)
    return (la + 0.05) / (lb + 0.05)


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        folder = cls.folder.name
        options = os.path.join(folder, "db.cnf")
        with open(os.path.join(folder, "db.cnf"), "w") as f:
            f.write(f"[client]\nhost=127.0.0.1\nport={PORT}\nuser=vorlane\npassword={PASSWORD}\ndatabase=vorlane\n")
        os.chmod(options, 0o600)
        # Two days of five-minute readings by the server's clock, up to
        # ten minutes ago; then the logger's, every 10 s.
        sql("DROP TABLE IF EXISTS web_temperature1, web_temperature1_thresholds, web_temperature1_names, "
            "web_temperature1_seal, web_temperature1_alarms, cellar; "
            "CREATE TABLE web_temperature1 (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY KEY,date DATE NOT NULL,"
            "time TIME NOT NULL,temperature varchar(20) collate latin1_general_ci NOT NULL) ENGINE = MYISAM "
            "DEFAULT CHARSET=latin1 COLLATE=latin1_general_ci; "
            "INSERT INTO web_temperature1(date,time,temperature) SELECT DATE(ts), TIME(ts), "
            "REPLACE(FORMAT(19 + (seq % 13) / 4, 1), '.', ',') FROM (SELECT seq, "
            "NOW() - INTERVAL 600 SECOND - INTERVAL (576 - seq) * 300 SECOND AS ts FROM seq_0_to_576) s "
            "ORDER BY seq")
        link = os.path.join(folder, "sim")
        cls.sim = subprocess.Popen([SIM, "--link", link, "--temperatures", "21.5,23", "--hold", "15",
                                    "--th", "30", "--tl", "10"],
                                   stdout=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(link), 10)
        cls.logger = subprocess.Popen([LOGGER, "--port", link, "--defaults-file", options, "--journal",
                                       os.path.join(folder, "journal"), "--interval", "10", "--locale", "fr_FR",
                                       "--name", NAME, "--place", "Cuisine, sous-sol"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The logger's first reading, stored at its start, with the device's
        # thresholds (a thresholds table made later is seen within a minute).
        wait_for(lambda: sql("SELECT temperature FROM web_temperature1 ORDER BY ID DESC LIMIT 1") == "21,5", 20)
        for table in ("web_temperature1_thresholds", "web_temperature1_names"):
            wait_for(lambda: sql("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = "
                                 f"'{table}'") == "1", 10)
        cls.port = free_port()
        # The logger's key, as an inspector would keep it; its verdicts made
        # again every 10 s.
        keys = os.path.join(folder, "trusted-keys")
        with open(keys, "w") as f:
            f.write(subprocess.run([LOGGER, "--seal-public-key", "--journal", os.path.join(folder, "journal")],
                                   check=True, capture_output=True, text=True).stdout)
        # The verifier, each run of the whole record noted.
        cls.runs = os.path.join(folder, "verify-runs")
        counting = os.path.join(folder, "history")
        with open(counting, "w") as f:
            f.write(f"#!/bin/sh\ncase \" $* \" in *\" --verify \"*) echo >>'{cls.runs}';; esac\n"
                    f"exec '{HISTORY}' \"$@\"\n")
        os.chmod(counting, 0o700)
        cls.web = subprocess.Popen([WEB, "--defaults-file", options, "--listen", f"127.0.0.1:{cls.port}",
                                    "--history-program", counting, "--trusted-keys", keys, "--verify-every", "10"],
                                   stderr=subprocess.DEVNULL)
        cls.url = f"http://127.0.0.1:{cls.port}/"
        wait_for(lambda: cls.fetch("api/tables")[0] == 200, 10)

    @classmethod
    def tearDownClass(cls):
        stop(cls.web, cls.logger, cls.sim)
        cls.folder.cleanup()

    @classmethod
    def fetch(cls, path):
        try:
            with urllib.request.urlopen(cls.url + path, timeout=10) as answer:
                return answer.status, answer.headers, answer.read()
        except OSError:
            return 0, None, b""

    def newest(self):
        return sql("SELECT temperature, CONCAT(date, 'T', time) FROM web_temperature1 ORDER BY ID DESC LIMIT 1") \
            .split("\t")

    def shown(self, driver):
        return driver.execute_script(
            "const v = document.querySelector('.value'); const t = document.querySelector('.when time');"
            "return v && t ? [v.textContent, t.getAttribute('datetime') || ''] : null")

    def no_console_errors(self, driver):
        errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def test_the_newest_reading_in_french_then_the_next_without_a_reload(self):
        driver = browser()
        try:
            temperature, stamp = self.newest()
            driver.get(self.url)
            self.assertEqual(driver.find_element("id", "title").text, "Températures")
            shown = wait_for(lambda: (s := self.shown(driver)) and s[1].startswith(stamp) and s, 10)
            self.assertTrue(shown, f"the page never showed the row of {stamp}")
            self.assertEqual(shown[0], french(temperature))
            # The logger stores its next reading; the page shows it, same page.
            rows = int(sql("SELECT COUNT(*) FROM web_temperature1"))
            self.assertTrue(wait_for(lambda: int(sql("SELECT COUNT(*) FROM web_temperature1")) > rows, 20))
            temperature, stamp = self.newest()
            stored = time.monotonic()
            # Until it shows, the reading before is as recent as the record
            # goes at a 10 s interval: never marked stale.
            stale = []

            def next_row_shown():
                note = driver.find_element("css selector", ".stale-note").text
                if note:
                    stale.append(note)
                return (s := self.shown(driver)) and s[1].startswith(stamp) and s
            shown = wait_for(next_row_shown, 20)
            self.assertTrue(shown, f"the page never showed the next row, of {stamp}")
            self.assertEqual(stale, [])
            self.assertLess(time.monotonic() - stored, 15)
            self.assertEqual(shown[0], french(temperature))
            self.assertRegex(driver.find_element("css selector", ".today").text,
                             r"^Aujourd’hui : (min \d+,\d °C à \d\d:\d\d · max \d+,\d °C à \d\d:\d\d|aucun relevé)$")
            self.no_console_errors(driver)
        finally:
            driver.quit()

    def test_a_database_that_does_not_answer_is_said_in_words_for_the_public(self):
        dead = free_port()
        port = free_port()
        web = subprocess.Popen([WEB, "--defaults-file", os.path.join(self.folder.name, "db.cnf"),
                                "--host", f"127.0.0.1:{dead}", "--listen", f"127.0.0.1:{port}"],
                               stderr=subprocess.PIPE, text=True)
        driver = browser()
        try:
            url = f"http://127.0.0.1:{port}/"
            self.assertTrue(wait_for(lambda: self.fetch_from(url), 10))
            # Before any answer, the page says it is on its way.
            self.assertIn("Chargement des relevés…", self.fetch_from(url))
            driver.get(url)
            status = wait_for(lambda: driver.find_element("id", "status").text.startswith("La base") and
                              driver.find_element("id", "status").text, 10)
            self.assertRegex(status, r"^La base de données ne répond pas depuis \d\d:\d\d$")
            self.assertNotIn(str(dead), driver.page_source)
            # A banner in the warning colour above the cards, where a phone shows it first.
            banner = driver.find_element("id", "status")
            self.assertIn("trouble", banner.get_attribute("class"))
            self.assertLess(banner.location["y"], driver.find_element("id", "cards").location["y"] + 1)
        finally:
            driver.quit()
            web.terminate()
            log = web.communicate(timeout=10)[1]
        self.assertIn(f"the database does not answer: No server of the list answers: 127.0.0.1:{dead}: Can't connect",
                      log)

    @staticmethod
    def fetch_from(url):
        try:
            with urllib.request.urlopen(url, timeout=10) as answer:
                return answer.read().decode()
        except OSError:
            return ""

    def test_ranges_change_the_chart_and_the_csv_link_is_vorlane_historys(self):
        driver = browser()
        try:
            driver.get(self.url)
            points = lambda: int(driver.find_element("css selector", ".chart").get_attribute("data-points") or 0)
            self.assertTrue(wait_for(lambda: points() > 0, 10))
            day = points()
            self.assertGreater(day, 250)  # a reading every 5 min for 24 h
            driver.find_element("css selector", "button[data-range='6h']").click()
            self.assertTrue(wait_for(lambda: 0 < points() < 100, 10), points())
            self.assertEqual(driver.find_element("css selector", "button[data-range='6h']")
                             .get_attribute("aria-pressed"), "true")
            driver.find_element("css selector", "button[data-range='all']").click()
            self.assertTrue(wait_for(lambda: points() > day, 10), points())
            link = driver.find_element("css selector", "a.csv").get_attribute("href")
            self.assertEqual(link, f"{self.url}export.csv?table=web_temperature1")
            driver.find_element("css selector", "button[data-range='7d']").click()
            wait_for(lambda: "from=" in driver.find_element("css selector", "a.csv").get_attribute("href"), 10)
            link = driver.find_element("css selector", "a.csv").get_attribute("href")
            query = dict(part.split("=") for part in link.split("?")[1].split("&"))
            status, headers, body = self.fetch(link[len(self.url):])
            self.assertEqual(status, 200)
            self.assertIn("attachment", headers["Content-Disposition"])
            history = subprocess.run(
                [HISTORY, "--csv", "-", "--from", query["from"], "--to", query["to"], "--host", "127.0.0.1",
                 "--user", "vorlane", "--database", "vorlane", "--defaults-file",
                 os.path.join(self.folder.name, "db.cnf")], check=True, capture_output=True).stdout
            # The same bytes, but for readings the logger stored since the
            # server's last read (at most 5 s ago).
            self.assertTrue(history.startswith(body), body[-200:])
            self.assertLessEqual(history.count(b"\n") - body.count(b"\n"), 2)
            self.assertGreater(body.count(b"\n"), 576)
            # The report of the last day shown, and the seven days' table,
            # today first, as the server counts them.
            report = driver.find_element("css selector", "a.pdf").get_attribute("href")
            self.assertEqual(report, f"{self.url}report.pdf?table=web_temperature1&from={query['to']}&to={query['to']}")
            status, headers, body = self.fetch(report[len(self.url):])
            self.assertEqual((status, headers["Content-Type"]), (200, "application/pdf"))
            self.assertTrue(body.startswith(b"%PDF-"))
            rows = lambda: driver.find_elements("css selector", "table.week tbody tr")
            self.assertTrue(wait_for(lambda: len(rows()) == 7, 10), len(rows()))
            days = json.loads(self.fetch(f"api/days?table=web_temperature1&from={query['to']}&to={query['to']}")[2])
            cells = rows()[0].find_elements("css selector", "td")
            self.assertLessEqual(abs(int(cells[0].text) - days["days"][0]["count"]), 2)
            self.assertEqual(rows()[6].find_elements("css selector", "td")[0].text, "0")
            self.no_console_errors(driver)
        finally:
            driver.quit()

    def whole_runs(self):
        with open(self.runs) as f:
            return len(f.readlines())

    def test_the_seals_verdict_in_words_then_a_sealed_row_deleted_by_hand(self):
        verdict = lambda: json.loads(self.fetch("api/verify?table=web_temperature1")[2] or b"{}")
        self.assertTrue(wait_for(lambda: verdict().get("intact") is True, 30), verdict())
        # The logger's newer rows, checked on from where the whole record
        # was verified, without reading it all again.
        runs, first = self.whole_runs(), verdict()
        self.assertTrue(wait_for(lambda: verdict()["sealed"] >= first["sealed"] + 2, 60), (first, verdict()))
        self.assertTrue(verdict()["intact"], verdict())
        self.assertEqual(self.whole_runs(), runs)
        driver = browser()
        try:
            driver.get(self.url)
            seal = lambda: driver.find_element("css selector", ".seal").text
            self.assertTrue(wait_for(lambda: seal() == "Relevé scellé : intact", 10), seal())
            # The logger's first row, gone: found once the verdict is made again.
            first = sql("SELECT MIN(ID) FROM web_temperature1 WHERE ID > 577")
            sql(f"DELETE FROM web_temperature1 WHERE ID = {first}")
            self.assertTrue(wait_for(lambda: verdict().get("intact") is False, 40), verdict())
            self.assertEqual(len(verdict()["removed"]), 1, verdict())
            driver.refresh()
            self.assertTrue(wait_for(lambda: seal().startswith("Relevé scellé : NON intact — 1 ligne supprimée"),
                                     10), seal())
            self.assertIn("broken", driver.find_element("css selector", ".seal").get_attribute("class"))
            self.no_console_errors(driver)
        finally:
            driver.quit()
        # A verified row changed afterwards is found too, the record being
        # verified whole again.
        second = sql(f"SELECT MIN(ID) FROM web_temperature1 WHERE ID > {first}")
        sql(f"UPDATE web_temperature1 SET temperature = '4,5' WHERE ID = {second}", ROOT)
        self.assertTrue(wait_for(lambda: len(verdict()["changed"]) == 1, 40), verdict())
        self.assertEqual(verdict()["changed"][0]["id"], int(second), verdict())
        self.assertGreaterEqual(self.whole_runs(), runs + 2)

    def test_the_thermometer_s_name_with_its_table_in_small_type_and_as_the_title(self):
        tables = json.loads(self.fetch("api/tables")[2])["tables"]
        self.assertEqual([(t["name"], t["place"]) for t in tables], [(NAME, "Cuisine, sous-sol")])
        driver = browser()
        try:
            driver.get(self.url)
            heading = lambda: driver.find_element("css selector", ".card h2").text
            self.assertTrue(wait_for(lambda: heading() == NAME, 10), heading())
            self.assertEqual(driver.find_element("css selector", ".where").text, "Cuisine, sous-sol · web_temperature1")
            self.assertEqual(driver.title, NAME)
            self.assertEqual(driver.find_elements("css selector", ".card h2 b"), [])
            self.no_console_errors(driver)
        finally:
            driver.quit()

    def test_open_alarms_on_the_card_and_who_acknowledged_them_as_text(self):
        # As a logger and an acknowledgement would have left them.
        sql("CREATE TABLE web_temperature1_alarms (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY KEY,date DATE NOT NULL,"
            "time TIME NOT NULL,alarm BIGINT NOT NULL,sequence BIGINT NULL,kind VARCHAR(20) NOT NULL,"
            "event VARCHAR(20) NOT NULL,happened DATETIME NOT NULL,value VARCHAR(32) NULL,th VARCHAR(16) NULL,"
            "tl VARCHAR(16) NULL,way VARCHAR(16) NULL,detail VARCHAR(400) NULL,by_name VARCHAR(200) NULL,"
            "comment VARCHAR(200) NULL,system_user VARCHAR(64) NULL,host VARCHAR(255) NULL) "
            "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin; "
            "INSERT INTO web_temperature1_alarms (date,time,alarm,sequence,kind,event,happened,value,th,tl,by_name,"
            "comment) VALUES (CURDATE(),CURTIME(),7,1,'high','raised',UTC_TIMESTAMP(),'31,5','30','10',NULL,NULL),"
            "(CURDATE(),CURTIME(),7,NULL,'high','acknowledged',UTC_TIMESTAMP(),NULL,NULL,NULL,'<b>Marie</b>',"
            "'<img src=x onerror=alert(1)>'),(CURDATE(),CURTIME(),8,2,'silent','raised',UTC_TIMESTAMP(),NULL,"
            "NULL,NULL,NULL,NULL),(CURDATE(),CURTIME(),6,3,'low','raised',UTC_TIMESTAMP(),'9','30','10',NULL,NULL),"
            "(CURDATE(),CURTIME(),6,4,'low','closed',UTC_TIMESTAMP(),NULL,NULL,NULL,NULL,NULL)")
        try:
            latest = lambda: json.loads(self.fetch("api/latest")[2])["alarms"]
            self.assertTrue(wait_for(lambda: len(latest()) == 2, 30), latest())
            self.assertEqual([(a["alarm"], a["kind"], a["acknowledged"], a["by"]) for a in latest()],
                             [(7, "high", True, "<b>Marie</b>"), (8, "silent", False, None)])
            driver = browser()
            try:
                driver.get(self.url)
                items = lambda: [li.text for li in driver.find_elements("css selector", ".alarms li")]
                self.assertTrue(wait_for(lambda: len(items()) == 2, 10), items())
                self.assertRegex(items()[0], r"^Alarme 7 : température haute depuis .+ — acquittée par "
                                             r"<b>Marie</b> : <img src=x onerror=alert\(1\)> \(31,5 °C\)$")
                self.assertRegex(items()[1], r"^Alarme 8 : le thermomètre ne répond plus depuis .+ — non acquittée$")
                self.assertEqual(driver.find_elements("css selector", ".alarms b, .alarms img"), [])
                self.no_console_errors(driver)
            finally:
                driver.quit()
        finally:
            sql("DROP TABLE web_temperature1_alarms")

    def test_the_previous_period_beside_the_range_kept_in_the_address(self):
        driver = browser()
        try:
            driver.get(self.url + "#24h&compare=previous")
            chart = lambda: driver.find_element("css selector", ".chart")
            previous = lambda: int(chart().get_attribute("data-previous") or 0)
            self.assertTrue(wait_for(lambda: previous() > 250, 10), previous())
            button = driver.find_element("css selector", "button.compare")
            self.assertEqual((button.text, button.get_attribute("aria-pressed")),
                             ("Comparer : période précédente", "true"))
            # Yesterday's figures, from every reading of it, beside the chart.
            series = json.loads(self.fetch("api/series?table=web_temperature1&compare=previous&from="
                                           f"{int(time.time()) - 86400}&to={int(time.time())}")[2])
            text = driver.find_element("css selector", ".previous-info").text
            self.assertRegex(text, r"^Période précédente \(du .+ au .+\) : minimum \d+,\d °C, "
                                   r"maximum \d+,\d °C, moyenne \d+,\d °C$")
            self.assertIn("maximum " + french(str(series["previous_highest"])), text)
            # One click takes it away, and the address with it.
            button.click()
            self.assertTrue(wait_for(lambda: previous() == 0, 10), previous())
            self.assertEqual(driver.execute_script("return location.hash"), "#24h")
            self.assertEqual(driver.find_element("css selector", ".previous-info").text, "")
            driver.find_element("css selector", "button[data-range='7d']").click()
            button.click()
            self.assertEqual(driver.execute_script("return location.hash"), "#7d&compare=previous")
            self.no_console_errors(driver)
        finally:
            driver.quit()

    def test_axe_finds_nothing_wrong_in_french_nor_on_a_dark_phone_in_english(self):
        for language, width, height, dark in (("fr-FR,fr", 1280, 900, False), ("en-GB,en", 360, 740, True)):
            driver = browser(language=language, width=width, height=height, dark=dark)
            try:
                driver.get(self.url + "#7d&compare=previous")
                chart = lambda: driver.find_element("css selector", ".chart")
                self.assertTrue(wait_for(lambda: int(chart().get_attribute("data-previous") or 0) > 0, 10))
                rows = lambda: driver.find_elements("css selector", "table.week tbody tr")
                self.assertTrue(wait_for(lambda: len(rows()) == 7, 10))
                self.assertEqual(axe_violations(driver), [], language)
            finally:
                driver.quit()

    def test_a_phone_in_the_dark_in_english(self):
        driver = browser(language="en-GB,en", width=360, height=740, dark=True)
        try:
            driver.get(self.url)
            self.assertTrue(wait_for(lambda: (s := self.shown(driver)) and s[1], 10))
            self.assertEqual(driver.find_element("id", "title").text, "Temperatures")
            self.assertRegex(driver.find_element("css selector", ".value").text, r"^\d+\.\d °C$")
            width = driver.execute_script(
                "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
            self.assertLessEqual(width[0], width[1], "the page scrolls sideways at 360 px")
            colours = driver.execute_script("""
                const c = (selector, property) => getComputedStyle(document.querySelector(selector))[property];
                return [[c('body', 'color'), c('body', 'backgroundColor')],
                        [c('.value', 'color'), c('.card', 'backgroundColor')],
                        [c('.when', 'color'), c('.card', 'backgroundColor')],
                        [c('button[aria-pressed=true]', 'color'), c('button[aria-pressed=true]', 'backgroundColor')],
                        [c('button[aria-pressed=false]', 'color'), c('.card', 'backgroundColor')]]""")
            self.assertLess(luminance(rgb(colours[0][1])), 0.05, "not the dark scheme")
            for text, back in colours:
                self.assertGreaterEqual(contrast(text, back), 4.5, f"{text} on {back}")
            # The chart's figures are text too, for a screen reader.
            label = driver.find_element("css selector", ".chart").get_attribute("aria-label")
            self.assertRegex(label, r"lowest \d+\.\d °C, highest \d+\.\d °C; at or above TH for 0 s$")
            self.assertEqual(driver.find_element("css selector", ".thermostat").text, "TH 30.0 °C · TL 10.0 °C")
            self.no_console_errors(driver)
        finally:
            driver.quit()

    def test_the_thermostat_s_thresholds_on_the_card_with_a_word_when_reached(self):
        # The logger recorded the device's thresholds with its first cycle.
        latest = json.loads(self.fetch("api/latest")[2])
        self.assertEqual((latest["th"], latest["tl"]), (30, 10))
        today = time.strftime("%Y-%m-%d")
        summary = json.loads(self.fetch(f"api/summary?from={today}&to={today}")[2])
        self.assertEqual((summary["th"], summary["above_th_seconds"], summary["below_tl_seconds"]), (30, 0, 0))
        driver = browser()
        try:
            driver.get(self.url)
            thermostat = lambda: driver.find_element("css selector", ".thermostat").text
            self.assertTrue(wait_for(lambda: thermostat() == "TH 30,0 °C · TL 10,0 °C", 10), thermostat())
            self.assertEqual(driver.find_element("css selector", ".past").text, "")
            # TH set below the temperature: from the next reading on, the
            # value says so in words as well as colour.
            sql("INSERT INTO web_temperature1_thresholds(date,time,th,tl) VALUES (CURDATE(), CURTIME(), 20, 10)")
            past = lambda: driver.find_element("css selector", ".past").text
            self.assertTrue(wait_for(lambda: past() == "au niveau de TH ou au-dessus", 25), past())
            self.assertEqual(thermostat(), "TH 20,0 °C · TL 10,0 °C")
            colours = driver.execute_script(
                "const c = (s, p) => getComputedStyle(document.querySelector(s))[p];"
                "return [c('.value', 'color'), c('.when', 'color'), c('.card', 'backgroundColor')]")
            self.assertNotEqual(colours[0], colours[1])
            self.assertGreaterEqual(contrast(colours[0], colours[2]), 4.5)
            self.no_console_errors(driver)
        finally:
            driver.quit()
            sql("INSERT INTO web_temperature1_thresholds(date,time,th,tl) VALUES (CURDATE(), CURTIME(), 30, 10)")

    def test_the_page_s_headers_allow_nothing_from_elsewhere(self):
        for path in ["", "app.js", "app.css", "uPlot.iife.min.js", "uPlot.min.css", "favicon.svg"]:
            status, headers, body = self.fetch(path)
            self.assertEqual(status, 200, path)
            self.assertTrue(headers["Content-Security-Policy"].startswith("default-src 'self'"), path)
            self.assertEqual(headers["X-Content-Type-Options"], "nosniff", path)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
