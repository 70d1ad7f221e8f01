// The page: every bot in a virtual list, the console, one bot's channel.
// Every remote text goes in with textContent; nothing is ever parsed as HTML.
'use strict';
(function () {
  const ROW = 22;
  const OVERSCAN = 8;
  const CONSOLE_KEPT = 1000;
  const LINES_KEPT = 300;
  const $ = (id) => document.getElementById(id);
  const bots = new Map(); // id -> {id,row,name,product,server,channel,status,state,users,plugin}
  let order = [];         // ids by row
  let orderDirty = true;
  let selected = 0;
  let socket = null;
  let failures = 0;
  let drawQueued = false;
  const users = new Map(); // name -> [name, product, flags] of the open bot's channel

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function setBot(a) {
    const b = {id: a[0], row: a[1], name: a[2], product: a[3], server: a[4], channel: a[5],
               status: a[6], state: a[7], users: a[8], plugin: a[9]};
    const old = bots.get(b.id);
    if (!old || old.row !== b.row) orderDirty = true;
    bots.set(b.id, b);
  }

  function draw() {
    if (drawQueued) return;
    drawQueued = true;
    requestAnimationFrame(() => { drawQueued = false; drawList(); drawHead(); });
  }

  function drawList() {
    if (orderDirty) {
      order = Array.from(bots.values()).sort((x, y) => x.row - y.row).map((b) => b.id);
      orderDirty = false;
    }
    const box = $('bots');
    const spacer = $('spacer');
    spacer.style.height = (order.length * ROW) + 'px';
    const first = Math.max(0, Math.floor(box.scrollTop / ROW) - OVERSCAN);
    const last = Math.min(order.length, Math.ceil((box.scrollTop + box.clientHeight) / ROW) + OVERSCAN);
    // Only the rows in view exist; they are reused as the list scrolls.
    while (spacer.childElementCount > last - first) spacer.lastElementChild.remove();
    while (spacer.childElementCount < last - first) {
      const r = el('div', 'row');
      for (const c of ['c-name', 'c-product', 'c-server', 'c-channel', 'c-status', 'c-users'])
        r.appendChild(el('span', c));
      spacer.appendChild(r);
    }
    for (let i = first; i < last; ++i) {
      const b = bots.get(order[i]);
      const r = spacer.children[i - first];
      r.style.top = (i * ROW) + 'px';
      r.dataset.bot = b.id;
      r.className = 'row' + (b.id === selected ? ' sel' : '');
      const c = r.children;
      c[0].textContent = b.name;
      c[1].textContent = b.product;
      c[2].textContent = b.server;
      c[3].textContent = b.channel;
      c[4].textContent = b.status;
      c[4].className = 'c-status s-' + b.state;
      c[5].textContent = String(b.users);
    }
    $('count').textContent = order.length + (order.length === 1 ? ' bot' : ' bots');
  }

  function drawHead() {
    const b = bots.get(selected);
    for (const id of ['connect', 'disconnect', 'reconnect']) $(id).disabled = !b;
    $('say').disabled = !b;
    $('send').disabled = !b;
    if (b) $('chat-title').textContent = b.name + ' \u2014 ' + (b.channel || 'None');
  }

  function badge(product) {
    return el('span', 'badge b-' + (/^[A-Z0-9]{4}$/.test(product) ? product : 'none'), product || '?');
  }

  function drawUsers() {
    const list = $('users');
    list.textContent = '';
    const names = Array.from(users.keys()).sort((x, y) => x.toLowerCase() < y.toLowerCase() ? -1 : 1);
    for (const n of names) {
      const u = users.get(n);
      const li = el('li');
      li.appendChild(badge(u[1]));
      li.appendChild(el('span', 'uname', u[0]));
      list.appendChild(li);
    }
  }

  const KINDS = {5: 'talk', 23: 'emote', 4: 'whisper', 10: 'whisper', 6: 'info', 18: 'info', 19: 'error', '-1': 'own'};
  function addLine(line) {
    const box = $('lines');
    const kind = KINDS[line[0]] || 'info';
    const d = el('div', 'k-' + kind + (kind === 'own' ? ' own' : ''));
    if (kind === 'talk' || kind === 'own' || kind === 'emote' || kind === 'whisper') {
      const prefix = kind === 'emote' ? '<' + line[1] + ' ' : '<' + line[1] + '> ';
      d.appendChild(el('span', 'who', kind === 'whisper' && line[0] === 10 ? '<To: ' + line[1] + '> ' : prefix));
      d.appendChild(el('span', 'said', kind === 'emote' ? line[2] + '>' : line[2]));
    } else {
      d.textContent = line[2];
    }
    const follow = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
    box.appendChild(d);
    while (box.childElementCount > LINES_KEPT) box.firstElementChild.remove();
    if (follow) box.scrollTop = box.scrollHeight;
  }

  function channel(c) {
    if (c.bot !== selected) return;
    if (c.reset) {
      users.clear();
      $('lines').textContent = '';
    }
    for (const u of c.users || []) users.set(u[0], u);
    for (const u of c.joined || []) users.set(u[0], u);
    for (const n of c.left || []) users.delete(n);
    for (const l of c.lines || []) addLine(l);
    drawUsers();
  }

  function consoleLines(lines, skipped) {
    const box = $('console');
    const follow = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
    if (skipped) box.appendChild(el('div', 'l-warn', '(' + skipped + ' lines not shown)'));
    for (const l of lines) {
      const d = el('div');
      d.appendChild(el('span', 't', '[' + l[0] + '] '));
      d.appendChild(el('span', 'l-' + l[1], l[2]));
      box.appendChild(d);
    }
    while (box.childElementCount > CONSOLE_KEPT) box.firstElementChild.remove();
    if (follow) box.scrollTop = box.scrollHeight;
  }

  function message(ev) {
    let m;
    try { m = JSON.parse(ev.data); } catch (e) { return; }
    if (m.t === 'hello') {
      bots.clear();
      orderDirty = true;
      $('console').textContent = '';
      for (const b of m.bots) setBot(b);
      consoleLines(m.console || [], 0);
      if (selected && bots.has(selected)) open(selected);
    }
    for (const b of m.bots && m.t !== 'hello' ? m.bots : []) setBot(b);
    for (const id of m.removed || []) { bots.delete(id); orderDirty = true; }
    if (m.t !== 'hello' && m.console) consoleLines(m.console, m.consoleSkipped || 0);
    for (const c of m.channels || []) channel(c);
    draw();
  }

  function send(obj) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(obj));
  }

  function open(id) {
    selected = id;
    users.clear();
    $('users').textContent = '';
    $('lines').textContent = '';
    send({t: 'open', bot: id});
    draw();
  }

  function connect() {
    socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
    socket.onopen = () => { failures = 0; $('link').textContent = 'live'; $('link').className = 'link'; };
    socket.onmessage = message;
    socket.onclose = () => {
      $('link').textContent = 'no connection to the program';
      $('link').className = 'link down';
      // A session that ended (logged out elsewhere, program restarted) shows the login page.
      if (++failures >= 3) { location.reload(); return; }
      setTimeout(connect, 1500);
    };
  }

  $('bots').addEventListener('scroll', draw);
  window.addEventListener('resize', draw);
  $('bots').addEventListener('click', (e) => {
    const r = e.target.closest('.row');
    if (r) open(Number(r.dataset.bot));
  });
  $('bots').addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const i = order.indexOf(selected) + (e.key === 'ArrowDown' ? 1 : -1);
    if (i >= 0 && i < order.length) { open(order[i]); e.preventDefault(); }
  });
  $('connect-all').addEventListener('click', () => send({t: 'cmd', do: 'connectall'}));
  $('disconnect-all').addEventListener('click', () => send({t: 'cmd', do: 'disconnectall'}));
  for (const what of ['connect', 'disconnect', 'reconnect'])
    $(what).addEventListener('click', () => send({t: 'cmd', do: what, bot: selected}));
  $('sendform').addEventListener('submit', (e) => {
    e.preventDefault();
    const text = $('say').value;
    if (!text || !selected) return;
    send({t: 'send', bot: selected, text: text});
    $('say').value = '';
  });
  connect();
})();
