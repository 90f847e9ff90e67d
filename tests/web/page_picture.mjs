// The README's picture of the page: the station woken, heated to 320 C and holding it for a
// while, taken in Debian's headless Chromium by stepping simulated time (so it is the same
// picture every time).   node page_picture.mjs DIST_DIR OUT.png
import {launch, open, serve} from './browser.mjs';

const [distDir, output] = process.argv.slice(2);
if (!distDir || !output) {
  console.error('usage: node page_picture.mjs DIST_DIR OUT.png');
  process.exit(2);
}
const {server, url} = await serve(distDir);
const browser = await launch();
try {
  const {page, errors} = await open(browser, `${url}?paused=1&fresh=1`);
  await page.setViewport({width: 1240, height: 760});
  const step = (ms) => page.evaluate((t) => window.tipctl.step(t), ms);
  await step(2000);
  await page.keyboard.press('ArrowUp');  // wakes the iron into set mode
  for (let t = 0; t < 50; t++) await step(1000);
  await page.screenshot({path: output});
  if (errors.length) throw new Error(errors.join('; '));
  console.log(`picture of the page in ${output}`);
} finally {
  await browser.closeAll();
  server.close();
}
