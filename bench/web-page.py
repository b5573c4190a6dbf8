#!/usr/bin/python3
"""The record's page in headless Chromium on loopback, against a vorlane-web
started afresh for each run (so its first answer reads the whole table):
the page's weight, the time from navigation to the current value shown, and
from then to a year's chart drawn, and the same with the year before beside it
and the band under it. Prints one line of figures, medians.

    web-page.py VORLANE_WEB OPTION_FILE [RUNS]
"""
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

web, option_file = sys.argv[1:3]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
FILES = ["", "app.js", "app.css", "uPlot.iife.min.js", "uPlot.min.css", "favicon.svg"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


value_ms, chart_ms, compare_ms, weight = [], [], [], 0
for _ in range(runs):
    port = free_port()
    server = subprocess.Popen([web, "--defaults-file", option_file, "--listen", f"127.0.0.1:{port}"],
                              stderr=subprocess.DEVNULL)
    url = f"http://127.0.0.1:{port}/"
    for _ in range(100):
        try:
            weight = sum(len(urllib.request.urlopen(url + f, timeout=5).read()) for f in FILES)
            break
        except OSError:
            time.sleep(0.1)
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--lang=fr-FR",
                     "--disable-background-networking", f"--user-data-dir={tempfile.mkdtemp()}"]:
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    for address, charts in (("#year", chart_ms), ("#year&compare=previous", compare_ms)):
        driver.get("about:blank")  # a new page each time, not a new hash
        driver.get(url + address)
        marks = {}
        for _ in range(300):
            marks = driver.execute_script(
                "return Object.fromEntries(performance.getEntriesByType('mark').map(m => [m.name, m.startTime]))")
            if "vorlane-chart" in marks:
                break
            time.sleep(0.05)
        if address == "#year":
            value_ms.append(marks.get("vorlane-value", 99999))
        charts.append(marks.get("vorlane-chart", 99999) - marks.get("vorlane-value", 0))
        # The band is drawn: the year has more readings than the chart has room for.
        band = driver.execute_script("const c = document.querySelector('.chart'); return c && c.dataset.band")
        if not band or int(band) == 0:
            print("the year's chart drew no band", file=sys.stderr)
    driver.quit()
    server.terminate()
    server.wait(10)
print(f"page_kib {weight / 1024:.1f} value_ms {statistics.median(value_ms):.1f} "
      f"year_chart_ms {statistics.median(chart_ms):.1f} compare_chart_ms {statistics.median(compare_ms):.1f}")
