"""What the page's browser tests share: a free port, waiting on a condition,
Debian's headless Chromium, and axe-core's findings."""
import gzip
import os
import socket
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "axe", "axe.min.js.gz")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, seconds, step=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = what()
        if value:
            return value
        time.sleep(step)
    return what()


def stop(*processes):
    """Each process asked to end, and waited for."""
    for process in processes:
        process.terminate()
        process.wait(10)


def browser(language="fr-FR,fr", width=1280, height=900, dark=False):
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--lang={language.split(',')[0]}", f"--user-data-dir={tempfile.mkdtemp()}"]:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 500})
    if dark:
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                               {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    return driver


def axe_violations(driver):
    """What axe-core finds wrong on the page as shown: rule, impact and where."""
    with gzip.open(AXE, "rt", encoding="utf-8") as f:
        driver.execute_script(f.read())
    driver.set_script_timeout(60)
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {resultTypes: ['violations']}).then("
        "  (r) => done(r.violations.map((v) => [v.id, v.impact, v.nodes.map((n) => n.target.join(' '))])),"
        "  (e) => done([['axe failed', String(e), []]]));")
