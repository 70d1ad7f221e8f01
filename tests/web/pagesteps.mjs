// What the browser scripts share: waiting for the page, and reading its bot list.

// Calls fn until it gives something true, for at most ms; throws when it never does.
export async function until(what, fn, ms = 30000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try { last = await fn(); if (last) return last; } catch (e) { last = e; }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('timed out waiting for ' + what + ' (last: ' + last + ')');
}

// The rows of the bot list the page has drawn, as a person reads them.
export const rows = (page) => page.$$eval('#spacer .row', (rs) => rs.map((r) => ({
  bot: r.dataset.bot, name: r.children[0].textContent, product: r.children[1].textContent,
  channel: r.children[3].textContent, status: r.children[4].textContent,
  users: r.children[5].textContent,
})));
