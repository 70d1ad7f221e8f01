// The web page in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core. tst_browser starts the realm and the program and hands
// over what this needs in the environment; this logs in as a person would,
// watches five bots reach their channels, opens one, talks as it, presses
// Disconnect, logs out, and takes screenshots on the way.
import puppeteer from 'puppeteer-core';
import fs from 'node:fs';
import path from 'node:path';
import {rows, until} from './pagesteps.mjs';

const url = process.env.QUORVIL_URL;
const token = process.env.QUORVIL_TOKEN;
const shots = process.env.QUORVIL_SHOTS;
const realmLog = process.env.QUORVIL_REALM_SAID; // "speaker<TAB>text" lines the realm relayed
const bots = process.env.QUORVIL_BOTS.split(',');
const htmlChannel = process.env.QUORVIL_HTML_CHANNEL;

let passed = 0;
let failed = 0;
function check(what, ok, detail) {
  if (ok) { passed++; console.log('PASS ' + what); }
  else { failed++; console.log('FAIL ' + what + (detail ? ': ' + detail : '')); }
  return ok;
}
const browser = await puppeteer.launch({
  executablePath: process.env.QUORVIL_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--window-size=1280,800'],
  defaultViewport: {width: 1280, height: 800},
});
const problems = [];
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  // The login page is itself a 401 and there is no icon: those loads are expected to fail.
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource'))
      problems.push('console: ' + m.text());
  });
  page.on('dialog', async (d) => { problems.push('dialog: ' + d.message()); await d.dismiss(); });

  // Without a session the page is the login page, answered with 401.
  const first = await page.goto(url, {waitUntil: 'load'});
  check('the page without a session is 401', first.status() === 401, String(first.status()));
  check('it is the login form', await page.$('#secret') !== null);
  await page.type('#secret', 'not-the-token');
  await Promise.all([page.waitForNavigation(), page.click('#login')]);
  check('a wrong token is refused',
        (await page.$eval('.msg', (e) => e.textContent)).includes('not the access token'));
  await page.screenshot({path: path.join(shots, 'login.png')});
  await page.type('#secret', token);
  await Promise.all([page.waitForNavigation(), page.click('#login')]);
  check('the token logs in', await page.$('#bots') !== null);
  const cookies = await browser.cookies();
  const session = cookies.find((c) => c.name === 'quorvil_session');
  check('the session cookie is HttpOnly and SameSite=Strict',
        session && session.httpOnly && session.sameSite === 'Strict', JSON.stringify(session));

  // Five bots reach their channels, live.
  const inChannel = await until('five bots in their channels', async () => {
    const r = await rows(page);
    return r.length === bots.length && r.every((x) => x.status === 'In Channel') ? r : null;
  });
  check('every bot shows its product', inChannel.every((x) => x.product === 'STAR'));
  await page.screenshot({path: path.join(shots, 'inchannel.png')});
  const html = inChannel.find((x) => x.channel === htmlChannel);
  check('a channel name of HTML shows as its text', !!html, JSON.stringify(inChannel));
  check('and makes no element', await page.evaluate(() =>
    document.querySelectorAll('img, b, script:not([src])').length === 0 && !window.pwned));

  // Open one bot: its channel, its users with product badges.
  const mine = inChannel.find((x) => x.name === bots[0]);
  await page.click(`#spacer .row[data-bot="${mine.bot}"]`);
  await until('the channel view', async () =>
    (await page.$eval('#chat-title', (e) => e.textContent)).includes(bots[0]));
  const users = await until('the user list', async () => {
    const u = await page.$$eval('#users li', (ls) => ls.map((l) => ({
      badge: l.querySelector('.badge').textContent, name: l.querySelector('.uname').textContent})));
    return u.length >= 4 ? u : null;
  });
  check('the user list has badges', users.some((u) => u.badge === 'STAR' && bots.includes(u.name)),
        JSON.stringify(users));

  // Talk as that bot; the realm receives it.
  const line = 'hello from the page ' + Date.now();
  await page.type('#say', line);
  await page.click('#send');
  await until('the realm to relay the line', async () =>
    fs.readFileSync(realmLog, 'utf8').split('\n').includes(bots[0] + '\t' + line), 15000);
  check('the realm received the line', true);
  await until('the line in the channel view', async () =>
    (await page.$eval('#lines', (e) => e.textContent)).includes(line));
  check('the page shows the bot\'s own line', true);
  await new Promise((r) => setTimeout(r, 400));
  await page.screenshot({path: path.join(shots, 'page.png')});

  // Disconnect: the status changes, live.
  await page.click('#disconnect');
  await until('Disconnected', async () =>
    (await rows(page)).find((x) => x.bot === mine.bot).status === 'Disconnected');
  check('Disconnect shows Disconnected', true);
  await until('the channel view to empty', async () =>
    (await page.$$('#users li')).length === 0 &&
    (await rows(page)).find((x) => x.bot === mine.bot).users === '0');
  await new Promise((r) => setTimeout(r, 300));
  await page.screenshot({path: path.join(shots, 'disconnected.png')});

  // Logging out ends the session; its cookie is worth nothing afterwards.
  await Promise.all([page.waitForNavigation(), page.click('#logout')]);
  check('logging out shows the login page', await page.$('#secret') !== null);
  const replay = await fetch(url, {headers: {Cookie: 'quorvil_session=' + session.value}});
  check('the old cookie gets 401', replay.status === 401, String(replay.status));
  check('no script error, CSP report or dialog on the page', problems.length === 0,
        problems.join(' | '));
} catch (e) {
  check('the browser run', false, e.stack || String(e));
} finally {
  await browser.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
