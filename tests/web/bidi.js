// bidi.js: one tab of Debian's firefox-esr for the page's tests (browser.py),
// launched and driven over WebDriver BiDi by puppeteer-core. It reads one
// request a line (JSON: {op, ...}) on its standard input and answers each with
// one line: {ok: value} or {error: message, script: whether the page's script threw}.
//   launch {width, height, languages}  Firefox, headless, its tab's viewport that
//                           size, its reader's languages these (null: its own)
//   goto {url}              navigates and waits for the load event
//   eval {expr}             the expression's value in the page (a promise waited for)
//   act {actions}           WebDriver input actions (input.performActions), kept
//                           pressed what they leave pressed, as in classic WebDriver
//   shot {clip}             a PNG of the viewport, or of the clip {x, y, width, height}
//                           (CSS pixels), base64
//   console                 what the page wrote to the console since the last call:
//                           [level, text], level 'log' or 'error'
//   viewport {width, height}
//   close
'use strict';
const puppeteer = require('puppeteer-core');
const readline = require('readline');

let browser, page;
const logged = [];

const ops = {
  async launch({ width, height, languages }) {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.HOPSWAP_FIREFOX || '/usr/bin/firefox-esr',
      headless: true,
      defaultViewport: { width, height },
      protocolTimeout: 60000,
      extraPrefsFirefox: languages ? { 'intl.accept_languages': languages.join(',') } : {},
    });
    // A tab of its own: the window's first tab never has the focus here
    // (document.hasFocus() is false), and a key then presses no button.
    const first = await browser.pages();
    page = await browser.newPage();
    for (const p of first) await p.close();
    page.on('console', (m) => logged.push([m.type(), m.text()]));
    return browser.version();
  },
  async goto({ url }) {
    await page.goto(url, { waitUntil: 'load', timeout: 30000 });
  },
  async eval({ expr }) {
    try {
      return await page.evaluate(expr);
    } catch (e) {
      e.script = true;
      throw e;
    }
  },
  async act({ actions }) {
    await page.mainFrame().browsingContext.performActions(actions);
  },
  async shot({ clip }) {
    return page.screenshot({ encoding: 'base64', clip });
  },
  async console() {
    return logged.splice(0);
  },
  // The tab's viewport, then the screen's orientation to match it, as
  // puppeteer's setViewport does both; a Firefox whose BiDi lacks the
  // orientation override (140 has none) gets the viewport alone, and the
  // answer names what it lacks and its version: {lacks, version} (else null).
  async viewport({ width, height }) {
    const context = page.mainFrame().browsingContext;
    await context.setViewport({ viewport: { width, height }, devicePixelRatio: null });
    try {
      await context.setScreenOrientationOverride({
        natural: width > height ? 'landscape' : 'portrait',
        type: width > height ? 'landscape-primary' : 'portrait-primary',
      });
    } catch (e) {
      if (!String(e && e.message).includes('unknown command')) throw e;
      return { lacks: 'emulation.setScreenOrientationOverride', version: await browser.version() };
    }
    return null;
  },
  async close() {
    if (browser) await browser.close();
    browser = null;
  },
};

const lines = readline.createInterface({ input: process.stdin });
let queue = Promise.resolve();
lines.on('line', (line) => {
  queue = queue.then(async () => {
    let answer;
    try {
      const r = JSON.parse(line);
      const value = await ops[r.op](r);
      answer = { ok: value === undefined ? null : value };
    } catch (e) {
      answer = { error: String((e && e.message) || e), script: !!(e && e.script) };
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  });
});
lines.on('close', () => queue.then(() => browser && browser.close()).then(() => process.exit(0)));
