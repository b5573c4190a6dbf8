// The record's page: a card per record table with its newest reading,
// today's extremes and a chart, kept current by asking the server every
// five seconds (it reads the database once a period for every page).
"use strict";

(() => {
  const languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || "fr"];
  const english = String(languages[0]).toLowerCase().startsWith("en");
  const locale = english ? "en-GB" : "fr-FR";
  document.documentElement.lang = english ? "en" : "fr";

  const TEXT = english ? {
    title: "Temperatures",
    zone: "Time zone: ",
    warning: (server, zone, offset) => `Note: the database server's clock is at ${server} while ${zone} is at ${offset}; the times of the record are read as ${zone} times.`,
    ago: (text) => `${text} ago`,
    stale: "No recent reading",
    none: "no reading",
    today: "Today: ",
    lowHigh: (low, lowAt, high, highAt) => `low ${low} at ${lowAt} · high ${high} at ${highAt}`,
    ranges: ["6 h", "24 h", "7 days", "30 days", "1 year", "All"],
    period: "Period",
    chart: (table, from, to, low, high) => `Temperatures of ${table} from ${from} to ${to}: lowest ${low}, highest ${high}`,
    pastTh: (time) => `; at or above TH for ${time}`,
    thresholds: (th, tl) => `TH ${th} · TL ${tl}`,
    aboveTh: "at or above TH",
    belowTl: "at or below TL",
    emptyChart: (table) => `No reading of ${table} in this period`,
    csv: "CSV",
    csvTitle: "The whole days of this period, as CSV",
    pdfDay: "Report of the day",
    pdfEve: "of the day before",
    pdfTitle: (day) => `The report of ${day} to sign, as PDF`,
    week: "The last seven days",
    weekColumns: ["Day", "Readings", "Lowest", "Highest", "Mean"],
    zoom: "Drag across the chart to zoom in.",
    compare: "Compare: previous period",
    sealIntact: "Sealed record: intact",
    alarmKinds: { high: "high temperature", low: "low temperature", silent: "thermometer silent", "not-stored": "no reading stored", "journal-failing": "journal failing", "table-damaged": "record table damaged" },
    alarm: (number, kind, since) => `Alarm ${number}: ${kind} since ${since}`,
    alarmCleared: "over",
    alarmWaiting: "not acknowledged",
    alarmAcknowledged: (by, comment) => `acknowledged by ${by}: ${comment}`,
    sealFound: (changed, removed, added, bad) => `Sealed record: NOT intact — ${[
      [changed, "row changed", "rows changed"], [removed, "row removed", "rows removed"],
      [added, "row added by hand", "rows added by hand"], [bad, "bad seal", "bad seals"]]
      .filter(([n]) => n > 0).map(([n, one, many]) => `${n} ${n === 1 ? one : many}`).join(", ")}`,
    previous: (from, to, low, high, mean) => `Previous period (${from} to ${to}): lowest ${low}, highest ${high}, mean ${mean}`,
    previousNone: (from, to) => `Previous period (${from} to ${to}): no reading`,
    loading: "Loading the readings…",
    databaseAway: (since) => since ? `The database has not answered since ${since}` : "The database does not answer",
    webAway: "The web server does not answer",
    refused: "Request refused: ",
    temperature: "Temperature",
  } : {
    title: "Températures",
    zone: "Fuseau : ",
    warning: (server, zone, offset) => `Attention : l’horloge du serveur de base de données est à ${server} alors que ${zone} est à ${offset} ; les heures du relevé sont lues comme celles de ${zone}.`,
    ago: (text) => `il y a ${text}`,
    stale: "Pas de relevé récent",
    none: "aucun relevé",
    today: "Aujourd’hui : ",
    lowHigh: (low, lowAt, high, highAt) => `min ${low} à ${lowAt} · max ${high} à ${highAt}`,
    ranges: ["6 h", "24 h", "7 jours", "30 jours", "1 an", "Tout"],
    period: "Période",
    chart: (table, from, to, low, high) => `Températures de ${table} du ${from} au ${to} : minimum ${low}, maximum ${high}`,
    pastTh: (time) => ` ; au niveau de TH ou au-dessus pendant ${time}`,
    thresholds: (th, tl) => `TH ${th} · TL ${tl}`,
    aboveTh: "au niveau de TH ou au-dessus",
    belowTl: "au niveau de TL ou au-dessous",
    emptyChart: (table) => `Aucun relevé de ${table} sur cette période`,
    csv: "CSV",
    csvTitle: "Les journées entières de cette période, en CSV",
    pdfDay: "Rapport du jour",
    pdfEve: "de la veille",
    pdfTitle: (day) => `Le rapport du ${day} à signer, en PDF`,
    week: "Les sept derniers jours",
    weekColumns: ["Jour", "Relevés", "Minimum", "Maximum", "Moyenne"],
    zoom: "Glisser sur le graphique pour zoomer.",
    compare: "Comparer : période précédente",
    sealIntact: "Relevé scellé : intact",
    alarmKinds: { high: "température haute", low: "température basse", silent: "le thermomètre ne répond plus", "not-stored": "aucune mesure enregistrée", "journal-failing": "journal des mesures inutilisable", "table-damaged": "table des mesures endommagée" },
    alarm: (number, kind, since) => `Alarme ${number} : ${kind} depuis ${since}`,
    alarmCleared: "terminée",
    alarmWaiting: "non acquittée",
    alarmAcknowledged: (by, comment) => `acquittée par ${by} : ${comment}`,
    sealFound: (changed, removed, added, bad) => `Relevé scellé : NON intact — ${[
      [changed, "ligne modifiée", "lignes modifiées"], [removed, "ligne supprimée", "lignes supprimées"],
      [added, "ligne ajoutée à la main", "lignes ajoutées à la main"], [bad, "sceau invalide", "sceaux invalides"]]
      .filter(([n]) => n > 0).map(([n, one, many]) => `${n} ${n === 1 ? one : many}`).join(", ")}`,
    previous: (from, to, low, high, mean) => `Période précédente (du ${from} au ${to}) : minimum ${low}, maximum ${high}, moyenne ${mean}`,
    previousNone: (from, to) => `Période précédente (du ${from} au ${to}) : aucun relevé`,
    loading: "Chargement des relevés…",
    databaseAway: (since) => since ? `La base de données ne répond pas depuis ${since}` : "La base de données ne répond pas",
    webAway: "Le serveur web ne répond pas",
    refused: "Demande refusée : ",
    temperature: "Température",
  };

  // Quick ranges: the name in the address (#7d), and how far back.
  const RANGES = [["6h", 6 * 3600], ["24h", 86400], ["7d", 7 * 86400], ["30d", 30 * 86400], ["year", 365 * 86400], ["all", null]];
  const POLL_MS = 5000;
  // How often the server reads the database at most (/api/tables says).
  let readPeriod = 5;
  const CHART_HEIGHT = 240;

  const celsiusFormat = new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const celsius = (value) => `${celsiusFormat.format(value)} °C`;
  let zone = "UTC";
  let dateTime = null;
  let timeOfDay = null;
  let dayFormat = null;

  const $ = (id) => document.getElementById(id);
  const element = (tag, className, text) => {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  };

  // What went wrong, told in the reader's words: the database away (503),
  // the web server out of reach, or a request it refused.
  class Trouble extends Error {
    constructor(kind, text) {
      super(text || kind);
      this.kind = kind;
    }
  }

  async function getJson(path) {
    let answer;
    try {
      answer = await fetch(path, { cache: "no-store" });
    } catch {
      throw new Trouble("web");
    }
    const text = await answer.text();
    if (answer.status === 503) throw new Trouble("database");
    if (!answer.ok) throw new Trouble("refused", text.trim() || answer.statusText);
    return JSON.parse(text);
  }

  function useZone(name) {
    zone = name;
    dateTime = new Intl.DateTimeFormat(locale, { timeZone: zone, year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", second: "2-digit" });
    timeOfDay = new Intl.DateTimeFormat(locale, { timeZone: zone, hour: "2-digit", minute: "2-digit" });
    dayFormat = new Intl.DateTimeFormat("en", { timeZone: zone, year: "numeric", month: "2-digit", day: "2-digit" });
  }
  const formatInstant = (seconds) => dateTime.format(new Date(seconds * 1000));

  // The time axis in the record's zone and the reader's language: hours,
  // with the day under the first tick of each; days; months; years.
  function timeTicks(u, splits, axis, space, step) {
    const format = (options) => new Intl.DateTimeFormat(locale, { timeZone: zone, ...options });
    if (step >= 365 * 86400) return splits.map((s) => format({ year: "numeric" }).format(new Date(s * 1000)));
    if (step >= 28 * 86400) return splits.map((s) => format({ month: "short", year: "numeric" }).format(new Date(s * 1000)));
    const days = format({ day: "2-digit", month: "2-digit" });
    if (step >= 86400) return splits.map((s) => days.format(new Date(s * 1000)));
    let previous = null;
    return splits.map((s) => {
      const day = days.format(new Date(s * 1000));
      const label = day !== previous ? `${timeOfDay.format(new Date(s * 1000))}\n${day}` : timeOfDay.format(new Date(s * 1000));
      previous = day;
      return label;
    });
  }
  // YYYY-MM-DD from the parts themselves, whatever a locale's own order and
  // separators are.
  const dayOf = (seconds) => {
    const parts = Object.fromEntries(dayFormat.formatToParts(new Date(seconds * 1000)).map((part) => [part.type, part.value]));
    return `${parts.year}-${parts.month}-${parts.day}`;
  };

  function offsetText(seconds) {
    if (seconds === 0) return "UTC";
    const minutes = Math.abs(seconds) / 60;
    const pad = (n) => String(Math.floor(n)).padStart(2, "0");
    return `UTC${seconds < 0 ? "-" : "+"}${pad(minutes / 60)}:${pad(minutes % 60)}`;
  }

  function durationText(seconds) {
    const s = Math.max(0, Math.round(seconds));
    if (s < 60) return `${s} s`;
    if (s < 3600) return `${Math.floor(s / 60)} min`;
    if (s < 2 * 86400) return `${Math.floor(s / 3600)} h ${String(Math.floor(s / 60) % 60).padStart(2, "0")}`;
    return `${Math.floor(s / 86400)} ${english ? "days" : "jours"}`;
  }

  // The range the address names (#year), else 24 h, and whether the period
  // before is drawn beside it (#24h&compare=previous).
  const [hashRange, ...hashOptions] = location.hash.slice(1).split("&");
  const named = RANGES.findIndex(([name]) => name === hashRange);
  const initialRange = named >= 0 ? named : 1;
  const initialCompare = hashOptions.includes("compare=previous");
  const keepInAddress = (range, compare) =>
    history.replaceState(null, "", `#${RANGES[range][0]}${compare ? "&compare=previous" : ""}`);
  // The chart's series, in the order drawn: the band under the line.
  const SERIES = { high: 1, low: 2, temperature: 3, th: 4, tl: 5, previous: 6 };
  const marks = { value: false, chart: false };
  const mark = (what) => {
    if (!marks[what]) {
      marks[what] = true;
      performance.mark(`vorlane-${what}`);
    }
  };

  class Card {
    constructor(table, index) {
      this.table = table;
      this.range = initialRange;
      this.compare = initialCompare;
      this.view = null; // {from, to} of a zoom, else the quick range's
      this.pace = 300;
      this.newest = null; // {t, receivedAt, age}
      this.chart = null;
      this.loading = 0;

      this.root = element("section", "card");
      this.root.setAttribute("aria-labelledby", `table-${index}`);
      // The thermometer's name where its record has one, the table's in
      // small type under it; always as text.
      this.heading = element("h2", "", table);
      this.heading.id = `table-${index}`;
      this.where = element("p", "where");
      this.label = table;
      this.value = element("p", "value", "—");
      // The word, not the colour alone, says a threshold is reached.
      this.past = element("p", "past");
      this.thermostat = element("p", "thermostat");
      this.when = element("p", "when");
      this.time = element("time");
      this.age = element("span", "age");
      this.staleNote = element("span", "stale-note");
      this.when.append(this.time, " · ", this.age, " ", this.staleNote);
      // The seals' verdict, where the server checks them: in words, the
      // colour only beside them.
      this.seal = element("p", "seal");
      this.sealOffered = true;
      // Open alarms, one line each, as text: who acknowledged and why come
      // from people.
      this.alarms = element("ul", "alarms");
      this.today = element("p", "today");
      this.buttons = element("div", "ranges");
      this.buttons.setAttribute("role", "group");
      this.buttons.setAttribute("aria-label", TEXT.period);
      RANGES.forEach((range, i) => {
        const button = element("button", "", TEXT.ranges[i]);
        button.type = "button";
        button.dataset.range = range[0];
        button.addEventListener("click", () => this.choose(i));
        this.buttons.append(button);
      });
      this.compareButton = element("button", "compare", TEXT.compare);
      this.compareButton.type = "button";
      this.compareButton.addEventListener("click", () => this.toggleCompare());
      this.buttons.append(this.compareButton);
      this.chartBox = element("div", "chart");
      this.chartBox.setAttribute("role", "img");
      this.info = element("p", "chart-info");
      this.pointed = element("span", "pointed", TEXT.zoom);
      this.csv = element("a", "csv", TEXT.csv);
      this.csv.title = TEXT.csvTitle;
      this.csv.setAttribute("download", "");
      // The day shown (the last of the chart's range) and the one before.
      this.pdfDay = element("a", "pdf", TEXT.pdfDay);
      this.pdfEve = element("a", "pdf", TEXT.pdfEve);
      for (const link of [this.pdfDay, this.pdfEve]) link.setAttribute("download", "");
      this.info.append(this.pointed, " · ", this.csv, " · ", this.pdfDay, " · ", this.pdfEve);
      this.previousInfo = element("p", "previous-info");
      // Each of the last seven days' figures, as the server counts them.
      this.week = element("table", "week");
      this.week.append(element("caption", "", TEXT.week));
      const head = element("tr");
      for (const name of TEXT.weekColumns) {
        const cell = element("th", "", name);
        cell.scope = "col";
        head.append(cell);
      }
      this.week.append(element("thead"), element("tbody"));
      this.week.tHead.append(head);
      this.root.append(this.heading, this.where, this.value, this.past, this.thermostat, this.when, this.alarms, this.seal, this.today, this.buttons, this.chartBox, this.info, this.previousInfo, this.week);
      this.pressButtons();
      // The box's width follows the layout (more cards, a turned phone).
      new ResizeObserver(() => this.resize()).observe(this.chartBox);
    }

    pressButtons() {
      [...this.buttons.children].forEach((button, i) => button.setAttribute("aria-pressed", String(i === this.range && !this.view)));
      this.compareButton.setAttribute("aria-pressed", String(this.compare));
    }

    choose(index) {
      this.range = index;
      this.view = null;
      this.pressButtons();
      keepInAddress(this.range, this.compare);
      this.loadSeries();
    }

    toggleCompare() {
      this.compare = !this.compare;
      this.pressButtons();
      keepInAddress(this.range, this.compare);
      this.loadSeries();
    }

    zoom(from, to) {
      if (!(to > from)) return;
      this.view = { from: Math.floor(from), to: Math.ceil(to) };
      this.pressButtons();
      this.loadSeries();
    }

    // The instants shown: a zoom, or the quick range up to now.
    shown() {
      if (this.view) return this.view;
      const span = RANGES[this.range][1];
      if (span === null) return null;
      const now = Math.floor(Date.now() / 1000);
      return { from: now - span, to: now };
    }

    showName(name, place) {
      this.label = name || this.table;
      this.heading.textContent = this.label;
      this.where.textContent = name ? [place, this.table].filter(Boolean).join(" · ") : "";
    }

    showLatest(latest) {
      this.showName(latest.name, latest.place);
      this.showThresholds(latest);
      this.showAlarms(latest.alarms || []);
      if (latest.time === null) {
        this.value.textContent = "—";
        this.time.textContent = TEXT.none;
        this.time.removeAttribute("datetime");
        this.newest = null;
        this.tick();
        return false;
      }
      const t = Date.parse(latest.time) / 1000;
      const changed = !this.newest || this.newest.t !== t;
      this.newest = { t, age: latest.age_seconds, receivedAt: Date.now() };
      this.value.textContent = celsius(latest.celsius);
      this.time.textContent = formatInstant(t);
      this.time.setAttribute("datetime", latest.time);
      this.tick();
      return changed;
    }

    showAlarms(alarms) {
      // Left as they are while nothing changed, so a button on them stays.
      const seen = JSON.stringify(alarms);
      if (seen === this.alarmsSeen) return;
      this.alarmsSeen = seen;
      this.alarms.replaceChildren(...alarms.map((alarm) => {
        const state = [alarm.cleared ? TEXT.alarmCleared : "",
          alarm.acknowledged ? TEXT.alarmAcknowledged(alarm.by, alarm.comment) : TEXT.alarmWaiting].filter(Boolean).join(", ");
        const kind = TEXT.alarmKinds[alarm.kind] || alarm.kind;
        const item = element("li", alarm.acknowledged ? "acknowledged" : "waiting",
          `${TEXT.alarm(alarm.alarm, kind, formatInstant(Date.parse(alarm.since) / 1000))} — ${state}`);
        if (alarm.value !== null && (alarm.kind === "high" || alarm.kind === "low")) item.append(` (${celsius(Number(alarm.value.replace(",", ".")))})`);
        // Where the operator's script finds what to offer acknowledging.
        item.dataset.table = this.table;
        item.dataset.alarm = String(alarm.alarm);
        item.dataset.acknowledged = String(alarm.acknowledged);
        return item;
      }));
    }

    // TH and TL in force at the newest reading, and whether it reached one.
    showThresholds(latest) {
      const known = latest.th !== null && latest.th !== undefined && latest.tl !== null;
      this.thermostat.textContent = known ? TEXT.thresholds(celsius(latest.th), celsius(latest.tl)) : "";
      const above = known && latest.celsius !== null && latest.celsius >= latest.th;
      const below = known && latest.celsius !== null && latest.celsius <= latest.tl;
      this.value.classList.toggle("reached", above || below);
      this.past.classList.toggle("reached", above || below);
      this.past.textContent = above ? TEXT.aboveTh : below ? TEXT.belowTl : "";
    }

    // The age, and stale past two paces of the record and the time a new
    // reading may take to show: the server's read period and the page's own.
    tick() {
      if (!this.newest) {
        this.age.textContent = "";
        this.staleNote.textContent = "";
        this.root.classList.remove("stale");
        return;
      }
      const age = this.newest.age + (Date.now() - this.newest.receivedAt) / 1000;
      this.age.textContent = TEXT.ago(durationText(age));
      const stale = age > 2 * this.pace + readPeriod + POLL_MS / 1000;
      this.root.classList.toggle("stale", stale);
      this.staleNote.textContent = stale ? TEXT.stale : "";
    }

    async loadWeek() {
      const today = dayOf(Date.now() / 1000);
      const [year, month, date] = today.split("-").map(Number);
      const first = new Date(Date.UTC(year, month - 1, date - 6)).toISOString().slice(0, 10);
      let answer;
      try {
        answer = await getJson(`/api/days?table=${encodeURIComponent(this.table)}&from=${first}&to=${today}`);
      } catch (error) {
        showStatus(error);
        return;
      }
      const body = this.week.tBodies[0];
      body.replaceChildren();
      const dayName = new Intl.DateTimeFormat(locale, { timeZone: "UTC", weekday: "short", day: "numeric", month: "short" });
      for (const day of answer.days.slice().reverse()) {
        const row = element("tr");
        const [y, m, d] = day.day.split("-").map(Number);
        const name = element("th", "", dayName.format(new Date(Date.UTC(y, m - 1, d))));
        name.scope = "row";
        row.append(name, element("td", "", String(day.count)));
        for (const value of [day.lowest, day.highest, day.mean])
          row.append(element("td", "", value === null ? "—" : celsius(value)));
        body.append(row);
      }
    }

    // Asked with each new reading; the server answers from its last check.
    async loadSeal() {
      if (!this.sealOffered) return;
      let answer;
      try {
        answer = await fetch(`/api/verify?table=${encodeURIComponent(this.table)}`, { cache: "no-store" });
      } catch {
        return;
      }
      if (answer.status === 404) this.sealOffered = false;
      if (!answer.ok) return;
      const verdict = JSON.parse(await answer.text());
      if (verdict.intact === null) return; // being checked
      this.seal.classList.toggle("broken", !verdict.intact);
      this.seal.textContent = verdict.intact ? TEXT.sealIntact
        : TEXT.sealFound(verdict.changed.length, verdict.removed.length, verdict.added.length, verdict.bad_seals.length);
      this.seal.title = verdict.verified_at;
    }

    async loadToday() {
      this.loadWeek();
      this.loadSeal();
      const today = dayOf(Date.now() / 1000);
      try {
        const summary = await getJson(`/api/summary?table=${encodeURIComponent(this.table)}&from=${today}&to=${today}`);
        const at = (extreme) => timeOfDay.format(new Date(Date.parse(extreme.time)));
        this.today.textContent = TEXT.today + (summary.count === 0 ? TEXT.none
          : TEXT.lowHigh(celsius(summary.lowest.celsius), at(summary.lowest), celsius(summary.highest.celsius), at(summary.highest)));
      } catch (error) {
        showStatus(error);
      }
    }

    async loadSeries() {
      const shown = this.shown();
      const width = Math.max(100, this.chartBox.clientWidth);
      let path = `/api/series?table=${encodeURIComponent(this.table)}&points=${Math.min(10000, 4 * width)}`;
      if (shown) path += `&from=${shown.from}&to=${shown.to}`;
      if (this.compare) path += "&compare=previous";
      const asked = ++this.loading;
      let series;
      try {
        series = await getJson(path);
      } catch (error) {
        showStatus(error);
        return;
      }
      if (asked !== this.loading) return; // a later choice won
      this.draw(series, shown);
    }

    draw(series, shown) {
      if (series.pace_seconds) this.pace = series.pace_seconds;
      const xs = series.points.map((p) => p[0]);
      const ys = series.points.map((p) => p[1]);
      const readings = ys.filter((y) => y !== null);
      this.chartBox.dataset.points = String(readings.length);
      const from = shown ? shown.from : (xs.length ? xs[0] : 0);
      const to = shown ? shown.to : (xs.length ? xs[xs.length - 1] : 0);
      this.bounds = { from, to };
      // TH and TL as steps: at each point, those in force there (both in
      // time order, so one walk).
      const steps = series.thresholds || [];
      const ths = [];
      const tls = [];
      let next = 0;
      let step = null;
      for (const x of xs) {
        while (next < steps.length && steps[next][0] <= x) step = steps[next++];
        ths.push(step ? step[1] : null);
        tls.push(step ? step[2] : null);
      }
      // The time above TH the server counted on every reading of the range.
      const aboveTh = series.above_th_seconds;
      this.chartBox.setAttribute("aria-label", readings.length === 0 ? TEXT.emptyChart(this.label)
        : TEXT.chart(this.label, formatInstant(from), formatInstant(to), celsius(Math.min(...readings)), celsius(Math.max(...readings)))
          + (aboveTh !== null && aboveTh !== undefined ? TEXT.pastTh(durationText(aboveTh)) : ""));
      const days = shown ? `&from=${dayOf(from)}&to=${dayOf(to)}` : "";
      this.csv.href = `/export.csv?table=${encodeURIComponent(this.table)}${days}`;
      const day = dayOf(xs.length || shown ? to : Date.now() / 1000);
      const [year, month, date] = day.split("-").map(Number);
      const eve = new Date(Date.UTC(year, month - 1, date - 1)).toISOString().slice(0, 10);
      for (const [link, which] of [[this.pdfDay, day], [this.pdfEve, eve]]) {
        link.href = `/report.pdf?table=${encodeURIComponent(this.table)}&from=${which}&to=${which}`;
        link.title = TEXT.pdfTitle(which);
      }
      this.showPrevious(series);
      const previous = series.previous || [];
      const low = series.low || [];
      const high = series.high || [];
      // Three tables of their own times made one: a time another table
      // lacks is skipped over (undefined), a break kept (null) and widened
      // over the times of the others around it (a mode for each series, the
      // times first).
      const data = uPlot.join([[xs, ys, ths, tls], [previous.map((p) => p[0]), previous.map((p) => p[1])],
        [low.map((p) => p[0]), high.map((p) => p[1]), low.map((p) => p[1])]], [[0, 2, 1, 1], [0, 2], [0, 2, 2]]);
      if (!this.chart) this.chart = this.makeChart(Math.max(100, this.chartBox.clientWidth));
      this.chartBox.dataset.previous = String(previous.filter((p) => p[1] !== null).length);
      this.chartBox.dataset.band = String(low.filter((p) => p[1] !== null).length);
      this.chart.setData([data[0], data[5], data[6], data[1], data[2], data[3], data[4]]);
      mark("chart");
      this.tick();
    }

    // The period before: its span and figures beside the chart.
    showPrevious(series) {
      if (!this.compare || !series.previous_from) {
        this.previousInfo.textContent = "";
        return;
      }
      const from = formatInstant(Date.parse(series.previous_from) / 1000);
      const to = formatInstant(Date.parse(series.previous_to) / 1000);
      this.previousInfo.textContent = series.previous_lowest === null ? TEXT.previousNone(from, to)
        : TEXT.previous(from, to, celsius(series.previous_lowest), celsius(series.previous_highest), celsius(series.previous_mean));
    }

    makeChart(width) {
      const style = getComputedStyle(document.documentElement);
      const colour = (name) => style.getPropertyValue(name).trim();
      const axis = { stroke: colour("--text"), grid: { stroke: colour("--grid"), width: 1 }, ticks: { stroke: colour("--grid"), width: 1 } };
      const card = this;
      return new uPlot({
        width,
        height: CHART_HEIGHT,
        tzDate: (seconds) => uPlot.tzDate(new Date(seconds * 1000), zone),
        legend: { show: false },
        scales: { x: { time: true, range: (u, min, max) => (card.bounds && card.bounds.to > card.bounds.from ? [card.bounds.from, card.bounds.to] : [min, max]) } },
        series: [{},
          { label: "max", stroke: colour("--band"), width: 0, points: { show: false } },
          { label: "min", stroke: colour("--band"), width: 0, points: { show: false } },
          { label: TEXT.temperature, stroke: colour("--line"), width: 1.5, spanGaps: false, points: { show: false } },
          { label: "TH", stroke: colour("--th"), width: 1, dash: [6, 4], paths: uPlot.paths.stepped({ align: 1 }), points: { show: false } },
          { label: "TL", stroke: colour("--tl"), width: 1, dash: [2, 3], paths: uPlot.paths.stepped({ align: 1 }), points: { show: false } },
          { label: TEXT.compare, stroke: colour("--previous"), width: 1.25, dash: [5, 3], points: { show: false } }],
        bands: [{ series: [SERIES.high, SERIES.low], fill: colour("--band") }],
        axes: [{ ...axis, values: timeTicks }, { ...axis, size: 64, values: (u, values) => values.map((v) => celsiusFormat.format(v)) }],
        cursor: { drag: { x: true, y: false, setScale: false } },
        hooks: {
          setSelect: [(u) => {
            if (u.select.width < 3) return;
            const from = u.posToVal(u.select.left, "x");
            const to = u.posToVal(u.select.left + u.select.width, "x");
            u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
            card.zoom(from, to);
          }],
          setCursor: [(u) => {
            const i = u.cursor.idx;
            const y = i === null || i === undefined ? null : u.data[SERIES.temperature][i];
            card.pointed.textContent = y === null || y === undefined ? TEXT.zoom : `${formatInstant(u.data[0][i])} : ${celsius(y)}`;
          }],
        },
      }, [[], [], [], [], [], [], []], this.chartBox);
    }

    resize() {
      if (this.chart) this.chart.setSize({ width: Math.max(100, this.chartBox.clientWidth), height: CHART_HEIGHT });
    }

    remake() {
      if (!this.chart) return;
      const data = this.chart.data;
      this.chart.destroy();
      this.chart = this.makeChart(Math.max(100, this.chartBox.clientWidth));
      this.chart.setData(data);
    }
  }

  const cards = new Map();

  // When the page first saw the database away, where the server could not
  // say (a 503 carries no time).
  let awaySince = null;

  function showStatus(error, downSince) {
    const kind = error ? error.kind : null;
    if (kind === "database") {
      awaySince = downSince ? Date.parse(downSince) : (awaySince ?? Date.now());
    } else {
      awaySince = null;
    }
    const since = awaySince !== null && timeOfDay ? timeOfDay.format(new Date(awaySince)) : null;
    $("status").classList.toggle("trouble", Boolean(error));
    $("status").textContent = !error ? ""
      : kind === "database" ? TEXT.databaseAway(since)
      : kind === "web" ? TEXT.webAway
      : TEXT.refused + error.message;
  }

  function showZone(info) {
    $("zone").textContent = TEXT.zone + info.zone;
    const warning = $("warning");
    const differs = info.server_offset_seconds !== null && info.server_offset_seconds !== info.zone_offset_seconds;
    warning.hidden = !differs;
    warning.textContent = differs ? TEXT.warning(offsetText(info.server_offset_seconds), info.zone, offsetText(info.zone_offset_seconds)) : "";
  }

  // The newest readings of every table: new cards for new tables, and a
  // new reading brings today's extremes and a chart that ends now up to date.
  async function refresh() {
    let info;
    try {
      info = await getJson("/api/tables");
    } catch (error) {
      showStatus(error);
      return;
    }
    // Served from an older read while the server does not answer.
    showStatus(info.error ? new Trouble("database") : null, info.down_since);
    if (info.zone !== zone) useZone(info.zone);
    showZone(info);
    if (info.read_period_seconds) readPeriod = info.read_period_seconds;
    for (const latest of info.tables) {
      let card = cards.get(latest.table);
      const isNew = !card;
      if (isNew) {
        card = new Card(latest.table, cards.size);
        cards.set(latest.table, card);
        $("cards").append(card.root);
      }
      const changed = card.showLatest(latest);
      if (info.tables.length === 1 && latest.name) document.title = latest.name;
      mark("value");
      if (isNew || changed) {
        card.loadToday();
        if (isNew || !card.view) card.loadSeries();
      }
    }
  }

  document.title = english ? "Vorlane: temperatures" : "Vorlane : températures";
  $("title").textContent = TEXT.title;
  useZone(zone);
  $("status").textContent = TEXT.loading;
  refresh();
  setInterval(refresh, POLL_MS);
  // A tab brought back (or a page restored from the browser's history)
  // shows what it held when it was left until asked again: ask at once.
  document.addEventListener("visibilitychange", () => { if (!document.hidden) refresh(); });
  window.addEventListener("pageshow", (event) => { if (event.persisted) refresh(); });
  setInterval(() => cards.forEach((card) => card.tick()), 1000);
  window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => cards.forEach((card) => card.remake()));
})();
