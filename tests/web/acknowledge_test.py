#!/usr/bin/python3
"""Acknowledging an alarm from the page, with real processes: the simulator
past TH, a logger raising and repeating the alarm, vorlane-web reading with
its read-only login and storing acknowledgements with a login that may only
add alarm rows, and Debian's headless Chromium signing in.

    acknowledge_test.py VORLANE_WEB VORLANE_LOGGER VORLANE_SIM
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from page_tools import axe_violations, browser, free_port, stop, wait_for

WEB, LOGGER, SIM = sys.argv[1:4]
PORT = os.environ["MYSQL_TCP_PORT"]
PASSWORD = os.environ["VORLANE_TEST_DB_PASSWORD"]
ROOT = ["--socket=" + os.path.join(os.environ["VORLANE_TEST_DB_DIR"], "mysqld.sock"), "-uroot"]
TEST_USER = ["-h127.0.0.1", f"-P{PORT}", "-uvorlane", f"-p{PASSWORD}"]
# An operator's name and password as people type them.
OPERATOR = "Marie O'Neil"
OPERATOR_PASSWORD = "froid-et-sec 2026"


def sql(statement, login=TEST_USER):
    return subprocess.run(["mariadb", "--no-defaults", *login, "-N", "-B", "-e", statement, "vorlane"],
                          check=True, capture_output=True, text=True).stdout.strip()


def refused(statement, login):
    return subprocess.run(["mariadb", "--no-defaults", *login, "-N", "-B", "-e", statement, "vorlane"],
                          capture_output=True, text=True).returncode != 0


def option_file(path, user):
    with open(path, "w") as f:
        f.write(f"[client]\nhost=127.0.0.1\nport={PORT}\nuser={user}\npassword={PASSWORD}\ndatabase=vorlane\n")
    os.chmod(path, 0o600)
    return path


def guide_block(title):
    """The SQL block of docs/web.md under the line that holds title."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "web.md")) as f:
        text = f.read()
    block = text[text.index(title):]
    block = block[block.index("```sql\n") + 7:]
    return block[:block.index("```")]


# What makes the GRANT lines of the acknowledging login, as the guide gives it.
GRANTS = guide_block("<!-- grants of the acknowledging login -->").replace("'%'", "'127.0.0.1'")


def acknowledgements():
    return sql("SELECT COUNT(*) FROM web_temperature1_alarms WHERE event = 'acknowledged'")


class Acknowledging(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        folder = cls.folder.name
        sql("DROP TABLE IF EXISTS web_temperature1, web_temperature1_thresholds, web_temperature1_names, "
            "web_temperature1_seal, web_temperature1_alarms")
        logger_options = option_file(os.path.join(folder, "logger.cnf"), "vorlane")
        link = os.path.join(folder, "sim")
        cls.sim = subprocess.Popen([SIM, "--link", link, "--temperature", "31", "--th", "30", "--tl", "10"],
                                   stdout=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(link), 10)
        cls.logger_log = open(os.path.join(folder, "logger.log"), "w+")
        # Told to a webhook nobody listens on: the alarm is raised and
        # repeated all the same, every 4 s.
        cls.logger = subprocess.Popen([LOGGER, "--port", link, "--defaults-file", logger_options, "--journal",
                                       os.path.join(folder, "journal"), "--interval", "10", "--alarm-repeat", "4s",
                                       "--webhook", f"http://127.0.0.1:{free_port()}/"],
                                      stdout=cls.logger_log, stderr=subprocess.STDOUT)
        # The read-only login, and the one that may only add alarm rows, as
        # the guide makes them, once the logger has made the alarms table.
        wait_for(lambda: cls.alarms_table() and sql("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                                    "TABLE_NAME = 'web_temperature1'") == "1", 20)
        sql(f"CREATE USER IF NOT EXISTS 'vorlane_web'@'127.0.0.1' IDENTIFIED BY '{PASSWORD}'; "
            "GRANT SELECT ON vorlane.* TO 'vorlane_web'@'127.0.0.1'; "
            f"CREATE USER IF NOT EXISTS 'vorlane_ack'@'127.0.0.1' IDENTIFIED BY '{PASSWORD}'", ROOT)
        for line in sql(GRANTS, ROOT).splitlines():
            sql(line, ROOT)
        cls.users = os.path.join(folder, "users")
        subprocess.run([WEB, "--users", cls.users, "--add-user", OPERATOR], input=OPERATOR_PASSWORD + "\n",
                       text=True, check=True, capture_output=True)
        cls.web_log = open(os.path.join(folder, "web.log"), "w+")
        cls.port = free_port()
        cls.origin = f"http://127.0.0.1:{cls.port}"
        cls.web = subprocess.Popen([WEB, "--defaults-file", option_file(os.path.join(folder, "web.cnf"), "vorlane_web"),
                                    "--write-defaults-file", option_file(os.path.join(folder, "ack.cnf"), "vorlane_ack"),
                                    "--users", cls.users, "--listen", f"127.0.0.1:{cls.port}"],
                                   stderr=cls.web_log)
        cls.alarm = int(wait_for(lambda: cls.alarms_table() and
                                 sql("SELECT alarm FROM web_temperature1_alarms WHERE event = 'raised'"), 30) or 0)

    @staticmethod
    def alarms_table():
        return sql("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = 'web_temperature1_alarms'") == "1"

    @classmethod
    def tearDownClass(cls):
        stop(cls.web, cls.logger, cls.sim)
        cls.folder.cleanup()

    def logger_said(self):
        self.logger_log.seek(0)
        return self.logger_log.read()

    def call(self, path, body=None, headers=None, method=None):
        """(status, headers, body) of a request to vorlane-web."""
        data = None if body is None else (body if isinstance(body, bytes) else json.dumps(body).encode())
        request = urllib.request.Request(self.origin + path, data=data, method=method, headers={
            "Origin": self.origin, "Content-Type": "application/json", **(headers or {})})
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, answer.headers, answer.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read().decode()

    def sign_in(self):
        status, headers, body = self.call("/api/sign-in", {"name": OPERATOR, "password": OPERATOR_PASSWORD})
        self.assertEqual(status, 200, body)
        return headers["Set-Cookie"].split(";")[0], json.loads(body)["csrf"]

    def test_a_refused_acknowledgement_writes_nothing(self):
        self.assertTrue(self.alarm, self.logger_said())
        # An alarm acknowledged and closed already, as a logger leaves one.
        sql("INSERT INTO web_temperature1_alarms (date,time,alarm,sequence,kind,event,happened) VALUES "
            "(CURDATE(),CURTIME(),900,900,'low','raised',UTC_TIMESTAMP()),"
            "(CURDATE(),CURTIME(),900,901,'low','closed',UTC_TIMESTAMP())")
        before = acknowledgements()
        cookie, csrf = self.sign_in()
        body = {"alarm": self.alarm, "comment": "porte refermée"}
        cases = [
            ({}, body, 401),
            ({"Cookie": cookie, "X-CSRF-Token": csrf, "Origin": "http://evil.example"}, body, 403),
            ({"Cookie": cookie, "X-CSRF-Token": csrf + "x"}, body, 403),
            ({"Cookie": cookie}, body, 403),
            ({"Cookie": cookie, "X-CSRF-Token": csrf}, b"alarm=1", 400),
            ({"Cookie": cookie, "X-CSRF-Token": csrf}, {"alarm": 123456, "comment": "x"}, 404),
            ({"Cookie": cookie, "X-CSRF-Token": csrf}, {"alarm": 900, "comment": "x"}, 409),
        ]
        for headers, request, status in cases:
            self.assertEqual(self.call("/api/acknowledge", request, headers)[0], status, (headers, request))
        self.assertEqual(acknowledgements(), before)
        # The login that stores acknowledgements can do nothing else.
        ack = ["-h127.0.0.1", f"-P{PORT}", "-uvorlane_ack", f"-p{PASSWORD}"]
        self.assertTrue(refused("INSERT INTO web_temperature1 (date,time,temperature) VALUES (CURDATE(),CURTIME(),'4,5')", ack))
        self.assertTrue(refused("DELETE FROM web_temperature1_alarms", ack))
        self.assertTrue(refused("UPDATE web_temperature1_alarms SET comment = 'x'", ack))
        self.assertEqual(acknowledgements(), before)

    def test_many_wrong_passwords_are_slowed_down(self):
        # A server of its own, so its slowing holds up no other test.
        port = free_port()
        web = subprocess.Popen([WEB, "--defaults-file", os.path.join(self.folder.name, "web.cnf"), "--users",
                                self.users, "--listen", f"127.0.0.1:{port}"], stderr=subprocess.PIPE, text=True)
        try:
            origin = f"http://127.0.0.1:{port}"
            wait_for(lambda: self.status(origin + "/api/session") == 401, 10)
            answers = []
            for _ in range(6):
                request = urllib.request.Request(origin + "/api/sign-in", method="POST", headers={
                    "Origin": origin, "Content-Type": "application/json"},
                    data=json.dumps({"name": OPERATOR, "password": "guess"}).encode())
                try:
                    urllib.request.urlopen(request, timeout=10)
                except urllib.error.HTTPError as error:
                    answers.append((error.code, error.headers.get("Retry-After")))
            self.assertEqual(answers[:3], [(401, None)] * 3)
            self.assertEqual(answers[3], (429, "1"))
        finally:
            web.terminate()
            log = web.communicate(timeout=10)[1]
        self.assertEqual(log.count(f'sign-in refused for "{OPERATOR}" from 127.0.0.1'), 3, log)
        self.assertNotIn("guess", log)

    @staticmethod
    def status(url):
        try:
            with urllib.request.urlopen(url, timeout=10) as answer:
                return answer.status
        except urllib.error.HTTPError as error:
            return error.code
        except OSError:
            return 0

    def test_signed_in_on_the_page_an_operator_acknowledges_and_the_repeats_stop(self):
        self.assertTrue(self.alarm, self.logger_said())
        self.assertTrue(wait_for(lambda: f"Alarm {self.alarm} high repeated" in self.logger_said(), 20),
                        self.logger_said())
        comment = "<img src=x onerror=alert(1)> porte fermée"
        driver = browser()
        try:
            driver.get(self.origin + "/")
            item = f".alarms li[data-alarm='{self.alarm}']"
            self.assertTrue(wait_for(lambda: driver.find_elements("css selector", item), 30), self.call("/api/latest"))
            # Before signing in: a form to sign in, no button to acknowledge.
            self.assertTrue(wait_for(lambda: driver.find_elements("css selector", "form.sign-in"), 10))
            self.assertEqual(driver.find_elements("css selector", "button.acknowledge-alarm"), [])
            self.assertEqual(axe_violations(driver), [])
            driver.find_element("css selector", "form.sign-in input[name=name]").send_keys(OPERATOR)
            driver.find_element("css selector", "form.sign-in input[name=password]").send_keys(OPERATOR_PASSWORD)
            driver.find_element("css selector", "form.sign-in button").click()
            signed = lambda: driver.find_elements("css selector", ".signed-in") and \
                driver.find_element("css selector", ".signed-in").text
            self.assertTrue(wait_for(lambda: (signed() or "").startswith(f"Connecté : {OPERATOR}"), 10),
                            driver.find_element("id", "operator").text)
            cookies = {cookie["name"]: cookie for cookie in driver.get_cookies()}
            self.assertTrue(cookies["vorlane-session"]["httpOnly"])
            self.assertEqual(cookies["vorlane-session"]["sameSite"], "Strict")
            # Still signed in after a reload.
            driver.refresh()
            self.assertTrue(wait_for(lambda: (signed() or "").startswith(f"Connecté : {OPERATOR}"), 10), signed())
            button = f"{item} button.acknowledge-alarm"
            self.assertTrue(wait_for(lambda: driver.find_elements("css selector", button), 10))
            driver.find_element("css selector", button).click()
            self.assertEqual(axe_violations(driver), [])
            driver.find_element("css selector", "form.acknowledge input[name=comment]").send_keys(comment)
            driver.find_element("css selector", "form.acknowledge button").click()
            note = lambda: driver.find_element("css selector", ".operator-note").text
            self.assertTrue(wait_for(lambda: note() == f"Alarme {self.alarm} acquittée.", 10), note())
            # Stored with the session's name, the comment as typed.
            row = sql("SELECT CONCAT_WS('|', by_name, comment, host) FROM web_temperature1_alarms "
                      f"WHERE alarm = {self.alarm} AND event = 'acknowledged'")
            self.assertEqual(row, f"{OPERATOR}|{comment}|127.0.0.1")
            # The logger reads it and stops repeating.
            self.assertTrue(wait_for(lambda: "no more repeats" in self.logger_said(), 40), self.logger_said())
            repeats = self.logger_said().count(f"Alarm {self.alarm} high repeated")
            time.sleep(6)
            self.assertEqual(self.logger_said().count(f"Alarm {self.alarm} high repeated"), repeats)
            # The page shows who and why, as text.
            line = lambda: driver.find_element("css selector", item).text
            self.assertTrue(wait_for(lambda: "acquittée par" in line(), 30), line())
            self.assertIn(f"acquittée par {OPERATOR} : {comment}", line())
            self.assertEqual(driver.find_elements("css selector", ".alarms img, form.acknowledge"), [])
            self.assertEqual(driver.find_elements("css selector", "button.acknowledge-alarm"), [])
            # (Without --trusted-keys the page's question for the seals gets 404.)
            errors = [entry for entry in driver.get_log("browser")
                      if entry["level"] == "SEVERE" and "/api/verify" not in entry["message"]]
            self.assertEqual(errors, [])
        finally:
            driver.quit()
        self.web_log.seek(0)
        said = self.web_log.read()
        self.assertIn(f"alarm {self.alarm} of web_temperature1 acknowledged by \"{OPERATOR}\" from 127.0.0.1", said)
        self.assertNotIn(OPERATOR_PASSWORD, said)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
