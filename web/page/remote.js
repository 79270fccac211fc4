// klv640d's web remote: keeps the service's state as its WebSocket tells it, draws each unit as a
// strip of faders and mode buttons beside the show's scenes and cues, and sends the user's changes.
// A fader moves by keys or by a drag from its cap, never by a touch elsewhere on it: on a phone
// the faders take most of the width, and the page must scroll under a finger that only passes.
// A module: strict, deferred, and nothing of it on the page's global scope.

const LOST_AFTER_MS = 1500; // the service pings every 0.5 s, so this much silence is a lost link
const RETRY_MS = 1000;
const HOLD_MS = 1500;
const TOKEN_KEY = "klv640.token";
const LOST_TEXT = "Connection to the service lost. Reconnecting...";
const WRONG_TOKEN = "wrong-token"; // the error code of a token the service did not take
const LOCAL_TEXT = "Local control at the unit: levels are set there";
// The mode's names as the service writes and reads them.
const MODE = { remote: "remote", local: "local" };

// ---------------------------------------------------------------------------------------------
// State store: what the service last said, and the strips drawn for it.

const store = {
  online: false,
  role: "viewer",
  roleReason: "",
  // The unit's vocabulary, from the state message: every position's text (0 is +12 dB), the
  // channels, the Off position (the last) and the marks printed beside each fader.
  scale: [],
  channels: [],
  off: 0,
  marks: [],
  strips: new Map(), // unit name -> strip view
  order: null, // unit names as drawn; null before the first state
  drawn: false,
};
const holding = new Set(); // faders held at a value sent, awaiting the service's report

function canOperate() {
  return store.online && store.role === "operator";
}

// ---------------------------------------------------------------------------------------------
// Small DOM helpers.

const $ = (selector) => document.querySelector(selector);

function el(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === "className" || key === "textContent" || key === "type") node[key] = value;
    else node.setAttribute(key, value);
  }
  node.append(...children);
  return node;
}

// Reuses a list's children by index, so focus and scroll stay put when the list is redrawn.
function syncList(list, items, make, update) {
  while (list.children.length > items.length) list.lastElementChild.remove();
  while (list.children.length < items.length) list.append(make());
  items.forEach((item, index) => update(list.children[index], item, index));
}

// ---------------------------------------------------------------------------------------------
// Connection: one WebSocket at a time, the token first, a lost link noticed and mended.

const link = { socket: null, lastHeard: 0, retries: 0, retryTimer: 0 };

function connect() {
  const url = new URL("ws", location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  const socket = new WebSocket(url);
  link.socket = socket;
  link.lastHeard = performance.now();
  socket.onopen = () => {
    const token = loadToken();
    if (token) socket.send(JSON.stringify({ type: "token", token }));
  };
  socket.onmessage = (event) => {
    link.lastHeard = performance.now();
    receive(event.data);
  };
  socket.onclose = socket.onerror = () => {
    if (socket === link.socket) loseLink();
  };
}

function loseLink() {
  const socket = link.socket;
  link.socket = null;
  if (socket) {
    socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
    socket.close();
  }
  showOffline();
  clearTimeout(link.retryTimer);
  // At once after a link that worked, then once a second.
  link.retryTimer = setTimeout(connect, link.retries++ === 0 ? 0 : RETRY_MS);
}

// Covers a socket that never opens as well as one that goes silent.
function watchLiveness() {
  if (link.socket && performance.now() - link.lastHeard > LOST_AFTER_MS) loseLink();
}

function send(message) {
  if (!link.socket || link.socket.readyState !== WebSocket.OPEN) return false;
  link.socket.send(JSON.stringify(message));
  return true;
}

function receive(data) {
  let message;
  try {
    message = JSON.parse(data);
  } catch {
    return;
  }
  const handler = message && handlers[message.type];
  if (handler) handler(message);
}

const handlers = {
  state: onState,
  unit: (message) => updateStrip(message.unit),
  level: onLevel,
  mode: onMode,
  show: (message) => renderShow(message.show),
  result: onResult,
  error: onError,
  ping: () => {},
};

function showOffline() {
  store.online = false;
  document.body.dataset.link = "lost";
  document.body.classList.add("offline");
  $("#banner").textContent = LOST_TEXT;
  refreshEnabled();
}

function showOnline() {
  store.online = true;
  link.retries = 0;
  document.body.dataset.link = "live";
  document.body.classList.remove("offline");
  $("#banner").textContent = "";
  refreshEnabled();
}

// ---------------------------------------------------------------------------------------------
// Operator token: typed once, kept for the browser session.

let tokenFallback = ""; // where storage is refused

function loadToken() {
  try {
    return sessionStorage.getItem(TOKEN_KEY) || "";
  } catch {
    return tokenFallback;
  }
}

function saveToken(token) {
  tokenFallback = token;
  try {
    if (token) sessionStorage.setItem(TOKEN_KEY, token);
    else sessionStorage.removeItem(TOKEN_KEY);
  } catch {
    // kept in tokenFallback
  }
}

function onTokenSubmit(event) {
  event.preventDefault();
  const field = $("#token");
  saveToken(field.value);
  if (field.value) send({ type: "token", token: field.value });
  field.value = "";
}

// ---------------------------------------------------------------------------------------------
// Messages from the service.

function onState(message) {
  store.role = message.role;
  store.roleReason = message.roleReason || "";
  store.scale = Array.isArray(message.scale) ? message.scale : [];
  const vocabulary = [message.channels, message.marks].every(Array.isArray) && Number.isInteger(message.offPosition);
  if (vocabulary && (store.off !== message.offPosition || store.channels.length !== message.channels.length)) {
    store.order = null; // the strips are drawn again for the new vocabulary
  }
  store.channels = vocabulary ? message.channels : [];
  store.off = vocabulary ? message.offPosition : 0;
  store.marks = vocabulary ? message.marks : [];
  document.documentElement.style.setProperty("--off", String(store.off));
  document.documentElement.style.setProperty("--channels", String(store.channels.length));
  renderRole(message.tokenNeeded);
  renderStrips(message.units || []);
  renderShow(message.show);
  showOnline();
  if (!store.drawn) {
    store.drawn = true;
    performance.mark("klv-state-drawn");
    document.body.dataset.drawn = "1";
  }
}

function onLevel(message) {
  const fader = store.strips.get(message.unit)?.faders[message.channel - 1];
  if (fader) receiveLevel(fader, message.position);
}

function onMode(message) {
  const strip = store.strips.get(message.unit);
  if (!strip) return;
  strip.mode = message.mode;
  showMode(strip);
  refreshStripEnabled(strip);
}

function onResult(message) {
  const result = $("#result");
  const lines = message.text || (message.units || []).map((unit) => `${unit.name}: ${unit.text}`).join("\n");
  result.textContent = lines;
  result.classList.toggle("failed", !message.ok);
}

function onError(message) {
  // Refusals carry no reference to what they refuse: any of them ends every hold, so no fader
  // waits for a value that will not come.
  for (const fader of [...holding]) endHold(fader, true);
  if (message.code === WRONG_TOKEN) saveToken("");
  showNotice(message.message);
}

// The same refusal again (one per frame of a refused drag) is not news for a screen reader.
function showNotice(text) {
  const notice = $(".notice");
  if (notice.textContent !== (text || "")) notice.textContent = text || "";
}

function renderRole(tokenNeeded) {
  const operating = store.role === "operator";
  $("#role").textContent = operating ? "Operating" : "Read-only";
  $(".reason").textContent = operating ? "" : store.roleReason;
  // Nothing to type where a token would change nothing; a stored one is still sent.
  $("form.token").hidden = tokenNeeded === false;
  if (operating) showNotice("");
}

// ---------------------------------------------------------------------------------------------
// Strips: drawn whole when the list of units changes, updated in place otherwise.

function renderStrips(units) {
  const names = units.map((unit) => unit.name);
  const same = store.order !== null && names.length === store.order.length &&
    names.every((name, i) => name === store.order[i]);
  if (!same) {
    for (const strip of store.strips.values()) strip.faders.forEach(cancelGesture);
    store.strips.clear();
    store.order = names;
    const main = $("main");
    main.replaceChildren(...units.map((unit, index) => buildStrip(unit.name, index)));
    if (!units.length) main.append(el("p", { className: "placeholder", textContent: "The service has no units." }));
  }
  units.forEach(updateStrip);
}

function buildStrip(name, index) {
  const headingId = `strip-${index}-name`;
  const strip = { name, up: false, mode: null, faders: [] };
  const faderBox = el("div", { className: "faders" });
  store.channels.forEach((channel) => {
    const fader = buildFader(strip, channel.channel, channel);
    strip.faders.push(fader);
    faderBox.append(fader.box);
  });
  strip.link = el("p", { className: "link", textContent: "Not connected" });
  // Below the faders, so that they stay put when it comes and goes; the faders name it as their
  // description while it shows.
  strip.localNote = el("p", { className: "local-note", id: `strip-${index}-local`, textContent: LOCAL_TEXT });
  strip.localNote.hidden = true;
  strip.remote = buildModeButton(strip, MODE.remote, "Remote");
  strip.local = buildModeButton(strip, MODE.local, "Local");
  strip.section = el("section", { className: "strip down", "data-unit": name, "aria-labelledby": headingId }, [
    el("div", { className: "strip-head" }, [el("h2", { id: headingId, textContent: name }), strip.link]),
    faderBox,
    strip.localNote,
    el("div", { className: "mode", role: "group", "aria-label": `${name} mode` }, [strip.remote, strip.local]),
  ]);
  store.strips.set(name, strip);
  return strip.section;
}

function buildModeButton(strip, mode, caption) {
  const button = el("button", { type: "button", textContent: caption, "aria-pressed": "false" });
  button.addEventListener("click", () => {
    if (strip.mode !== mode) send({ type: "setMode", unit: strip.name, mode });
  });
  return button;
}

function updateStrip(unit) {
  const strip = unit && store.strips.get(unit.name);
  if (!strip) return;
  strip.up = unit.up === true;
  strip.mode = strip.up ? unit.mode : null;
  strip.link.textContent = strip.up ? "Connected" : "Not connected";
  strip.section.classList.toggle("down", !strip.up);
  showMode(strip);
  refreshStripEnabled(strip);
  strip.faders.forEach((fader, i) => receiveLevel(fader, strip.up && unit.levels ? unit.levels[i] : null));
}

function showMode(strip) {
  strip.remote.setAttribute("aria-pressed", String(strip.mode === MODE.remote));
  strip.local.setAttribute("aria-pressed", String(strip.mode === MODE.local));
}

// A unit in Local takes its levels from its own panel, so its faders are disabled; its mode
// buttons are not, as Remote is how the room takes the unit back.
function refreshStripEnabled(strip) {
  const off = !(canOperate() && strip.up);
  const local = strip.mode === MODE.local;
  strip.remote.disabled = strip.local.disabled = off;
  strip.localNote.hidden = !local;
  for (const fader of strip.faders) {
    if (off || local) cancelGesture(fader);
    fader.input.disabled = off || local;
    if (local) fader.input.setAttribute("aria-describedby", strip.localNote.id);
    else fader.input.removeAttribute("aria-describedby");
  }
}

function refreshSceneButtons() {
  for (const button of document.querySelectorAll(".scenes button")) button.disabled = !canOperate();
}

function refreshEnabled() {
  for (const strip of store.strips.values()) refreshStripEnabled(strip);
  refreshSceneButtons();
}

// ---------------------------------------------------------------------------------------------
// Faders: the slider's value is Off - position, so the keyboard's Up and Right are louder. The
// native slider takes no pointer (it would jump to wherever it is touched, and keep the page from
// scrolling); a grip laid over its cap takes the drags, and the slider stays for keys and
// screen readers.

function buildFader(strip, channel, { name, label }) {
  const input = el("input", {
    type: "range", className: "fader", min: "0", max: String(store.off), step: "1", value: "0",
    "data-channel": String(channel), "aria-label": `${strip.name} ${name} level`,
    "aria-orientation": "vertical", "aria-valuetext": "unknown",
  });
  const output = el("output", { className: "value", "aria-hidden": "true" });
  const scale = el("div", { className: "scale", "aria-hidden": "true" }, store.marks.map(({ text, position }) => {
    const mark = el("span", { textContent: text });
    mark.style.setProperty("--p", position);
    return mark;
  }));
  const grip = el("div", { className: "grip", "aria-hidden": "true" });
  const slot = el("div", { className: "slot" }, [scale, input, grip]);
  const box = el("div", { className: "channel unknown" }, [
    output,
    slot,
    el("span", { className: "label", "aria-hidden": "true", textContent: label }),
  ]);
  const fader = {
    strip, channel, input, output, box, slot, grip,
    known: null, // the position the service last reported
    pointer: null, // the pointer dragging this fader, null when none
    grab: null, // where the drag began: { y, position, step (pixels a position) }
    moved: false, // the drag changed the value
    wanted: null, // the position under the finger, sent at the next frame
    sent: null, // the position last sent during this drag
    frame: 0,
    hold: null, // the position shown until the service reports it
    holdTimer: 0,
  };
  grip.addEventListener("pointerdown", (event) => startDrag(fader, event));
  grip.addEventListener("pointermove", (event) => followPointer(fader, event));
  // A release the window never saw still ends the drag, as the grip loses the pointer.
  grip.addEventListener("lostpointercapture", (event) => {
    if (fader.pointer === event.pointerId) endDrag(fader);
  });
  input.addEventListener("input", () => onFaderInput(fader));
  return fader;
}

// The one place where a fader shows a position: value, spoken text, visible text, fill.
function showPosition(fader, position) {
  const known = Number.isInteger(position) && position >= 0 && position <= store.off;
  const text = known ? store.scale[position] ?? "" : "";
  const value = String(known ? store.off - position : 0);
  if (fader.input.value !== value) fader.input.value = value;
  fader.input.setAttribute("aria-valuetext", known ? text : "unknown");
  fader.slot.style.setProperty("--v", value); // the fill, and where the grip sits
  fader.output.textContent = text;
  fader.box.classList.toggle("unknown", !known);
}

function receiveLevel(fader, position) {
  fader.known = position;
  if (fader.pointer !== null) return; // the finger rules until it lets go
  if (fader.hold !== null) {
    if (position !== fader.hold) return; // an echo of an earlier value
    endHold(fader, false);
  }
  showPosition(fader, position);
}

function sendLevel(fader, position) {
  fader.sent = position;
  send({ type: "setLevel", unit: fader.strip.name, channel: fader.channel, position });
}

function onFaderInput(fader) {
  const position = store.off - Number(fader.input.value);
  showPosition(fader, position);
  if (fader.pointer !== null) {
    fader.moved = true;
    fader.wanted = position;
    if (!fader.frame) fader.frame = requestAnimationFrame(() => sendWanted(fader));
  } else {
    // A key step (or anything not dragged) goes at once.
    sendLevel(fader, position);
    startHold(fader, position);
  }
}

function sendWanted(fader) {
  fader.frame = 0;
  if (fader.wanted !== null && fader.wanted !== fader.sent) sendLevel(fader, fader.wanted);
}

// The drag moves the fader by as much as the pointer moves from where it took the cap, so the cap
// does not jump to the pointer.
function startDrag(fader, event) {
  if (fader.input.disabled || fader.pointer !== null || event.button !== 0) return;
  event.preventDefault(); // no text selected, no mouse events made up after a touch
  fader.grip.setPointerCapture(event.pointerId);
  fader.input.focus({ preventScroll: true }); // as a click on a slider does: the keys follow
  endHold(fader, false);
  const length = fader.input.getBoundingClientRect().height;
  const cap = parseFloat(getComputedStyle(fader.input).getPropertyValue("--thumb-len")) || 0;
  fader.grab = { y: event.clientY, position: store.off - Number(fader.input.value), step: Math.max(1, length - cap) / store.off };
  fader.pointer = event.pointerId;
  fader.moved = false;
  fader.wanted = null;
  fader.sent = null;
}

function followPointer(fader, event) {
  if (fader.pointer !== event.pointerId) return;
  const { y, position, step } = fader.grab;
  const next = Math.min(store.off, Math.max(0, Math.round(position + (event.clientY - y) / step)));
  const value = String(store.off - next);
  if (fader.input.value === value) return;
  fader.input.value = value;
  onFaderInput(fader);
}

function endDrag(fader) {
  fader.pointer = null;
  cancelAnimationFrame(fader.frame);
  fader.frame = 0;
  if (!fader.moved) {
    showPosition(fader, fader.known);
    return;
  }
  if (fader.wanted !== fader.sent) sendLevel(fader, fader.wanted);
  startHold(fader, fader.wanted);
}

// A blur (the window left mid-drag) ends every drag, as no pointerup may follow it.
function onPointerEnd(event) {
  for (const strip of store.strips.values())
    for (const fader of strip.faders)
      if (fader.pointer !== null && (event.type === "blur" || fader.pointer === event.pointerId)) endDrag(fader);
}

function startHold(fader, position) {
  fader.hold = position;
  holding.add(fader);
  clearTimeout(fader.holdTimer);
  fader.holdTimer = setTimeout(() => endHold(fader, true), HOLD_MS);
  showPosition(fader, position);
}

function endHold(fader, showKnown) {
  if (fader.hold === null) return;
  fader.hold = null;
  holding.delete(fader);
  clearTimeout(fader.holdTimer);
  if (showKnown) showPosition(fader, fader.known);
}

// A fader that can no longer be worked shows what the service last said.
function cancelGesture(fader) {
  if (fader.pointer === null && fader.hold === null) return;
  fader.pointer = null;
  cancelAnimationFrame(fader.frame);
  fader.frame = 0;
  endHold(fader, false);
  showPosition(fader, fader.known);
}

// ---------------------------------------------------------------------------------------------
// Scenes and cues.

function renderShow(show) {
  if (!show) return;
  const scenes = Array.isArray(show.scenes) ? show.scenes : [];
  const cues = Array.isArray(show.cues) ? show.cues : [];
  $(".no-show").hidden = show.file !== false;
  syncList($(".scene-list"), scenes, buildSceneItem, (item, scene) => {
    item.querySelector(".name").textContent = scene.name;
    item.querySelector(".fade").textContent = `${scene.fade} s`;
    item.querySelector("button").setAttribute("aria-label", `Recall ${scene.name}`);
  });
  syncList($(".cue-list"), cues, () => el("li"), (item, name, index) => {
    item.textContent = name;
    if (index === show.cue) item.setAttribute("aria-current", "step");
    else item.removeAttribute("aria-current");
  });
  refreshSceneButtons();
}

function buildSceneItem() {
  const name = el("span", { className: "name" });
  const button = el("button", { type: "button", textContent: "Recall" });
  button.addEventListener("click", () => send({ type: "recall", scene: name.textContent }));
  return el("li", {}, [name, el("span", { className: "fade" }), button]);
}

// ---------------------------------------------------------------------------------------------
// Start.

function start() {
  $("form.token").addEventListener("submit", onTokenSubmit);
  $(".scenes .undo").addEventListener("click", () => send({ type: "undo" }));
  $(".scenes .go").addEventListener("click", () => send({ type: "go" }));
  $(".scenes .back").addEventListener("click", () => send({ type: "back" }));
  window.addEventListener("pointerup", onPointerEnd);
  window.addEventListener("pointercancel", onPointerEnd);
  window.addEventListener("blur", onPointerEnd);
  refreshEnabled();
  setInterval(watchLiveness, 250);
  connect();
}

start();
