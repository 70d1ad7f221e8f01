// The web page in a real browser window, steered one step at a time by a
// test that drives the program's own windows between the steps: Debian's
// Chromium on the test's X display, driven by puppeteer-core. Each line on
// standard input is one step; each gets one line back, "ok <json>" or
// "fail <why>".
//
//   login TOKEN            log in from the login page
//   status NAME STATUS     wait until the bot's row shows that status
//   open NAME              open the bot's channel
//   say TEXT               talk as the open bot
//   press ID               press a button of the page (disconnect, connect-all, ...)
//   shot PATH              a picture of the page
import puppeteer from 'puppeteer-core';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import {rows, until} from './pagesteps.mjs';

const url = process.env.QUORVIL_URL;
const problems = [];

const rowOf = async (page, name) => (await rows(page)).find((r) => r.name === name);

// A profile of its own that offers to save no password: no bubble over the page
// takes the keyboard from the program's window.
const profile = path.join(process.env.HOME, 'pagedriver-profile');
fs.mkdirSync(path.join(profile, 'Default'), {recursive: true});
fs.writeFileSync(path.join(profile, 'Default', 'Preferences'), JSON.stringify({
  credentials_enable_service: false, profile: {password_manager_enabled: false},
}));
const browser = await puppeteer.launch({
  userDataDir: profile,
  executablePath: process.env.QUORVIL_CHROMIUM || '/usr/bin/chromium',
  headless: process.env.QUORVIL_HEADFUL !== '1',
  args: ['--no-sandbox', '--test-type', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
         '--window-size=' + (process.env.QUORVIL_WINDOW_SIZE || '900,700')],
  defaultViewport: null,
  ignoreDefaultArgs: ['--enable-automation'], // no bar saying so over the page
});
const page = (await browser.pages())[0] || await browser.newPage();
page.on('pageerror', (e) => problems.push('page error: ' + e.message));

const steps = {
  async login(token) {
    await page.goto(url, {waitUntil: 'load'});
    await page.type('#secret', token);
    await Promise.all([page.waitForNavigation(), page.click('#login')]);
    await until('the bot list', () => page.$('#spacer .row'));
  },
  async status(name, ...words) {
    const want = words.join(' ');
    return until(name + ' ' + want, async () => {
      const r = await rowOf(page, name);
      return r && r.status === want ? r : null;
    });
  },
  async open(name) {
    const r = await until(name + "'s row", () => rowOf(page, name));
    await page.click(`#spacer .row[data-bot="${r.bot}"]`);
    await until('the channel view', async () =>
      (await page.$eval('#chat-title', (e) => e.textContent)).includes(name));
  },
  async say(...words) {
    await page.type('#say', words.join(' '));
    await page.click('#send');
  },
  async press(id) {
    await page.click('#' + id);
  },
  async shot(path) {
    await page.screenshot({path});
  },
};

const input = readline.createInterface({input: process.stdin});
for await (const line of input) {
  const [step, ...args] = line.trim().split(' ');
  if (!step) continue;
  if (step === 'quit') break;
  try {
    if (!steps[step]) throw new Error('no such step');
    const result = await steps[step](...args);
    if (problems.length) throw new Error(problems.join(' | '));
    console.log('ok ' + JSON.stringify(result === undefined ? null : result));
  } catch (e) {
    console.log('fail ' + step + ': ' + String(e.message || e).replace(/\n/g, ' '));
  }
}
await browser.close();
