// Signing in, and acknowledging an open alarm: offered only where the
// server says so (GET /api/session), every name and comment shown as text.
"use strict";

(() => {
  const languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || "fr"];
  const english = String(languages[0]).toLowerCase().startsWith("en");

  const TEXT = english ? {
    signIn: "Sign in",
    name: "Name",
    password: "Password",
    signedIn: (name) => `Signed in: ${name}`,
    signOut: "Sign out",
    wrong: "Wrong name or password.",
    slowed: (seconds) => `Too many failed sign-ins: try again in ${seconds} s.`,
    acknowledge: "Acknowledge",
    acknowledgeTitle: (alarm) => `Acknowledge alarm ${alarm}`,
    comment: "Comment (required)",
    record: "Record",
    cancel: "Cancel",
    acknowledged: (alarm) => `Alarm ${alarm} acknowledged.`,
    closed: (alarm) => `Alarm ${alarm} is closed already.`,
    ended: "Your session has ended: sign in again.",
    refused: (text) => `Refused: ${text}`,
    unreachable: "The web server does not answer.",
  } : {
    signIn: "Se connecter",
    name: "Nom",
    password: "Mot de passe",
    signedIn: (name) => `Connecté : ${name}`,
    signOut: "Se déconnecter",
    wrong: "Nom ou mot de passe incorrect.",
    slowed: (seconds) => `Trop d’essais manqués : réessayez dans ${seconds} s.`,
    acknowledge: "Acquitter",
    acknowledgeTitle: (alarm) => `Acquitter l’alarme ${alarm}`,
    comment: "Commentaire (obligatoire)",
    record: "Enregistrer",
    cancel: "Annuler",
    acknowledged: (alarm) => `Alarme ${alarm} acquittée.`,
    closed: (alarm) => `L’alarme ${alarm} est déjà close.`,
    ended: "Votre session est terminée : reconnectez-vous.",
    refused: (text) => `Refusé : ${text}`,
    unreachable: "Le serveur web ne répond pas.",
  };

  const element = (tag, className, text) => {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  };

  // {name, csrf, sign_in, acknowledge} as the server last said.
  let session = { name: null, csrf: null, sign_in: false, acknowledge: false };
  const area = document.getElementById("operator");
  const note = element("p", "operator-note");
  note.setAttribute("role", "status");

  async function post(path, body) {
    try {
      const headers = { "Content-Type": "application/json" };
      if (session.csrf) headers["X-CSRF-Token"] = session.csrf;
      const answer = await fetch(path, { method: "POST", headers, body: JSON.stringify(body), cache: "no-store" });
      return { status: answer.status, text: (await answer.text()).trim(), retry: answer.headers.get("Retry-After") };
    } catch {
      return { status: 0, text: "" };
    }
  }

  // Whether signing in is offered here, then, where the page's sign says
  // there is one, the session: a page nobody signed in on asks nothing
  // that answers 401.
  async function readSession() {
    try {
      const offer = await fetch("/api/sign-in", { cache: "no-store" });
      if (offer.ok) session = { name: null, csrf: null, ...JSON.parse(await offer.text()) };
      if (session.sign_in && document.cookie.split("; ").includes("vorlane-signed-in=1")) {
        const answer = await fetch("/api/session", { cache: "no-store" });
        if (answer.status === 200 || answer.status === 401) session = JSON.parse(await answer.text());
        if (answer.status === 401) document.cookie = "vorlane-signed-in=; Path=/; SameSite=Strict; Max-Age=0";
      }
    } catch {
      // The page goes on without; the next sign-in asks again.
    }
    show();
  }

  function labelled(text, input) {
    const label = element("label", null, text);
    label.append(input);
    return label;
  }

  function signInForm() {
    const form = element("form", "sign-in");
    const name = element("input");
    name.name = "name";
    name.autocomplete = "username";
    name.required = true;
    const password = element("input");
    password.type = "password";
    password.name = "password";
    password.autocomplete = "current-password";
    password.required = true;
    form.append(labelled(TEXT.name, name), labelled(TEXT.password, password), element("button", null, TEXT.signIn));
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const answer = await post("/api/sign-in", { name: name.value, password: password.value });
      password.value = "";
      if (answer.status === 200) {
        note.textContent = "";
        await readSession();
        return;
      }
      note.textContent = answer.status === 401 ? TEXT.wrong
        : answer.status === 429 ? TEXT.slowed(answer.retry || "30")
        : answer.status === 0 ? TEXT.unreachable : TEXT.refused(answer.text);
    });
    return form;
  }

  function signedIn() {
    const line = element("p", "signed-in", TEXT.signedIn(session.name) + " ");
    const out = element("button", null, TEXT.signOut);
    out.type = "button";
    out.addEventListener("click", async () => {
      await post("/api/sign-out", {});
      await readSession();
    });
    line.append(out);
    return line;
  }

  function show() {
    const parts = [];
    if (session.name) parts.push(signedIn());
    else if (session.sign_in) parts.push(signInForm());
    if (parts.length) parts.push(note);
    area.replaceChildren(...parts);
    offerAcknowledging();
  }

  // The form for one alarm, under its line until recorded or cancelled.
  function acknowledgeForm(item) {
    const alarm = Number(item.dataset.alarm);
    const form = element("form", "acknowledge");
    const legend = element("p", "acknowledge-title", TEXT.acknowledgeTitle(alarm));
    const comment = element("input");
    comment.name = "comment";
    comment.required = true;
    comment.maxLength = 200;
    const cancel = element("button", null, TEXT.cancel);
    cancel.type = "button";
    cancel.addEventListener("click", () => { form.remove(); });
    form.append(legend, labelled(TEXT.comment, comment), element("button", null, TEXT.record), cancel);
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const answer = await post("/api/acknowledge", { alarm, table: item.dataset.table, comment: comment.value });
      if (answer.status === 401) {
        form.remove();
        note.textContent = TEXT.ended;
        await readSession();
        return;
      }
      note.textContent = answer.status === 200 ? TEXT.acknowledged(alarm)
        : answer.status === 409 ? TEXT.closed(alarm)
        : answer.status === 0 ? TEXT.unreachable : TEXT.refused(answer.text);
      if (answer.status === 200 || answer.status === 409) form.remove();
    });
    return form;
  }

  // An "Acknowledge" button on each open alarm nobody has acknowledged.
  function offerAcknowledging() {
    const may = Boolean(session.name && session.acknowledge);
    for (const item of document.querySelectorAll(".alarms li[data-alarm]")) {
      const button = item.querySelector("button.acknowledge-alarm");
      const wanted = may && item.dataset.acknowledged === "false";
      if (!wanted) {
        if (button) button.remove();
        continue;
      }
      if (button) continue;
      const offer = element("button", "acknowledge-alarm", TEXT.acknowledge);
      offer.type = "button";
      offer.addEventListener("click", () => {
        const list = item.closest(".alarms");
        if (!list.parentElement.querySelector(`form.acknowledge[data-alarm="${item.dataset.alarm}"]`)) {
          const form = acknowledgeForm(item);
          form.dataset.alarm = item.dataset.alarm;
          list.after(form);
          form.querySelector("input").focus();
        }
      });
      item.append(" ", offer);
    }
  }

  // The alarms' lines are made again as they change: offer on the new ones.
  new MutationObserver(offerAcknowledging).observe(document.getElementById("cards"), { childList: true, subtree: true });
  readSession();
})();
