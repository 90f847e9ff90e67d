// The station's own thread: runs the WebAssembly module at the chosen speed, so that the page
// stays responsive however fast the simulation goes. Talks to page.js by messages.
'use strict';

let createInstanceOf = null;  // the module's factory (one per factory profile)
let compiled = null;          // the module, compiled once; every boot is a fresh instance of it
let boots = null;             // the interactive station
let helper = null;            // an instance for the module's plain functions (page checks)
let speed = 1;                // simulated seconds per wall second; 0 = as fast as possible
let running = false;
let ticking = false;            // a tick is scheduled
let lastWall = 0;
let lastFrameWall = 0;
let frameSamples = [];        // status looks since the last frame, for the live plot
let speedLooks = [];          // {wall, sim} over the last second, since the speed last changed
let actualSpeed = 0;
let fail = '';                // chip operations that fail on every boot (the page's ?fail=)

const kSliceWallMs = 30;         // longest piece of work between two looks at the messages
const kChunkNs = 5e6;            // simulated time per step while catching up with the clock
const kSampleNs = 50e6;          // plot resolution in simulated time
const kFrameWallMs = 33;         // panel and status to the page at most this often

function post(message, transfer) { self.postMessage(message, transfer || []); }

// A fresh instance of the module, ready at once: the module is compiled already, so it is
// instantiated synchronously (allowed in a worker) and a power cycle happens inside one call.
function freshInstance() {
  const instance = {
    instantiateWasm(imports, receive) {
      const made = new WebAssembly.Instance(compiled, imports);
      receive(made, compiled);
      return made.exports;
    },
    print: (text) => post({type: 'log', text}),
    printErr: (text) => post({type: 'log', text, error: true}),
  };
  createInstanceOf(instance);
  return instance;
}

// One station across power cycles: each boot is a new instance over the same settings page,
// with the world carried over and simulated time continuing (times here count from the first
// power-up; each boot's own count from its start). A boot whose firmware stops for good ends its
// instance (a page cannot leave the firmware's frames any other way): the boot says why first
// (this.stopped), and from then on its world stands still, its look and picture stay the last
// ones, and the person's actions do nothing, until a power cycle boots a new instance.
class Boots {
  constructor({page, tip, seed, onPage, fail}) {
    this.page = page;       // Uint8Array of the settings page, or null for an erased one
    this.tip = tip || '';
    this.seed = seed || 1;
    this.fail = fail || '';  // chip operations that fail on every boot (see failProblem)
    this.onPage = onPage;   // called with the page whenever the firmware changed it
    this.bootTime = 0;
    this.time = 0;
    this.boot('');
  }

  boot(carry) {
    this.module = freshInstance();
    const fs = this.module.FS;
    if (this.page) fs.writeFile(this.module.settingsFile, this.page);
    this.stopped = null;    // {why, carry, status, panel} once the firmware stopped
    this.notedWrites = undefined;  // a new boot counts its flash operations from 0
    this.bootTime = this.time;
    this.running(() => {
      this.station = new this.module.WebStation(carry, carry ? '' : this.tip, this.seed, this.fail,
                                                (stopped) => { this.stopped = stopped; });
      this.time = this.status().timeNs;
    });
    // Start-up takes simulated time; one that stopped got as far as its last look.
    if (this.stopped) this.time = this.bootTime + this.stopped.status.timeNs;
    this.notePage();
  }

  // Runs a call into the instance that runs the firmware; if the firmware stops for good, the
  // instance ends inside it, and the boot keeps what it said before.
  running(call) {
    try {
      call();
    } catch (e) {
      if (!this.stopped) throw e;
      this.station = null;
    }
  }

  // The station saves a changed page by writing a new file over the old one: a new file node
  // means a new page. It can only follow a flash operation, so the file system is looked at only
  // while the firmware's operations have not been noted yet.
  notePage() {
    // A stopped boot's instance is gone: its last page is looked for once more.
    const writes = this.station ? this.station.pageWrites() : undefined;
    if (this.station && writes === this.notedWrites) return;
    const fs = this.module.FS;
    const found = fs.analyzePath(this.module.settingsFile);
    if (!found.exists || found.object === this.pageNode) return;  // not saved yet: look again
    this.notedWrites = writes;
    this.pageNode = found.object;
    const page = fs.readFile(this.module.settingsFile);
    if (this.page && page.length === this.page.length && page.every((b, i) => b === this.page[i])) {
      return;
    }
    this.page = page;
    if (this.onPage) this.onPage(page);
  }

  powerCycle(page) {
    const carry = this.station ? this.station.shutdown() : this.stopped.carry;
    this.notePage();
    if (this.station) this.station.delete();
    if (page !== undefined) this.page = page;
    this.boot(carry);
  }

  advanceTo(ns) {
    if (ns <= this.time) return;
    if (this.station) this.running(() => this.station.advanceTo(ns - this.bootTime));
    this.time = ns;
    if (this.onPage) this.notePage();
  }

  now() { return this.time; }
  status() {
    const s = this.station ? this.station.status() : {...this.stopped.status};
    s.timeNs = this.station ? s.timeNs + this.bootTime : this.time;
    return s;
  }
  statusLines(wanted, actual) { return helpers().statusLines(this.status(), wanted, actual); }
  panel() { return this.station ? this.station.panel() : this.stopped.panel; }
  turn(d) { if (this.station) this.station.turn(d); }
  pressTurn(d) { if (this.station) this.station.pressTurn(d); }
  click() { if (this.station) this.station.click(); }
  longClick() { if (this.station) this.station.longClick(); }
  holdButton(down) { if (this.station) this.station.holdButton(down); }
  setInStand(v) { if (this.station) this.station.setInStand(v); }
  setLoad(v) { if (this.station) this.station.setLoad(v); }
  setTipPresent(v) { if (this.station) this.station.setTipPresent(v); }
  selectTip(name) {
    return this.station ? this.station.selectTip(name) : this.tipNames().includes(name);
  }
  tipNames() { return helpers().tipNames(); }
}

// The module's plain functions, from an instance that runs no station.
function helpers() {
  if (!helper) helper = freshInstance();
  return helper;
}

// The interactive station, booted anew over `page` (null: an erased page). A station whose
// instance can no longer answer (it stopped) is left behind rather than shut down.
function bootStation(page) {
  if (boots && boots.station) {
    try {
      boots.station.delete();
    } catch (e) {
      // the instance stopped: nothing of it can be saved
    }
  }
  boots = null;
  boots = new Boots({page, tip: '', seed: 1, fail, onPage: (p) => post({type: 'page', page: p})});
}

async function load(profile) {
  importScripts(`tipctl-p${profile}.js`);
  createInstanceOf = self[`createTipctlP${profile}`];
  const started = performance.now();
  const response = await fetch(`tipctl-p${profile}.wasm`);
  compiled = await WebAssembly.compile(await response.arrayBuffer());
  return performance.now() - started;
}

function look() {
  const s = boots.status();
  frameSamples.push({t: s.timeNs / 1e9, tip: s.trueTipC, reading: s.readingC, set: s.setC,
                     duty: s.duty});
  return s;
}

function sendFrame() {
  const status = look();
  const lines = boots.statusLines(speed, actualSpeed);
  post({type: 'frame', status, lines, panel: boots.panel(), samples: frameSamples,
        speed: actualSpeed});
  frameSamples = [];
}

// Advances the station by `ns`, looking at it every kSampleNs for the plot.
function advanceBy(ns) {
  const end = boots.now() + ns;
  while (boots.now() < end) {
    const next = Math.min(end, (Math.floor(boots.now() / kSampleNs) + 1) * kSampleNs);
    boots.advanceTo(next);
    if (next % kSampleNs === 0) look();
  }
}

// The speed reached: simulated time over wall time in the last second, counting only since the
// speed asked for (or the running) last changed, so that the figure follows a change at once.
function measureSpeed(wallMs, simNs) {
  speedLooks.push({wall: wallMs, sim: simNs});
  while (speedLooks.length > 2 && speedLooks[1].wall <= wallMs - 1000) speedLooks.shift();
  const first = speedLooks[0], last = speedLooks[speedLooks.length - 1];
  if (last.wall > first.wall) actualSpeed = (last.sim - first.sim) / 1e6 / (last.wall - first.wall);
}

function tick() {
  ticking = running && boots !== null;
  if (!ticking) return;
  try {
    advanceWithTheClock();
  } catch (e) {
    // The station stopped; it stays so until a power cycle or an erase boots it anew.
    ticking = false;
    post({type: 'fatal', text: String(e && e.stack || e)});
    return;
  }
  if (boots.stopped) {
    // The firmware stopped for good: the page says why over the last picture; time stands still
    // until a power cycle.
    ticking = false;
    sendFrame();
    return;
  }
  setTimeout(tick, speed > 0 ? 8 : 0);
}

// One slice of work: the station catches up with the wall clock (or runs flat out), and the
// page gets a frame now and then.
function advanceWithTheClock() {
  const started = performance.now();
  const before = boots.now();
  if (speed > 0) {
    // Catch up with the wall clock, at most one slice at a time: a machine too slow for the
    // chosen speed falls behind instead of freezing the worker.
    const goal = before + Math.min(started - lastWall, 100) * 1e6 * speed;
    while (boots.now() < goal && performance.now() - started < kSliceWallMs) {
      advanceBy(Math.min(kChunkNs * Math.max(1, speed), goal - boots.now()));
    }
  } else {
    while (performance.now() - started < kSliceWallMs) advanceBy(20e6);
  }
  measureSpeed(started, boots.now());  // where this tick's catch-up left simulated time
  lastWall = started;
  if (performance.now() - lastFrameWall >= kFrameWallMs) {
    sendFrame();
    lastFrameWall = performance.now();
  }
}

function startRunning() {
  running = true;
  speedLooks = [];
  if (ticking || !boots || boots.stopped) return;  // start() begins once the station is there
  ticking = true;
  lastWall = performance.now();
  setTimeout(tick, 0);
}

// "/a/b/../c" as "/a/c": pictures may be named relative to the scenario's folder.
function normalPath(path) {
  const parts = [];
  for (const part of path.split('/')) {
    if (part === '..') parts.pop();
    else if (part && part !== '.') parts.push(part);
  }
  return `/${parts.join('/')}`;
}

// A scenario runs on boots of its own over an erased settings page, as `tipctl-sim run --fresh`
// does, and leaves the interactive station's page alone.
function runScenario({text, name, pictures, tip}) {
  const front = freshInstance();
  front.FS.mkdirTree(front.scenarioDir);
  for (const [file, bytes] of Object.entries(pictures || {})) {
    const path = normalPath(`${front.scenarioDir}/${file}`);
    front.FS.mkdirTree(path.substring(0, path.lastIndexOf('/')) || '/');
    front.FS.writeFile(path, bytes);
  }
  const started = performance.now();
  const station = new Boots({page: null, tip, seed: 1, fail, onPage: null});
  const result = front.runScenario(text, name, station);
  result.wallMs = performance.now() - started;
  result.shots = {};
  for (const shot of result.pictures || []) {
    result.shots[shot] = front.FS.readFile(`${front.runDir}/${shot}`);
  }
  if (station.station) station.station.delete();
  return result;
}

const handlers = {
  // `stored`: the text the browser's storage keeps for this profile, or null. Text that is not
  // a settings page file is reported, and the station boots as on an erased chip.
  async start({profile, stored, run, failures}) {
    const loadMs = await load(profile);
    const problem = failures ? helpers().failProblem(failures) : '';
    if (problem) {
      post({type: 'notice', text: `fail=${failures}: ${problem}; nothing is made to fail.`});
    } else {
      fail = failures || '';
    }
    let page = null;
    if (stored !== null && stored !== undefined) {
      const decoded = helpers().decodeStored(stored);
      page = decoded.page;
      if (decoded.problem) {
        post({type: 'notice', text: `The settings page kept in this browser is not one ` +
                                    `(${decoded.problem}): the station starts as on an erased chip.`});
      }
    }
    const started = performance.now();
    bootStation(page);
    post({type: 'ready', loadMs, bootMs: performance.now() - started, tips: boots.tipNames(),
          page: boots.page});
    sendFrame();
    if (run || running) startRunning();
  },
  act({op, value}) {
    boots[op](value);
    if (!running) sendFrame();
  },
  speed({value}) {
    speed = value;
    speedLooks = [];
  },
  run({value}) {
    if (value) startRunning(); else running = false;
  },
  // Steps a stopped station by a fixed amount of simulated time (for tests and the step button).
  step({ms, id}) {
    advanceBy(ms * 1e6);
    sendFrame();
    post({type: 'stepped', id, timeNs: boots.now()});
  },
  // `page`: boot over these bytes instead (null: an erased page); undefined: the same page.
  // Works whatever state the station is in: one that did not start, or stopped, boots anew.
  powerCycle({page}) {
    if (!compiled) return;  // the module never loaded; the page has said why
    try {
      boots.powerCycle(page);
    } catch (e) {
      bootStation(page !== undefined ? page : boots && boots.page);
    }
    sendFrame();
    if (running) startRunning();
  },
  // A settings page file the person chose: booted over if it is one, else said why not.
  loadPage({page, name}) {
    const problem = compiled ? helpers().pageProblem(page) : 'the station did not load';
    if (problem) {
      post({type: 'notice', text: `${name} is not a settings page file (${problem}): not loaded.`});
      return;
    }
    handlers.powerCycle({page});
    post({type: 'page', page, loaded: true});
  },
  scenario(message) {
    let result;
    try {
      result = runScenario(message);
    } catch (e) {
      result = {errors: [`the run stopped: ${e.message || e}`]};
    }
    post({type: 'scenario', id: message.id, result});
  },
};

// One message after the other, each once the one before has finished (start() waits for the
// module), so that an early click finds the station there.
let queue = Promise.resolve();
self.onmessage = (event) => {
  queue = queue.then(async () => {
    try {
      await handlers[event.data.type](event.data);
    } catch (e) {
      post({type: 'fatal', text: String(e && e.stack || e)});
    }
  });
};
