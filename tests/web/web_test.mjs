// The virtual station's web page in headless Chromium, driven as a person drives it (keys, the
// wheel, dragging and pressing the knob) but stepped in fixed amounts of simulated time, so that
// every run sees the same panel: the panel must match the native tests' golden pictures, a
// scenario must leave the same trace as in tipctl-sim, and no page may log a console error.
//
//   node web_test.mjs DIST_DIR TIPCTL_SIM
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';

import {launch, open, serve} from './browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const [distDir, simProgram] = process.argv.slice(2);
if (!distDir || !simProgram) {
  console.error('usage: node web_test.mjs DIST_DIR TIPCTL_SIM');
  process.exit(2);
}

const failures = [];
let passed = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${ok || !detail ? '' : `: ${detail}`}`);
  if (ok) passed++; else failures.push(what);
}

// ---- the hand at the page

const step = (page, ms) => page.evaluate((t) => window.tipctl.step(t), ms);

async function knobCentre(page) {
  const box = await (await page.$('#knob')).boundingBox();
  return {x: box.x + box.width / 2, y: box.y + box.height / 2};
}

// Opens the menu as a hand does: Shift held (the button down) across a detent and its UI passes.
async function pressAndTurnIntoMenu(page) {
  await page.keyboard.down('Shift');
  await page.keyboard.press('ArrowRight');
  await step(page, 300);
  await page.keyboard.up('Shift');
  await step(page, 700);
}

// One wheel notch away from the person per detent, half a second apart.
async function wheel(page, detents) {
  const c = await knobCentre(page);
  await page.mouse.move(c.x, c.y);
  for (let i = 0; i < detents; i++) {
    await page.mouse.wheel({deltaY: -100});
    await step(page, 500);
  }
}

// Clockwise around the knob's centre by `detents` detents (18 degrees each), the pointer held
// down throughout, `radius` pixels out: 50 is on the ring (a turn), 20 on the cap (a
// press-and-turn). A slow hand takes half a second a detent (one UI pass or more each); a quick
// one makes the whole drag and lets go before any simulated time passes.
async function drag(page, detents, {radius = 50, hand = 'slow'} = {}) {
  const c = await knobCentre(page);
  const at = (deg) => ({x: c.x + radius * Math.sin(deg * Math.PI / 180),
                        y: c.y - radius * Math.cos(deg * Math.PI / 180)});
  await page.mouse.move(at(0).x, at(0).y);
  await page.mouse.down();
  for (let deg = 3; deg <= detents * 18 + 3; deg += 3) {
    await page.mouse.move(at(deg).x, at(deg).y);
    if (hand === 'slow' && deg % 18 === 3) await step(page, 500);
  }
  await page.mouse.up();
}

// Pushes the knob's cap for holdMs of simulated time.
async function pushCap(page, holdMs) {
  const c = await knobCentre(page);
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await step(page, holdMs);
  await page.mouse.up();
  await step(page, 1000);
}

// Shift down, one arrow press or one wheel notch, Shift up at once: no simulated time passes while
// Shift is down.
async function quickShiftTurn(page, input) {
  if (input === 'wheel') {
    const c = await knobCentre(page);
    await page.mouse.move(c.x, c.y);
  }
  await page.keyboard.down('Shift');
  if (input === 'wheel') await page.mouse.wheel({deltaY: -100});
  else await page.keyboard.press('ArrowRight');
  await page.keyboard.up('Shift');
}

async function keys(page, key, times) {
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    await step(page, 500);
  }
}

// ---- pictures

// A PNG as 0/1 pixels, decoded by the browser itself (the way a person's eyes would see it).
function decodeInPage(page, bytes) {
  return page.evaluate(async (data) => {
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(data)]));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const rgba = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const scale = bitmap.width / 128;
    const bits = [];
    for (let y = 0; y < 64; y++) {
      for (let x = 0; x < 128; x++) {
        const at = (((y * scale + scale / 2) | 0) * bitmap.width + ((x * scale + scale / 2) | 0)) * 4;
        bits.push(rgba[at] + rgba[at + 1] + rgba[at + 2] >= 3 * 128 ? 1 : 0);
      }
    }
    return bits;
  }, [...bytes]);
}

function differing(a, b) {
  let count = 0;
  for (let i = 0; i < Math.max(a.length, b.length); i++) count += a[i] !== b[i] ? 1 : 0;
  return count;
}

async function expectGolden(page, golden, what) {
  const expected = await decodeInPage(page, readFileSync(join(repo, golden)));
  const shown = await page.evaluate(() => window.tipctl.panelPixels());
  const count = differing(shown, expected);
  check(count === 0, what, `${count} pixels differ from ${golden}`);
}

// ---- the cases

const kGoldens = [
  {name: 'splash while starting', golden: 'tests/screens/golden/splash.png', profiles: [1, 2],
   drive: (p) => step(p, 500)},
  {name: 'menu by press-and-turn, five wheel notches', golden: 'tests/screens/golden/menu_scrolled.png',
   drive: async (p) => { await step(p, 3000); await pressAndTurnIntoMenu(p); await wheel(p, 5); }},
  {name: 'boost settings by keys', golden: 'tests/screens/golden/boost_selected.png',
   drive: async (p) => {
     await step(p, 3000); await pressAndTurnIntoMenu(p); await keys(p, 'k', 2);
     await keys(p, 'Enter', 1);
   }},
  {name: 'sleep settings by dragging the ring and pushing the cap',
   golden: 'tests/screens/golden/sleep_selected.png',
   drive: async (p) => {
     await step(p, 3000); await pressAndTurnIntoMenu(p); await drag(p, 3);
     await step(p, 500); await pushCap(p, 250);
   }},
  {name: 'calibration by arrow keys', golden: 'tests/screens/golden/calibration_wait_200.png',
   drive: async (p) => {
     await step(p, 3000); await pressAndTurnIntoMenu(p); await keys(p, 'ArrowUp', 5);
     await keys(p, ' ', 1);
   }},
];

async function goldenCases(browser, url) {
  for (const c of kGoldens) {
    for (const profile of c.profiles || [1]) {
      const {page, errors} = await open(browser, `${url}?profile=${profile}&paused=1&fresh=1`);
      await c.drive(page);
      await expectGolden(page, c.golden, `profile ${profile}: ${c.name}`);
      check(errors.length === 0, `profile ${profile}: ${c.name}: no console error`, errors.join('; '));
      await page.close();
    }
  }
}

// Shift with an arrow or the wheel is the station's press-and-turn, held past the next UI pass
// however briefly Shift was down: each one opens the menu from the main screen or closes it
// again, at every phase against the firmware's passes (about 211 ms apart).
const kScreens = {1: 'main', 2: 'settings'};  // indices of sim/scenario/screen_names.h
async function quickPressAndTurn(browser, url) {
  const phasesMs = [0, 40, 80, 120, 160, 200];
  for (const input of ['arrow', 'wheel']) {
    const {page, errors} = await open(browser, `${url}?profile=1&paused=1&fresh=1`);
    await step(page, 3000);
    const wrong = [];
    for (const [i, phase] of phasesMs.entries()) {
      await step(page, phase);
      await quickShiftTurn(page, input);
      const s = await step(page, 1000);
      const expected = i % 2 === 0 ? 'settings' : 'main';
      const shown = kScreens[s.screen] || `screen ${s.screen}`;
      if (shown !== expected || s.setC !== 320) {
        wrong.push(`${phase} ms: ${shown} (expected ${expected}), set ${s.setC}`);
      }
    }
    check(wrong.length === 0, `Shift+${input} let go at once opens and closes the menu at every phase`,
          wrong.join('; '));
    check(errors.length === 0, `Shift+${input}: no console error`, errors.join('; '));
    await page.close();
  }
}

// A drag that starts on the cap is one press-and-turn, however many detents it spans and however
// slowly or quickly the hand goes: it opens the menu from the main screen once, and leaves the
// set temperature alone.
async function dragFromCapOpensTheMenuOnce(browser, url) {
  const {page, errors} = await open(browser, `${url}?profile=1&paused=1&fresh=1`);
  await step(page, 3000);
  const wrong = [];
  for (const hand of ['slow', 'quick']) {
    for (let detents = 1; detents <= 6; detents++) {
      await drag(page, detents, {radius: 20, hand});
      const s = await step(page, 1000);
      const shown = kScreens[s.screen] || `screen ${s.screen}`;
      if (shown !== 'settings' || s.setC !== 320) {
        wrong.push(`${hand}, ${detents} detents: ${shown}, set ${s.setC}`);
      }
      if (shown === 'settings') await pressAndTurnIntoMenu(page);  // back to the main screen
    }
  }
  check(wrong.length === 0, 'a drag from the cap by 1 to 6 detents opens the menu once',
        wrong.join('; '));
  check(errors.length === 0, 'drags from the cap: no console error', errors.join('; '));
  await page.close();
}

// The page wraps to the window: at a phone's width, a small laptop's and a desktop's, every part
// lies inside the window, no two parts overlap and no text box hides its text.
async function layoutFitsTheWindow(browser, url) {
  for (const width of [390, 800, 1280]) {
    const {page, errors} = await open(browser, `${url}?profile=1&paused=1&fresh=1`);
    await page.setViewport({width, height: 900});
    await step(page, 3000);
    const problems = await page.evaluate(() => {
      const found = [];
      const name = (e) => e.id ? `#${e.id}` : `${e.tagName.toLowerCase()}` +
          (e.className ? `.${e.className}` : '') + (e.textContent ? ` "${e.textContent.trim().slice(0, 20)}"` : '');
      const shown = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
      // The parts: the knob as one, and every element that shows something of its own.
      const knob = document.getElementById('knob');
      const parts = [...document.body.querySelectorAll('*')].filter((e) =>
        shown(e) && !knob.contains(e) && e.tagName !== 'OPTION' &&
        ![...e.children].some(shown)).concat([knob]);
      const width = document.documentElement.clientWidth;
      if (document.documentElement.scrollWidth > width) {
        found.push(`the page scrolls sideways: ${document.documentElement.scrollWidth} > ${width}`);
      }
      for (const e of document.body.querySelectorAll('*')) {
        const r = e.getBoundingClientRect();
        if (shown(e) && (r.right > width + 0.5 || r.left < -0.5)) {
          found.push(`${name(e)} reaches ${r.left.toFixed(0)}..${r.right.toFixed(0)}`);
        }
        if (shown(e) && ['PRE', 'TEXTAREA'].includes(e.tagName) && e.scrollWidth > e.clientWidth) {
          found.push(`${name(e)} hides text: ${e.scrollWidth} > ${e.clientWidth}`);
        }
      }
      const boxes = parts.map((e) => [e, e.getBoundingClientRect()]);
      for (let i = 0; i < boxes.length; i++) {
        for (let j = i + 1; j < boxes.length; j++) {
          const [a, ra] = boxes[i], [b, rb] = boxes[j];
          if (a.contains(b) || b.contains(a)) continue;
          const x = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
          const y = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
          if (x > 0.5 && y > 0.5) found.push(`${name(a)} overlaps ${name(b)}`);
        }
      }
      return found;
    });
    check(problems.length === 0, `at ${width} px every part fits the window, none overlaps`,
          problems.slice(0, 8).join('; '));
    check(errors.length === 0, `at ${width} px: no console error`, errors.join('; '));
    await page.close();
  }
}

// A set point changed by the wheel is saved by the firmware, kept in the browser's storage as a
// 1 KiB page and found again after the page is loaded anew (a new power-up).
async function settingsSurviveReload(browser, url) {
  const {page, errors} = await open(browser, `${url}?profile=1&paused=1`);
  await step(page, 2000);
  await wheel(page, 4);  // wakes, then 320 -> 323
  const changed = (await step(page, 8000)).setC;
  const pageBytes = await page.evaluate(() => atob(localStorage.getItem('tipctl-settings-p1')).length);
  await page.close();
  const again = await open(browser, `${url}?profile=1&paused=1`);
  await step(again.page, 3000);
  await wheel(again.page, 1);  // wakes into set mode with the stored set point
  const restored = (await again.page.evaluate(() => window.tipctl.status())).setC;
  check(changed !== 320 && restored === changed, 'set point survives a reload through storage',
        `changed to ${changed}, restored ${restored}`);
  check(pageBytes === 2048, 'stored settings pages (settings and backup) are 2048 bytes',
        `${pageBytes} bytes`);
  check(errors.length + again.errors.length === 0, 'storage pages: no console error',
        [...errors, ...again.errors].join('; '));
  await again.page.close();
}

// A settings page that tipctl-sim wrote (--flash) loads into the page and the firmware there
// boots with its set point.
async function tipctlSimPageLoads(browser, url) {
  const work = mkdtempSync(join(tmpdir(), 'tipctl-web-page-'));
  try {
    const scenario = join(work, 'set.scn');
    const flash = join(work, 'settings.bin');
    writeFileSync(scenario, ['at 2s turn +1', 'at 2.5s turn +1', 'at 3s turn +1', 'at 3.5s turn +1',
                             'at 4s expect set 323', 'at 12s end', ''].join('\n'));
    execFileSync(simProgram, ['run', scenario, '--fresh', '--flash', flash, '--out', join(work, 'out')],
                 {stdio: 'pipe'});
    const {page, errors} = await open(browser, `${url}?profile=1&paused=1&fresh=1`);
    await step(page, 3000);
    await (await page.$('#loadPage')).uploadFile(flash);
    // The page keeps the file, then power-cycles over it (one message after the other).
    await page.waitForFunction((kept) => localStorage.getItem('tipctl-settings-p1') === kept, {},
                               readFileSync(flash).toString('base64'));
    await step(page, 3000);  // the new boot comes up over the loaded page
    await wheel(page, 1);    // wakes into set mode
    const set = (await page.evaluate(() => window.tipctl.status())).setC;
    check(set === 323, 'a page written by tipctl-sim --flash loads and boots', `set ${set}`);
    check(errors.length === 0, 'loaded page: no console error', errors.join('; '));
    await page.close();
  } finally {
    rmSync(work, {recursive: true, force: true});
  }
}

// The page with this text already in the browser's storage under the profile's key (null:
// none), ready or not within a time limit; `early` acts on it before the station is there.
async function openWithStored(browser, url, stored, early) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.evaluateOnNewDocument((text) => {
    if (text !== null && !sessionStorage.getItem('seeded')) {
      localStorage.setItem('tipctl-settings-p1', text);
      sessionStorage.setItem('seeded', '1');  // a reload finds what the page kept since
    }
  }, stored);
  await page.goto(`${url}?profile=1&paused=1`, {waitUntil: 'load'});
  if (early) await early(page);
  // A page whose script stopped has no window.tipctl; one whose station never comes up never
  // gets ready.
  const ready = await page.evaluate(() => !!window.tipctl && Promise.race([
    window.tipctl.ready.then(() => true), new Promise((r) => setTimeout(() => r(false), 20000))]));
  return {page, errors, ready};
}

const storedBytes = (page) => page.evaluate(() => {
  const text = localStorage.getItem('tipctl-settings-p1');
  return text === null ? null : atob(text).length;
});

// Whatever the browser's storage holds under the page's key, the page says what is wrong with
// it and the station boots as on an erased chip (and saves its factory page over it); the
// erase button works in every state, also before the station is there.
async function storedPagesThatAreNotPages(browser, url) {
  const zeros = Buffer.alloc(2048).toString('base64');
  const cases = [
    {stored: '!!!', problem: 'not base64 text'},
    {stored: 'AAAA', problem: '3 bytes, not the 1024 or 2048 of a settings page file'},
    {stored: zeros, problem: 'it holds bytes that are not settings pages'},
  ];
  for (const c of cases) {
    const what = `stored '${c.stored.slice(0, 8)}'`;
    const {page, errors, ready} = await openWithStored(browser, url, c.stored);
    check(ready, `${what}: the station starts`);
    if (!ready) { await page.close(); continue; }
    const notice = await page.$eval('#notice', (e) => (e.hidden ? '' : e.textContent));
    check(notice.includes(`(${c.problem})`) && notice.includes('starts as on an erased chip'),
          `${what}: the page says what is wrong`, `notice '${notice}'`);
    const s = await step(page, 3000);
    check(s.setC === 320 && s.screen === 1, `${what}: boots with factory settings`,
          `set ${s.setC}, screen ${s.screen}`);
    check(await storedBytes(page) === 2048, `${what}: the factory page replaces it`);
    await page.reload({waitUntil: 'load'});
    const again = await page.evaluate(() => window.tipctl.ready.then(() => true));
    const noticeAgain = await page.$eval('#notice', (e) => (e.hidden ? '' : e.textContent));
    check(again && noticeAgain === '', `${what}: a reload finds a good page`, noticeAgain);
    check(errors.length === 0, `${what}: no console error`, errors.join('; '));
    await page.close();
  }

  // Erase before the station is there (the click waits for it), and once it runs.
  const early = await openWithStored(browser, url, 'AAAA', (p) => p.click('#erasePage'));
  check(early.ready, 'erase before the station is there: the station starts');
  if (early.ready) {
    const s = await step(early.page, 3000);
    check(s.screen === 1 && await storedBytes(early.page) === 2048,
          'erase before the station is there: boots erased and saves its page');
    await early.page.click('#erasePage');
    const after = await step(early.page, 3000);
    check(after.screen === 1 && await storedBytes(early.page) === 2048,
          'erase while it runs: boots again erased', `screen ${after.screen}`);
  }
  check(early.errors.length === 0, 'erase in every state: no console error', early.errors.join('; '));
  await early.page.close();

  // A file that is not a settings page is not loaded, and the page says why.
  const work = mkdtempSync(join(tmpdir(), 'tipctl-web-foreign-'));
  try {
    const foreign = join(work, 'foreign.bin');
    writeFileSync(foreign, Buffer.alloc(2048, 0x41));
    const {page, errors} = await open(browser, `${url}?profile=1&paused=1&fresh=1`);
    const kept = () => page.evaluate(() => localStorage.getItem('tipctl-settings-p1'));
    const before = await kept();
    await (await page.$('#loadPage')).uploadFile(foreign);
    await page.waitForFunction(() => !document.getElementById('notice').hidden, {timeout: 20000});
    const notice = await page.$eval('#notice', (e) => e.textContent);
    check(notice === 'foreign.bin is not a settings page file (it holds bytes that are not ' +
                     'settings pages): not loaded.', 'a foreign file is not loaded', notice);
    check(await kept() === before, 'a foreign file is not kept');
    check(errors.length === 0, 'foreign file: no console error', errors.join('; '));
    await page.close();
  } finally {
    rmSync(work, {recursive: true, force: true});
  }
}

function firstDifference(pageTrace, nativeTrace) {
  const pageLines = pageTrace.split('\n');
  const nativeLines = nativeTrace.split('\n');
  const first = nativeLines.findIndex((line, i) => line !== pageLines[i]);
  return `first difference at line ${first + 1}: page '${pageLines[first]}', ` +
         `tipctl-sim '${nativeLines[first]}'`;
}

async function sameTraceAsTipctlSim(browser, url) {
  const scenarioFile = join(here, 'same_trace.scn');
  const out = mkdtempSync(join(tmpdir(), 'tipctl-web-trace-'));
  try {
    execFileSync(simProgram, ['run', scenarioFile, '--fresh', '--out', out], {stdio: 'pipe'});
    const native = readFileSync(join(out, 'trace.csv'), 'utf8');
    const {page, errors} = await open(browser, `${url}?profile=1&paused=1&fresh=1`);
    const picture = '../screens/golden/splash.png';
    const result = await page.evaluate(async (text, pictures) => {
      const r = await window.tipctl.runScenario(
          text, 'same_trace.scn',
          Object.fromEntries(Object.entries(pictures).map(([k, v]) => [k, Uint8Array.from(v)])));
      r.shots = Object.fromEntries(Object.entries(r.shots || {}).map(([k, v]) => [k, [...v]]));
      return r;
    },
        readFileSync(scenarioFile, 'utf8'),
        {[picture]: [...readFileSync(join(repo, 'tests/screens/golden/splash.png'))]});
    check(result.errors.length === 0 && result.failures.length === 0 && result.checksPassed > 0,
          'scenario runs in the page with its checks passing',
          [...result.errors, ...result.failures].join('; '));
    check(result.trace === native, 'trace equals tipctl-sim\'s',
          firstDifference(result.trace || '', native));
    const shotInPage = await decodeInPage(page, Object.values(result.shots)[0] || []);
    const shotNative = await decodeInPage(page, readFileSync(join(out, 'menu.png')));
    check(differing(shotInPage, shotNative) === 0, 'screenshot equals tipctl-sim\'s');
    check(errors.length === 0, 'scenario page: no console error', errors.join('; '));
    await page.close();
  } finally {
    rmSync(out, {recursive: true, force: true});
  }
}

// A firmware that stops for good (here at start-up: ADC2 made to fail) ends its boot's module
// instance; the page says why over the last picture, a power cycle boots again, and a scenario
// run in the page reports the stop and leaves the same trace as tipctl-sim --fail.
async function aStopIsReported(browser, url) {
  const fail = 'HAL_ADC_Start:ADC2';
  const stopText = /^the station stopped:\nhalted at main\.cpp:[0-9]+$/;
  const {page, errors} = await open(browser, `${url}?profile=1&paused=1&fresh=1&fail=${fail}`);
  const pane = () => page.evaluate(() => document.getElementById('status').textContent);
  await step(page, 500);
  const first = await pane();
  const picture = await page.evaluate(() => window.tipctl.panelPixels());
  await wheel(page, 3);
  await step(page, 1000);
  check(stopText.test(first) && await pane() === first, 'a stop is shown over the last picture',
        first);
  check(differing(picture, await page.evaluate(() => window.tipctl.panelPixels())) === 0,
        'the stopped station keeps its last picture');
  await (await page.$('#power')).click();
  await step(page, 500);
  check(stopText.test(await pane()), 'a stopped station power-cycles (and stops again)',
        await pane());

  const scenarioFile = join(repo, 'tests/scenarios/stopped_at_start.scn');
  const out = mkdtempSync(join(tmpdir(), 'tipctl-web-stop-'));
  try {
    execFileSync(simProgram, ['--fail', fail, 'run', scenarioFile, '--fresh', '--out', out],
                 {stdio: 'pipe'});
  } catch (e) {
    // the run fails: its firmware stopped
  }
  try {
    const native = readFileSync(join(out, 'trace.csv'), 'utf8');
    const result = await page.evaluate(
        (text) => window.tipctl.runScenario(text, 'stopped_at_start.scn', {}),
        readFileSync(scenarioFile, 'utf8'));
    const stops = (result.failures || []).filter((f) => f.includes('the station stopped'));
    check(result.errors.length === 0 && stops.length === 2 &&
          stops.every((f) => /halted at main\.cpp:[0-9]+ \(seen at /.test(f)),
          'a scenario in the page reports each boot\'s stop', [...result.errors, ...stops].join('; '));
    check(result.trace === native, 'the stopped run\'s trace equals tipctl-sim --fail\'s',
          firstDifference(result.trace || '', native));
  } finally {
    rmSync(out, {recursive: true, force: true});
  }
  check(errors.length === 0, 'stopped station: no console error', errors.join('; '));
  await page.close();
}

const {server, url} = await serve(resolve(distDir));
const browser = await launch();
try {
  await goldenCases(browser, url);
  await quickPressAndTurn(browser, url);
  await dragFromCapOpensTheMenuOnce(browser, url);
  await layoutFitsTheWindow(browser, url);
  await settingsSurviveReload(browser, url);
  await tipctlSimPageLoads(browser, url);
  await storedPagesThatAreNotPages(browser, url);
  await sameTraceAsTipctlSim(browser, url);
  await aStopIsReported(browser, url);
} catch (e) {
  check(false, 'the test ran to its end', String(e && e.stack || e));
} finally {
  await browser.closeAll();
  server.close();
}
console.log(`web page: ${passed} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
