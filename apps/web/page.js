// The page around the virtual station: draws the panel, the status pane and the plot from the
// worker's frames, and turns a person's hands (knob, keys, buttons) into the worker's actions.
// window.tipctl is the same page driven by a program (the browser test).
'use strict';

const params = new URLSearchParams(location.search);
const profile = params.get('profile') === '2' ? 2 : 1;
const startPaused = params.get('paused') === '1';
const fresh = params.get('fresh') === '1';  // an erased page, neither read from storage nor kept
// Chip operations of the virtual board that fail on every boot, to try the firmware's error
// paths: ?fail=HAL_ADC_Start:ADC2 (several separated by commas), as tipctl-sim --fail.
const failures = params.get('fail') || '';
const kPageKey = `tipctl-settings-p${profile}`;
const kScale = 4;
const kLit = [170, 225, 255];   // a white-blue OLED: pale blue on near-black glass
const kDark = [12, 16, 22];
const kSpeeds = [0.25, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 0];
const kDetentDegrees = 18;      // 20 detents a revolution
const kWheelPixelsPerDetent = 100;

const $ = (id) => document.getElementById(id);
const worker = new Worker('worker.js');
let status = null;
let panelBits = null;
let tips = [];
let samples = [];
let speedIndex = 2;
let running = !startPaused;
const waiting = new Map();  // message id -> resolve
let nextId = 1;

function send(message) { worker.postMessage(message); }
function act(op, value) { send({type: 'act', op, value}); }
function request(message) {
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    send({...message, id});
  });
}

// ---- the settings page in the browser's storage

let currentPage = null;  // the page the station runs over, as the worker last reported it

// The stored text as it is: the worker decodes it and says if it is not a settings page file.
function storedText() {
  return fresh ? null : localStorage.getItem(kPageKey);
}

// A page the firmware wrote is kept unless the page runs fresh; one the person loaded always is.
function storePage(page, loaded) {
  currentPage = page;
  if (!fresh || loaded) localStorage.setItem(kPageKey, btoa(String.fromCharCode(...page)));
}

// A word to the person above the station (empty: none).
function notify(text) {
  $('notice').textContent = text;
  $('notice').hidden = !text;
}

function download(name, bytes, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], {type}));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// ---- drawing

function drawPanel() {
  const canvas = $('panel');
  const context = canvas.getContext('2d');
  const image = context.createImageData(128 * kScale, 64 * kScale);
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      const lit = panelBits[(y / kScale | 0) * 128 + (x / kScale | 0)];
      const colour = lit ? kLit : kDark;
      const at = (y * image.width + x) * 4;
      image.data[at] = colour[0];
      image.data[at + 1] = colour[1];
      image.data[at + 2] = colour[2];
      image.data[at + 3] = 255;
    }
  }
  context.putImageData(image, 0, 0);
}

function drawPlot() {
  const canvas = $('plot');
  const g = canvas.getContext('2d');
  const w = canvas.width, h = canvas.height, split = h * 0.68;
  g.clearRect(0, 0, w, h);
  if (samples.length < 2) return;
  const end = samples[samples.length - 1].t, start = Math.max(0, end - 60);
  const x = (t) => 36 + (w - 44) * (t - start) / Math.max(1e-9, end - start);
  const yTemp = (c) => 8 + (split - 16) * (1 - Math.min(450, Math.max(0, c)) / 450);
  const yDuty = (d) => split + 6 + (h - split - 14) * (1 - d);
  g.fillStyle = '#6d7786';
  g.font = '11px sans-serif';
  for (const c of [0, 100, 200, 300, 400]) {
    g.fillText(String(c), 4, yTemp(c) + 4);
    g.fillRect(36, yTemp(c), w - 44, 0.5);
  }
  g.fillText('duty', 4, yDuty(0.5) + 4);
  g.fillText(`${start.toFixed(0)} s`, 36, h - 1);
  g.fillText(`${end.toFixed(0)} s`, w - 44, h - 1);
  const line = (colour, value, y) => {
    g.strokeStyle = colour;
    g.beginPath();
    samples.forEach((s, i) => (i ? g.lineTo : g.moveTo).call(g, x(s.t), y(value(s))));
    g.stroke();
  };
  const curves = [['tip (true)', '#e5534b', (s) => s.tip, yTemp],
                  ['reading', '#58a6ff', (s) => s.reading, yTemp],
                  ['set', '#3fb950', (s) => s.set, yTemp],
                  ['duty', '#f0883e', (s) => s.duty, yDuty]];
  curves.forEach(([name, colour, value, y], i) => {
    line(colour, value, y);
    g.fillStyle = colour;
    g.fillText(name, 44 + i * 80, 12);
  });
}

// ---- the buzzer: a 2.7 kHz square wave while its pin is high

let audio = null;
let tone = null;
function unlockAudio() {
  if (!audio) audio = new AudioContext();
}
function sound(on) {
  $('buzzer').classList.toggle('on', on);
  on = on && !$('mute').checked && audio;
  if (on && !tone) {
    tone = audio.createOscillator();
    const gain = audio.createGain();
    tone.type = 'square';
    tone.frequency.value = 2700;
    gain.gain.value = 0.05;
    tone.connect(gain).connect(audio.destination);
    tone.start();
  } else if (!on && tone) {
    tone.stop();
    tone = null;
  }
}

// ---- frames from the worker

function showFrame(frame) {
  status = frame.status;
  panelBits = frame.panel;
  samples.push(...frame.samples);
  while (samples.length > 1 && samples[0].t < samples[samples.length - 1].t - 60) samples.shift();
  drawPanel();
  drawPlot();
  const lines = frame.lines.slice();
  if (!running) lines[lines.length - 1] = 'speed        paused';
  // A firmware that stopped for good leaves its last picture; the pane says why.
  $('status').textContent =
      status.stopped ? `the station stopped:\n${status.stopped}` : lines.join('\n');
  $('stand').textContent = status.inStand ? 'lift from stand' : 'rest in stand';
  $('tipPresent').textContent = status.tipPresent ? 'remove tip' : 'insert tip';
  $('tip').value = status.tip;
  sound(status.buzzer);
}

let resolveReady;
const ready = new Promise((resolve) => { resolveReady = resolve; });
const figures = {};

worker.onmessage = (event) => {
  const m = event.data;
  if (m.type === 'frame') {
    showFrame(m);
  } else if (m.type === 'ready') {
    tips = m.tips;
    $('tip').innerHTML = tips.map((t) => `<option>${t}</option>`).join('');
    figures.loadMs = m.loadMs;
    figures.bootMs = m.bootMs;
    currentPage = m.page;
    resolveReady();
  } else if (m.type === 'page') {
    storePage(m.page, m.loaded);
  } else if (m.type === 'notice') {
    notify(m.text);
  } else if (m.type === 'log') {
    (m.error ? console.warn : console.log)(m.text);
  } else if (m.type === 'fatal') {
    console.error(m.text);
    $('status').textContent = `the station stopped:\n${m.text}`;
  } else if (m.id && waiting.has(m.id)) {
    waiting.get(m.id)(m);
    waiting.delete(m.id);
  }
};

// ---- controls

function setSpeed(index) {
  speedIndex = Math.max(0, Math.min(kSpeeds.length - 1, index));
  $('speed').value = String(speedIndex);
  send({type: 'speed', value: kSpeeds[speedIndex]});
}

function setRunning(on) {
  running = on;
  $('run').textContent = on ? 'pause' : 'run';
  send({type: 'run', value: on});
}

function screenshot() {
  $('panel').toBlob((blob) => download('tipctl-panel.png', blob, 'image/png'), 'image/png');
}

function nextTip() {
  if (!status || !tips.length) return;
  act('selectTip', tips[(tips.indexOf(status.tip) + 1) % tips.length]);
}

// The cap pushed by the pointer: the button stays down until it is let go.
let held = false;
function hold(down) {
  if (held === down) return;
  held = down;
  $('cap').classList.toggle('down', down);
  act('holdButton', down);
}

// A turn by keys or the wheel. Pressed, it is the station's own press-and-turn, as in tipctl-sim
// and a scenario's press-turn: the button goes down before the first detent and stays down past
// the firmware's next user-interface pass, however briefly the key was held.
let markAngle = 0;
function turnBy(detents, pressed) {
  if (!detents) return;
  act(pressed ? 'pressTurn' : 'turn', detents);
  markAngle += detents * kDetentDegrees;
  $('mark').style.transform = `rotate(${markAngle}deg)`;
}

// Wheel: one notch a detent, as fast or slow as the hand spins it; with Shift pressed-and-turned.
let wheelRest = 0;
$('knob').addEventListener('wheel', (e) => {
  e.preventDefault();
  const delta = e.deltaY || e.deltaX;
  wheelRest += e.deltaMode === 0 ? delta : delta * kWheelPixelsPerDetent / 3;
  const detents = Math.trunc(wheelRest / kWheelPixelsPerDetent);
  wheelRest -= detents * kWheelPixelsPerDetent;
  turnBy(-detents, e.shiftKey);
}, {passive: false});

// Drag: the angle around the knob's centre in detents. Pressing on the cap pushes the button
// for as long as it is held. A drag that starts on the cap is one press-and-turn, as Shift with
// an arrow is: its first detent is the station's press-and-turn (held past the firmware's next
// user-interface pass, however soon the cap is let go), and the rest of that drag turns
// nothing. Each detent held down would otherwise be a press-and-turn of its own at the
// firmware's next pass, opening and closing the menu detent by detent.
let drag = null;
$('knob').addEventListener('pointerdown', (e) => {
  unlockAudio();
  const box = $('knob').getBoundingClientRect();
  const cx = box.left + box.width / 2, cy = box.top + box.height / 2;
  const pressed = e.target === $('cap');
  drag = {cx, cy, angle: Math.atan2(e.clientY - cy, e.clientX - cx), rest: 0, pressed,
          turned: false};
  $('knob').setPointerCapture(e.pointerId);
  if (pressed) hold(true);
});
$('knob').addEventListener('pointermove', (e) => {
  if (!drag) return;
  const angle = Math.atan2(e.clientY - drag.cy, e.clientX - drag.cx);
  let step = (angle - drag.angle) * 180 / Math.PI;
  if (step > 180) step -= 360;
  if (step < -180) step += 360;
  drag.angle = angle;
  drag.rest += step;
  const detents = Math.trunc(drag.rest / kDetentDegrees);
  drag.rest -= detents * kDetentDegrees;
  if (!drag.pressed) {
    turnBy(detents, false);
  } else if (detents && !drag.turned) {
    drag.turned = true;
    turnBy(Math.sign(detents), true);
  }
});
for (const type of ['pointerup', 'pointercancel']) {
  $('knob').addEventListener(type, () => {
    drag = null;
    hold(false);
  });
}

document.querySelectorAll('button[data-op]').forEach((button) => {
  button.addEventListener('click', () => {
    unlockAudio();
    act(button.dataset.op, Number(button.dataset.value || 0));
  });
});
$('stand').onclick = () => act('setInStand', !status.inStand);
$('tipPresent').onclick = () => act('setTipPresent', !status.tipPresent);
$('tip').onchange = () => act('selectTip', $('tip').value);
$('joint').onpointerdown = () => act('setLoad', true);
$('joint').onpointerup = $('joint').onpointerleave = () => { if (status && status.load) act('setLoad', false); };
$('run').onclick = () => setRunning(!running);
$('step').onclick = () => request({type: 'step', ms: 100});
$('power').onclick = () => send({type: 'powerCycle'});
$('shot').onclick = screenshot;
$('speed').innerHTML = kSpeeds.map((s, i) => `<option value="${i}">${s ? `${s}x` : 'max'}</option>`).join('');
$('speed').onchange = () => setSpeed(Number($('speed').value));
$('profile').value = String(profile);
$('profile').onchange = () => {
  params.set('profile', $('profile').value);
  location.search = params.toString();
};

$('savePage').onclick = () => {
  if (currentPage) download(`settings-p${profile}.bin`, currentPage, 'application/octet-stream');
};
// The worker checks the file (the settings page and its backup page, 2048 bytes, or the
// settings page alone, 1024) and boots over it, or says why not.
$('loadPage').onchange = async () => {
  const file = $('loadPage').files[0];
  if (!file) return;
  notify('');
  send({type: 'loadPage', page: new Uint8Array(await file.arrayBuffer()), name: file.name});
};
$('erasePage').onclick = () => {
  localStorage.removeItem(kPageKey);
  currentPage = null;
  notify('');
  send({type: 'powerCycle', page: null});
};

document.addEventListener('keydown', (e) => {
  if (e.target.tagName === 'TEXTAREA' || e.target.tagName === 'INPUT' || e.ctrlKey || e.metaKey ||
      e.altKey) {
    return;
  }
  unlockAudio();
  const arrows = {ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1};
  const keys = {
    k: () => turnBy(1, false), j: () => turnBy(-1, false),
    K: () => turnBy(1, true), J: () => turnBy(-1, true),
    Enter: () => act('click'), ' ': () => act('click'), L: () => act('longClick'),
    s: () => act('setInStand', !status.inStand), r: () => act('setTipPresent', !status.tipPresent),
    l: () => act('setLoad', !status.load), t: nextTip,
    '+': () => setSpeed(speedIndex + 1), '=': () => setSpeed(speedIndex + 1),
    '-': () => setSpeed(speedIndex - 1), p: screenshot, P: () => send({type: 'powerCycle'}),
  };
  if (e.key in arrows) {
    turnBy(arrows[e.key], e.shiftKey);
  } else if (e.key in keys && status) {
    keys[e.key]();
  } else {
    return;
  }
  e.preventDefault();
});

// ---- scenarios

let scenarioPictures = {};
let lastTrace = '';
let scenarioName = 'page.scn';
$('scenarioFiles').onchange = async () => {
  scenarioPictures = {};
  for (const file of $('scenarioFiles').files) {
    if (file.name.endsWith('.png')) {
      scenarioPictures[file.name] = new Uint8Array(await file.arrayBuffer());
    } else {
      scenarioName = file.name;
      $('scenarioText').value = await file.text();
    }
  }
};

async function runScenario(text, name, pictures) {
  const reply = await request({type: 'scenario', text, name, pictures, tip: ''});
  return reply.result;
}

$('runScenario').onclick = async () => {
  $('scenarioResult').textContent = 'running…';
  const r = await runScenario($('scenarioText').value, scenarioName, scenarioPictures);
  const lines = [];
  if (r.errors.length) {
    lines.push(...r.errors, 'scenario rejected; nothing was run');
  } else {
    lines.push(`${r.checksPassed} checks passed, ${r.failures.length} failed; ` +
               `${(r.endNs / 1e9).toFixed(1)} s simulated in ${(r.wallMs / 1000).toFixed(2)} s`);
    lines.push(...r.failures);
    lines.push('', ...r.trace.split('\n').slice(0, 12), '…');
    lastTrace = r.trace;
    for (const [shot, bytes] of Object.entries(r.shots)) download(shot, bytes, 'image/png');
  }
  $('saveTrace').disabled = !lastTrace;
  $('scenarioResult').textContent = lines.join('\n');
};
$('saveTrace').onclick = () => download('trace.csv', lastTrace, 'text/csv');

// ---- start

setSpeed(speedIndex);
setRunning(running);
send({type: 'start', profile, stored: storedText(), run: running, failures});

// The page for a program: fixed steps of simulated time and the panel as drawn.
window.tipctl = {
  ready,
  figures,
  act,
  hold,
  step: (ms) => request({type: 'step', ms}).then(() => status),
  status: () => status,
  // The panel as the canvas shows it: 1 where the centre of a pixel's square is lit.
  panelPixels() {
    const data = $('panel').getContext('2d').getImageData(0, 0, 128 * kScale, 64 * kScale).data;
    const bits = [];
    for (let y = 0; y < 64; y++) {
      for (let x = 0; x < 128; x++) {
        const at = ((y * kScale + kScale / 2) * 128 * kScale + x * kScale + kScale / 2) * 4;
        bits.push(data[at] + data[at + 1] + data[at + 2] > 3 * 128 ? 1 : 0);
      }
    }
    return bits;
  },
  runScenario,
};
