// The guests' page: find a song, add it for a singer, follow the queue.
// Everything a guest typed is shown as text nodes, never as markup.
'use strict';

(() => {
  const token = new URLSearchParams(location.search).get('t') || '';
  const $ = (id) => document.getElementById(id);

  // This phone's own id: the key to the songs it added. Kept on the phone.
  const phone = (() => {
    let id = localStorage.getItem('voxaria.phone');
    if (!id || !/^[A-Za-z0-9_-]{16,64}$/.test(id)) {
      const bytes = new Uint8Array(16);
      crypto.getRandomValues(bytes);
      id = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
      localStorage.setItem('voxaria.phone', id);
    }
    return id;
  })();

  let info = { versions: [], poll_ms: 500, name_max: 30 };
  let revision = '';
  let stopped = false;
  let pollTimer = 0;
  let openCard = null;
  // The queue comes on a stream of events; polling stands in while it is broken.
  let events = null;
  let streamRetry = 0;
  let failedPolls = 0;
  // The last queue seen, and when: its waiting times count down from there.
  let lastQueue = null;
  let receivedAt = 0;
  let waitTimer = 0;
  // Why "Ajouter" would be refused now, for the name typed (the computer says).
  let refusal = '';
  // This phone's song next or now, as last announced; and whether the phone
  // has buzzed for it (a hidden page buzzes once it is seen again).
  let turnKey = '';
  let buzzedKey = '';
  const pageTitle = document.title;
  const LOST = 'Connexion perdue : les demandes sont peut-être fermées';

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  let toastTimer = 0;
  function toast(text) {
    const t = $('toast');
    t.textContent = text;
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { t.hidden = true; }, 3500);
  }

  // Shown while the computer does not answer (guests switched off, Wi-Fi
  // gone); the page keeps trying quietly.
  function lost(yes) {
    $('lost').hidden = !yes;
  }

  function blocked() {
    stopped = true;
    clearTimeout(pollTimer);
    clearTimeout(streamRetry);
    if (events) events.close();
    events = null;
    lost(false);
    $('app').hidden = true;
    $('place').hidden = true;
    $('turn').hidden = true;
    document.title = pageTitle;
    $('blocked').hidden = false;
  }

  async function api(path, query, body) {
    const q = new URLSearchParams(Object.assign({ t: token, p: phone }, query || {}));
    const init = body === undefined ? {} : {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    };
    let res;
    try {
      res = await fetch('/api/' + path + '?' + q.toString(), Object.assign({ cache: 'no-store' }, init));
    } catch (e) {
      throw new Error('network');
    }
    if (res.status === 403) { blocked(); throw new Error('403'); }
    if (res.status === 429) { toast('Doucement ! Réessaie dans un instant.'); throw new Error('429'); }
    const data = await res.json().catch(() => ({}));
    if (!res.ok) { toast(data.error || 'Erreur ' + res.status); throw new Error(String(res.status)); }
    return data;
  }

  // --- search ---

  function versionButtons(card, song) {
    const box = el('div', 'versions');
    // Only the versions the host has (a bit each); all when not said.
    const has = (i) => song.versions === undefined || (song.versions & (1 << i)) !== 0;
    let chosen = info.versions.findIndex((v, i) => has(i));
    if (chosen < 0) chosen = 0;
    const buttons = info.versions.map((v, i) => {
      const b = el('button', '', v.label);
      if (!has(i)) b.hidden = true;
      b.type = 'button';
      b.style.color = v.color;
      b.setAttribute('aria-pressed', String(i === chosen));
      b.addEventListener('click', (e) => {
        e.stopPropagation();
        chosen = i;
        buttons.forEach((o, j) => o.setAttribute('aria-pressed', String(j === i)));
      });
      box.appendChild(b);
      return b;
    });
    // "Tonalité": sent only once moved, so that a key the singer had is kept.
    let key = 0;
    let keyMoved = false;
    const keys = el('div', 'key');
    const value = el('span', 'keyval', '± 0');
    const step = (text, delta, cls) => {
      const b = el('button', cls, text);
      b.type = 'button';
      b.addEventListener('click', (e) => {
        e.stopPropagation();
        key = Math.max(info.key_min ?? -6, Math.min(info.key_max ?? 6, key + delta));
        keyMoved = true;
        value.textContent = key === 0 ? '± 0' : (key > 0 ? '+ ' + key : '− ' + -key);
      });
      return b;
    };
    keys.append(el('span', 'keylabel', 'Tonalité'), step('−', -1, 'keydown'), value, step('+', 1, 'keyup'));
    const add = el('button', 'add', 'Ajouter à la file');
    add.type = 'button';
    add.addEventListener('click', (e) => {
      e.stopPropagation();
      addSong(song, chosen, add, keyMoved ? key : undefined);
    });
    card.append(box, keys, add);
    showRefusal();
  }

  // The open card's "Ajouter" says why it would be refused, before the tap.
  function showRefusal() {
    const add = openCard && openCard.querySelector('.add');
    if (!add || add.dataset.busy) return;
    add.textContent = refusal || 'Ajouter à la file';
    add.disabled = refusal !== '';
    add.classList.toggle('refused', refusal !== '');
  }

  function singerName() {
    const field = $('singer');
    return field ? field.value.trim() : '';
  }

  function renderResults(query, data) {
    const list = $('results');
    list.replaceChildren();
    list.dataset.query = query;
    delete list.dataset.pending;
    openCard = null;
    const total = data.total || 0;
    const shown = data.songs.length;
    $('count').textContent = total === 0 ? 'Aucune chanson trouvée'
      : shown < total ? shown + ' chansons sur ' + total + ' : précise ta recherche'
      : total + (total === 1 ? ' chanson' : ' chansons');
    for (const song of data.songs) {
      const card = el('div', 'card');
      card.tabIndex = 0;
      card.append(el('div', 'title', song.title), el('div', 'meta', song.artist + ' · ' + song.album));
      card.addEventListener('click', () => {
        if (openCard === card) return;
        if (openCard) closeCard(openCard);
        openCard = card;
        card.classList.add('open');
        versionButtons(card, song);
      });
      list.appendChild(card);
    }
  }

  function closeCard(card) {
    card.classList.remove('open');
    card.querySelectorAll('.versions, .key, .add').forEach((n) => n.remove());
  }

  let searchTimer = 0;
  let searchSeq = 0;
  function search() {
    const seq = ++searchSeq;
    const query = $('search').value;
    api('search', { q: query })
      .then((data) => { if (seq === searchSeq) renderResults(query, data); })
      .catch(() => {});
  }

  // --- adding and cancelling ---

  function addSong(song, version, button, key) {
    const singer = $('singer').value.trim();
    if (!singer) {
      toast('Indique d’abord ton nom.');
      $('singer').focus();
      return;
    }
    localStorage.setItem('voxaria.singer', singer);
    button.disabled = true;
    button.dataset.busy = '1';
    const body = { song: song.id, version, singer, phone };
    if (key !== undefined) body.key = key;
    api('add', {}, body)
      .then((r) => {
        toast('Ajouté ! Ta place : ' + r.position);
        if (openCard) closeCard(openCard);
        openCard = null;
        if (!events) poll(true);
      })
      .catch((e) => { if (e.message === 'network') toast(LOST); })
      .finally(() => {
        delete button.dataset.busy;
        button.disabled = false;
        showRefusal();
      });
  }

  function cancel(entry, button) {
    button.disabled = true;
    api('cancel', {}, { id: entry.id, phone })
      .then(() => { toast('Demande annulée'); if (!events) poll(true); })
      .catch((e) => {
        if (e.message === 'network') toast(LOST);
        button.disabled = false;
      });
  }

  // --- the queue ---

  // "~12 min", "< 1 min": as the host's page says it.
  function waitText(ms) {
    if (ms < 60000) return '< 1 min';
    return '~' + Math.floor((ms + 30000) / 60000) + ' min';
  }

  // What is left of an entry's wait now: while a song is sung, the waits
  // go down with it, until it has had the time it was given ("left").
  function waitNow(wait) {
    if (lastQueue.left === undefined) return wait;
    const gone = (lastQueue.age || 0) + (performance.now() - receivedAt);
    return Math.max(0, wait - Math.min(lastQueue.left, gone));
  }

  function showWaits() {
    clearTimeout(waitTimer);
    if (!lastQueue) return;
    const rows = $('queue').children;
    lastQueue.entries.forEach((e, i) => {
      const node = rows[i] && rows[i].querySelector('.wait');
      if (node) node.textContent = e.wait === undefined ? '' : waitText(waitNow(e.wait));
    });
    const place = $('place');
    const first = lastQueue.mine.length ? lastQueue.entries[lastQueue.mine[0] - 1] : null;
    place.hidden = !first;
    place.textContent = first ? 'Ta place : ' + first.pos + (first.wait === undefined ? ''
      : ' · ' + waitText(waitNow(first.wait))) : '';
    waitTimer = setTimeout(showWaits, 15000);
  }

  // "C'est bientôt à toi !" when this phone's song is the next one, "À toi
  // de chanter !" when it starts: a banner, the page's title and a buzz.
  // A page that was hidden buzzes when it is seen again, for what is
  // current then: no turn goes unannounced.
  function announce(turn) {
    const banner = $('turn');
    turnKey = turn ? turn.state + ':' + turn.id : '';
    if (!turn) {
      banner.hidden = true;
      document.title = pageTitle;
      return;
    }
    const now = turn.state === 'playing';
    const text = now ? 'À toi de chanter !' : "C'est bientôt à toi !";
    $('turn-text').textContent = text;
    $('turn-song').textContent = turn.title + ' — ' + turn.artist + ' · ' + turn.singer;
    banner.classList.toggle('now', now);
    banner.hidden = false;
    document.title = (now ? '🎤 ' : '⏰ ') + text;
    buzz();
  }

  function buzz() {
    if (!turnKey || buzzedKey === turnKey || document.visibilityState !== 'visible') return;
    buzzedKey = turnKey;
    if (navigator.vibrate) navigator.vibrate(turnKey.startsWith('playing') ? [400, 150, 400] : [200, 100, 200]);
  }

  function renderQueue(q) {
    lastQueue = q;
    receivedAt = performance.now();
    refusal = q.refusal || '';
    const turn = q.turn || null;
    if ((turn ? turn.state + ':' + turn.id : '') !== turnKey) announce(turn);
    else buzz();
    showRefusal();
    const mine = new Set(q.mine_ids || []);
    for (const e of q.entries) e.mine = mine.has(e.id);
    const list = $('queue');
    list.replaceChildren();
    $('empty').hidden = q.entries.length > 0;
    $('qcount').textContent = q.entries.length ? '(' + q.entries.length + ')' : '';
    for (const e of q.entries) {
      const li = el('li', e.mine ? 'mine' : '');
      const who = el('div', 'who');
      who.append(el('div', 'singer', e.singer + (e.guest ? ' 📱' : '')),
        el('div', 'song', e.title + ' — ' + e.artist));
      const v = info.versions[e.version];
      if (v) {
        const tag = el('div', 'version', v.label);
        tag.style.color = v.color;
        who.appendChild(tag);
      }
      li.append(el('span', 'pos', String(e.pos)), who, el('span', 'wait', ''));
      if (e.mine) {
        const b = el('button', 'cancel', 'Annuler');
        b.type = 'button';
        b.addEventListener('click', () => cancel(e, b));
        li.appendChild(b);
      }
      list.appendChild(li);
    }
    showWaits();
  }

  async function poll(now) {
    clearTimeout(pollTimer);
    if (stopped || events) return;
    let wait = document.hidden ? 3000 : info.poll_ms;
    try {
      const q = await api('queue', Object.assign({ s: singerName() }, now ? {} : { v: revision }));
      if (q.entries) renderQueue(q);
      revision = String(q.v);
      failedPolls = 0;
      lost(false);
    } catch (e) {
      // Shown already, or the network came and went: try again, more slowly.
      if (e.message === 'network' && ++failedPolls >= 2) lost(true);
      if (failedPolls) wait = Math.max(wait, 2000);
    }
    if (!stopped && !events) pollTimer = setTimeout(poll, wait);
  }

  // The stream: the queue now, then each change as it happens.
  function stream() {
    clearTimeout(streamRetry);
    if (stopped || events || !window.EventSource) return;
    const q = new URLSearchParams({ t: token, p: phone, s: singerName() });
    const es = new EventSource('/api/events?' + q.toString());
    events = es;
    clearTimeout(pollTimer);
    es.addEventListener('queue', (m) => {
      if (events !== es) return;
      const data = JSON.parse(m.data);
      renderQueue(data);
      revision = String(data.v);
      failedPolls = 0;
      lost(false);
    });
    es.addEventListener('error', () => {
      if (events !== es) return;
      // Broken: polling takes over (it tells a closed door from a lost
      // link), and the stream is tried again later.
      es.close();
      events = null;
      poll(true);
      streamRetry = setTimeout(stream, 15000);
    });
  }

  // The whole queue again, now: a new stream (which starts with it), or a poll.
  function refresh() {
    if (stopped) return;
    if (events) {
      events.close();
      events = null;
      stream();
    }
    if (!events) poll(true);
  }

  // --- start ---

  async function start() {
    if (!token) { blocked(); return; }
    try {
      info = await api('info');
    } catch (e) {
      if (!stopped) setTimeout(start, 2000);
      return;
    }
    $('app').hidden = false;
    const singer = $('singer');
    singer.maxLength = info.name_max * 4;
    singer.value = localStorage.getItem('voxaria.singer') || '';
    singer.addEventListener('change', () => localStorage.setItem('voxaria.singer', singer.value.trim()));
    // Another name may meet another limit: the queue is asked again for it.
    let nameTimer = 0;
    singer.addEventListener('input', () => {
      clearTimeout(nameTimer);
      nameTimer = setTimeout(refresh, 400);
    });
    $('search').addEventListener('input', () => {
      $('results').dataset.pending = '1';
      clearTimeout(searchTimer);
      searchTimer = setTimeout(search, 200);
    });
    // A phone that slept may hold a stream that died without a word: on
    // waking, the queue is asked afresh and the turn announced.
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState !== 'visible') return;
      refresh();
      buzz();
    });
    search();
    if (window.EventSource) stream();
    else poll(true);
  }

  start();
})();
