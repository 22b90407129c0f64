// app.js - the web console's page: a tile for each running door, live.
//
// wk-sysop --web sends each door's screen over one WebSocket as JSON:
// runs of [row, column, PC attribute, text] that change, the cursor, the
// door's facts, pages, who holds the console and how a door ended.  Every
// text goes into the page as a text node (textContent), never as markup,
// so a screen can be read, selected and copied and nothing a caller types
// can act.  Clicking a tile opens that node large; taking its console
// sends the keyboard (and the button row) to the door.
"use strict";

const ROWS = 25, COLS = 80;
const doors = new Map();          // id -> door
let socket = null, selected = null, failures = 0, loginMode = false;
let audio = null, rings = 0;

const $ = (id) => document.getElementById(id);

// A blank screen: characters and attributes, row by row.
function blankScreen() {
  const s = { ch: [], attr: [], col: 1, row: 1 };
  for (let r = 0; r < ROWS; r++) {
    s.ch.push(new Array(COLS).fill(" "));
    s.attr.push(new Array(COLS).fill(7));
  }
  return s;
}

// Put runs of [row, col, attr, text] into a screen; the rows touched.
function applyRuns(screen, runs) {
  const touched = new Set();
  for (const run of runs) {
    const [row, col, attr, text] = run;
    if (!(row >= 0 && row < ROWS && col >= 0 && col < COLS) || typeof text !== "string") continue;
    const chars = Array.from(text);
    for (let i = 0; i < chars.length && col + i < COLS; i++) {
      screen.ch[row][col + i] = chars[i];
      screen.attr[row][col + i] = attr & 0xff;
    }
    touched.add(row);
  }
  return touched;
}

// The class names of a PC attribute: foreground, background, blink.
function attrClass(attr) {
  return "f" + (attr & 15) + " b" + ((attr >> 4) & 7) + (attr & 128 ? " blink" : "");
}

// A <pre> of 25 rows, each a span of its own followed by a line break.
function makeScreenElement(pre) {
  pre.textContent = "";
  pre.rows = [];
  for (let r = 0; r < ROWS; r++) {
    const row = document.createElement("span");
    row.className = "row";
    pre.appendChild(row);
    pre.appendChild(document.createTextNode("\n"));
    pre.rows.push(row);
  }
  return pre;
}

// Draw one row of a screen into an element: one span per run of equal
// attribute, the cursor's cell a span of its own.
function drawRow(pre, screen, r, showCursor) {
  const row = pre.rows[r];
  const parts = [];
  let c = 0;
  while (c < COLS) {
    const atCursor = showCursor && r === screen.row - 1 && c === screen.col - 1;
    let end = c + 1;
    if (!atCursor) {
      while (end < COLS && screen.attr[r][end] === screen.attr[r][c] &&
             !(showCursor && r === screen.row - 1 && end === screen.col - 1)) end++;
    }
    const span = document.createElement("span");
    span.className = attrClass(screen.attr[r][c]) + (atCursor ? " cursor" : "");
    span.textContent = screen.ch[r].slice(c, end).join("");
    parts.push(span);
    c = end;
  }
  row.replaceChildren(...parts);
}

// Draw the given rows (all when rows is null).
function drawScreen(pre, screen, rows, showCursor) {
  for (let r = 0; r < ROWS; r++)
    if (!rows || rows.has(r)) drawRow(pre, screen, r, showCursor);
}

// The tile of a door, made when the door first appears.
function tileFor(id) {
  let d = doors.get(id);
  if (d) return d;
  const tile = document.createElement("article");
  tile.className = "tile";
  tile.tabIndex = 0;
  tile.dataset.id = id;
  const head = document.createElement("header");
  const title = document.createElement("span");
  title.className = "title";
  const mark = document.createElement("span");
  mark.className = "mark";
  head.append(title, mark);
  const pre = makeScreenElement(document.createElement("pre"));
  pre.className = "screen";
  const note = document.createElement("p");
  note.className = "note";
  tile.append(head, pre, note);
  tile.addEventListener("click", () => openBig(id));
  tile.addEventListener("keydown", (e) => { if (e.key === "Enter") openBig(id); });
  $("tiles").appendChild(tile);
  d = { id, tile, title, mark, pre, note, screen: blankScreen(), facts: null, ended: false,
        control: "free", who: "", shell: null };
  doors.set(id, d);
  $("empty").hidden = true;
  return d;
}

// The tile's head line: node, door, caller, time left, paging.
function drawFacts(d) {
  const f = d.facts;
  if (!f) return;
  d.title.textContent = "Node " + f.node + " \u00b7 " + f.door + " \u00b7 " + f.caller +
                        " \u00b7 " + f.min + " min left";
  d.mark.textContent = f.paging ? "PAGING" : f.chat ? "chat" : d.control === "free" ? "" :
                       d.control === "yours" ? "yours" : "held";
  d.tile.classList.toggle("paging", !!f.paging);
  d.tile.dataset.node = String(f.node);
  d.tile.style.order = String(f.node);
  d.pre.setAttribute("aria-label", "Node " + f.node + " screen");
  if (selected === d) drawBigHead();
}

// A page: a sound (once the browser allows it) and a visible mark.
function ring(d) {
  rings++;
  document.body.dataset.rings = String(rings);
  d.tile.classList.add("rang");
  if (audio) {
    const osc = audio.createOscillator(), gain = audio.createGain();
    osc.frequency.value = 880;
    gain.gain.value = 0.2;
    osc.connect(gain).connect(audio.destination);
    osc.start();
    osc.stop(audio.currentTime + 0.4);
  }
  document.title = "(!) Node " + (d.facts ? d.facts.node : "?") + " is paging";
}

// The large view of one node.
function openBig(id) {
  const d = doors.get(id);
  if (!d) return;
  selected = d;
  $("big").hidden = false;
  $("tiles").classList.add("dim");
  makeScreenElement($("big-screen"));
  drawBig(null);
  drawBigHead();
  $("big-screen").focus();
}

function closeBig() {
  selected = null;
  $("big").hidden = true;
  $("tiles").classList.remove("dim");
}

// The large screen: the shell while it runs for this browser, else the door's.
function drawBig(rows) {
  if (!selected) return;
  const s = selected.shell || selected.screen;
  drawScreen($("big-screen"), s, selected.shell ? null : rows, true);
}

function drawBigHead() {
  const d = selected;
  if (!d) return;
  const f = d.facts;
  $("big-title").textContent = f ? "Node " + f.node + ": " + f.door + ", " + f.caller +
    ", " + f.min + " min left" + (f.paging ? " (paging)" : "") : "";
  const mine = d.control === "yours";
  const text = d.ended ? "" : mine ? (d.shell ? "You have the console; the shell runs." :
                 "You have the console: the keyboard goes to the door.") :
               d.control === "held" || d.control === "busy" ? "The console is held by " + d.who + "." :
               "Nobody holds the console.";
  $("big-control").textContent = text;
  $("take").hidden = mine || d.ended;
  $("letgo").hidden = !mine;
  $("keys").hidden = !mine;
  $("typeform").hidden = !mine;
}

// One message from wk-sysop.
function onMessage(m) {
  if (m.t === "hello") {
    loginMode = !!m.login;
    $("logout").hidden = !loginMode;
    return;
  }
  const d = m.t === "gone" ? doors.get(m.id) : tileFor(m.id);
  if (!d) return;
  switch (m.t) {
  case "facts":
    d.facts = m;
    drawFacts(d);
    break;
  case "cells": {
    const rows = applyRuns(d.screen, m.r || []);
    drawScreen(d.pre, d.screen, rows, false);
    if (selected === d) drawBig(rows);
    d.tile.dataset.painted = String(performance.timeOrigin + performance.now());
    break;
  }
  case "cursor": {
    const rows = new Set([d.screen.row - 1]);
    d.screen.col = m.col;
    d.screen.row = m.row;
    rows.add(m.row - 1);
    if (selected === d) drawBig(rows);
    break;
  }
  case "ring":
    ring(d);
    break;
  case "end":
    d.ended = true;
    d.control = "free";
    d.shell = null;
    d.tile.classList.add("ended");
    d.note.textContent = (m.level >= 0 ? "Ended with errorlevel " + m.level + ": " :
                          "The door ") + m.meaning + ".";
    if (selected === d) { drawBig(null); drawBigHead(); }
    break;
  case "gone":
    d.tile.remove();
    doors.delete(m.id);
    if (selected === d) closeBig();
    $("empty").hidden = doors.size > 0;
    break;
  case "control":
    if (m.state === "busy") {
      d.who = m.who;
      if (d.control !== "yours") d.control = "busy";
    } else {
      d.control = m.state;
      d.who = m.who;
    }
    drawFacts(d);
    if (selected === d) drawBigHead();
    break;
  case "shell":
    d.shell = m.on ? blankScreen() : null;
    if (selected === d) { drawBig(null); drawBigHead(); }
    break;
  case "scells":
    if (d.shell) {
      const rows = applyRuns(d.shell, m.r || []);
      if (selected === d) drawBig(rows);
    }
    break;
  case "scursor":
    if (d.shell) {
      d.shell.col = m.col;
      d.shell.row = m.row;
      if (selected === d) drawBig(null);
    }
    break;
  }
}

function send(text) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
}

function connect() {
  const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws";
  socket = new WebSocket(url, "wk-web");
  socket.onopen = () => {
    failures = 0;
    $("status").textContent = "Live";
    document.body.dataset.live = "1";
  };
  socket.onmessage = (e) => {
    let m;
    try { m = JSON.parse(e.data); } catch (err) { return; }
    onMessage(m);
  };
  socket.onclose = () => {
    document.body.dataset.live = "0";
    $("status").textContent = "Not connected; trying again...";
    failures++;
    // A log-in that ran out: the page itself asks for a new one.
    if (loginMode && failures > 2) { location.reload(); return; }
    setTimeout(connect, 2000);
  };
}

// The keyboard's names for what the door understands, as wk-sysop names them.
const NAMED = new Set(["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
  "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "Insert", "Delete",
  "PageUp", "PageDown", "Escape", "Enter", "Tab", "Backspace"]);

function keyName(e) {
  if (NAMED.has(e.key)) return e.key.replace(/^Arrow/, "");
  const m = /^(Key|Digit)([A-Z0-9])$/.exec(e.code || "");
  if (m && e.altKey && !e.ctrlKey && !e.metaKey) return "Alt-" + m[2];
  if (m && m[1] === "Key" && e.ctrlKey && !e.altKey && !e.metaKey) return "Ctrl-" + m[2];
  return null;
}

function onKey(e) {
  const d = selected;
  if (!d || d.control !== "yours" || d.ended) return;
  if (e.target === $("typed") || e.target.tagName === "BUTTON") return;
  const name = keyName(e);
  if (name) {
    e.preventDefault();
    send("key " + d.id + " " + name);
  } else if (e.key.length === 1 || Array.from(e.key).length === 1) {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    send("text " + d.id + " " + e.key);
  }
}

// Sound is allowed once the sysop has clicked or typed.
function unlockSound() {
  if (audio) return;
  try {
    audio = new AudioContext();
    audio.resume();
    $("sound").textContent = "Pages ring.";
  } catch (err) {
    audio = null;
  }
}

document.addEventListener("DOMContentLoaded", () => {
  document.addEventListener("pointerdown", unlockSound);
  document.addEventListener("keydown", unlockSound);
  document.addEventListener("keydown", onKey);
  $("back").addEventListener("click", closeBig);
  $("take").addEventListener("click", () => selected && send("take " + selected.id));
  $("letgo").addEventListener("click", () => selected && send("letgo " + selected.id));
  $("keys").addEventListener("click", (e) => {
    const key = e.target.dataset ? e.target.dataset.key : null;
    if (key && selected) send("key " + selected.id + " " + key);
  });
  $("typeform").addEventListener("submit", (e) => {
    e.preventDefault();
    const text = $("typed").value;
    if (text && selected) send("text " + selected.id + " " + text);
    $("typed").value = "";
  });
  connect();
});
