// The page's figures: module and JavaScript sizes, load time in Chromium, and the speed of the
// station in the page against tipctl-sim on this machine in the same run, idling and regulating.
//   node figures.mjs DIST_DIR TIPCTL_SIM [TIPCTL_BOARD_BENCH]
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {gzipSync} from 'node:zlib';

import {launch, open, serve} from './browser.mjs';

const [distDir, simProgram, boardBench] = process.argv.slice(2);
if (!distDir || !simProgram) {
  console.error('usage: node figures.mjs DIST_DIR TIPCTL_SIM');
  process.exit(2);
}
const kRuns = 5;
const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`;

for (const profile of [1, 2]) {
  for (const ext of ['wasm', 'js']) {
    const bytes = readFileSync(join(distDir, `tipctl-p${profile}.${ext}`));
    console.log(`tipctl-p${profile}.${ext}: ${kb(bytes.length)} (${kb(gzipSync(bytes, {level: 9}).length)} gzipped)`);
  }
}
const pageJs = ['page.js', 'worker.js', 'index.html', 'style.css']
  .reduce((sum, f) => sum + readFileSync(join(distDir, f)).length, 0);
console.log(`page, worker, html and css: ${kb(pageJs)}`);

const {server, url} = await serve(distDir);
const browser = await launch();
const work = mkdtempSync(join(tmpdir(), 'tipctl-figures-'));
try {
  const loads = [], compiles = [], boots = [];
  for (let i = 0; i < kRuns; i++) {
    const {page} = await open(browser, `${url}?paused=1&fresh=1`);
    loads.push(await page.evaluate(() => performance.now()));
    const f = await page.evaluate(() => window.tipctl.figures);
    compiles.push(f.loadMs);
    boots.push(f.bootMs);
    await page.close();
  }
  console.log(`page ready (navigation to booted station, median of ${kRuns}): ${median(loads).toFixed(0)} ms`);
  console.log(`  module fetched and compiled: ${median(compiles).toFixed(0)} ms; ` +
              `instantiated and booted: ${median(boots).toFixed(0)} ms`);

  const scenarios = {
    'idle (standby, 300 s)': 'at 300s end\n',
    'regulating (wake, heat, hold 320 C, 300 s)': 'at 1s turn +1\nat 300s end\n',
  };
  const {page} = await open(browser, `${url}?paused=1&fresh=1`);
  for (const [name, text] of Object.entries(scenarios)) {
    const file = join(work, 'figure.scn');
    writeFileSync(file, text);
    const native = [], web = [];
    for (let i = 0; i < 3; i++) {
      const said = execFileSync(simProgram, ['run', file, '--fresh', '--out', join(work, 'out')],
                                {encoding: 'utf8'});
      native.push(Number(/\((\d+)x real time\)/.exec(said)[1]));
      const r = await page.evaluate((t) => window.tipctl.runScenario(t, 'figure.scn', {}), text);
      web.push(r.endNs / 1e6 / r.wallMs);
    }
    const n = Math.max(...native), w = Math.max(...web);
    console.log(`${name}: page ${w.toFixed(0)}x real time, tipctl-sim ${n.toFixed(0)}x ` +
                `(page at ${(100 * w / n).toFixed(0)} % of native; best of 3)`);
  }
  await page.close();

  // The station alone, stepped by the page without a scenario (plot looks every 50 ms), against
  // the board benchmark's native figures.
  const stepped = await open(browser, `${url}?paused=1&fresh=1`);
  const timedStep = (ms) => stepped.page.evaluate(async (t) => {
    const started = performance.now();
    await window.tipctl.step(t);
    return t / (performance.now() - started);
  }, ms);
  await timedStep(2000);
  const idle = Math.max(await timedStep(20000), await timedStep(20000), await timedStep(20000));
  await stepped.page.keyboard.press('ArrowUp');
  await timedStep(40000);
  await stepped.page.evaluate(() => window.tipctl.act('setLoad', true));
  await timedStep(5000);
  const regulating = Math.max(await timedStep(20000), await timedStep(20000),
                              await timedStep(20000));
  console.log(`page stepping the station: idle ${idle.toFixed(0)}x, regulating at 320 C with a ` +
              `joint ${regulating.toFixed(0)}x real time (best of 3 windows of 20 s)`);
  await stepped.page.close();
  if (boardBench) {
    console.log(execFileSync(boardBench, ['10', 'both'], {encoding: 'utf8'}).trim());
  }
} finally {
  rmSync(work, {recursive: true, force: true});
  await browser.closeAll();
  server.close();
}
