// The demo's conversation with tavrin-mac on the built-in demo desk, as a host has it: what each
// request asks, which keys its reply must hold, and how it is shown. scripts/demo.mjs prints it;
// the end-to-end suite tests/e2e/demo.test.mjs runs it and checks every reply, so the two cannot
// drift apart.
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const MAIL = 'com.example.mailbox';
export const SETTINGS = 'com.example.settings';
export const MEMO = 'com.example.memo';
export const HOST = 'com.example.host';
// The team that signed the settings application: a saved login names it, so "secure" may type.
export const TEAM = 'K7Q2M9X4R3';
// One message among 5,000: the order number is its own.
export const ORDER = '주문번호 4977';
// The screen grant for the foreground step: the user must have rested 0.5 s, waited for at most 3 s.
export const GRANT = { idle: 500, wait: 3000, grace: 0 };

// The ref of the first control line that `pattern` matches, as "e12".
export function refOf(controls, pattern) {
  const line = (controls ?? []).find((c) => pattern.test(c));
  const m = line && /^\[(e\d+)\]/.exec(line);
  return m ? m[1] : undefined;
}

const lastLines = (text, n) => (text ?? '').split('\n').slice(-n);

// Each step: `say`, what it shows; `ask(seen)`, the request without its id; `ok` and `code`, what
// the reply must say; `keys`, the keys its result (or, for a failure, the reply) must hold;
// `check(reply, seen)`, what else must hold, as a problem text or nothing; `learn(reply, seen)`,
// what later steps need; `show(reply, seen)`, lines for people.
export const STEPS = [
  {
    say: 'Is anyone there? The version and the two permissions.',
    ask: () => ({ op: 'ping' }),
    ok: true,
    keys: ['screen', 'trusted', 'version'],
  },
  {
    say: 'Read the mail window: one control line per control, with its element ref.',
    ask: () => ({ op: 'read', bundle: MAIL }),
    ok: true,
    keys: ['controls', 'cut', 'elements', 'note', 'pid', 'text', 'via', 'window', 'windowId'],
    check: (r) => (refOf(r.result.controls, /입력칸 「검색」/) ? '' : 'no search field among the controls'),
    learn: (r, seen) => {
      seen.search = refOf(r.result.controls, /입력칸 「검색」/);
      seen.row = refOf(r.result.controls, /항목 「이서연 · 주간 회의록/);
    },
    show: (r) => [
      `${r.result.controls.length} control lines of ${r.result.elements} elements, for example`,
      ...r.result.controls.slice(12, 15),
      `note: ${r.result.note}`,
    ],
  },
  {
    say: `Find one message among 5,000: "${ORDER}" (rows are read ahead of what the list shows).`,
    ask: () => ({ op: 'read', bundle: MAIL, find: ORDER }),
    ok: true,
    keys: ['controls', 'cut', 'elements', 'pid', 'rows', 'text', 'via', 'window', 'windowId'],
    check: (r) => (r.result.controls.length === 1 ? '' : `${r.result.controls.length} messages found, not 1`),
    learn: (r, seen) => {
      seen.message = refOf(r.result.controls, /주문번호 4977/);
    },
    show: (r) => r.result.controls,
  },
  {
    say: 'Click it: the row is selected through its own accessibility, without the pointer.',
    ask: (seen) => ({ op: 'click', bundle: MAIL, ref: seen.message }),
    ok: true,
    keys: ['changed', 'label', 'menus', 'pid', 'ref', 'role', 'selection', 'via', 'window', 'windowId'],
    check: (r) => (r.result.via === 'ax-select' && r.result.changed === true ? '' : 'the message was not selected'),
  },
  {
    say: 'Read it: the reading pane shows the selected message.',
    ask: () => ({ op: 'read', bundle: MAIL }),
    ok: true,
    keys: ['controls', 'cut', 'elements', 'note', 'pid', 'text', 'via', 'window', 'windowId'],
    check: (r) => (lastLines(r.result.text, 6)[0].includes(ORDER) ? '' : 'the pane does not show the message'),
    show: (r) => lastLines(r.result.text, 6),
  },
  {
    say: 'A picture of the mail window, as JPEG.',
    ask: () => ({ op: 'shot', bundle: MAIL }),
    ok: true,
    keys: ['height', 'jpeg', 'pid', 'width', 'window', 'windowId'],
    check: (r) => (r.result.jpeg.startsWith('/9j/') ? '' : 'not a JPEG'),
    learn: (r, seen) => {
      seen.shot = { w: r.result.width, h: r.result.height };
      seen.mailPicture = seen.picture('mail.jpg', Buffer.from(r.result.jpeg, 'base64'));
    },
    show: (r, seen) => [`${r.result.width} × ${r.result.height} pixels, written to ${seen.mailPicture}`],
  },
  {
    say: 'What lies under a point of that picture: the heading of the reading pane.',
    // The heading starts 680 points right of the window's left edge and 72 below its top; the
    // window is 1260 × 840 points.
    ask: (seen) => ({
      op: 'at',
      bundle: MAIL,
      x: Math.round((700 / 1260) * seen.shot.w),
      y: Math.round((88 / 840) * seen.shot.h),
      shotW: seen.shot.w,
      shotH: seen.shot.h,
    }),
    ok: true,
    keys: ['label', 'pid', 'ref', 'role', 'window', 'windowId'],
    check: (r) => (r.result.label.includes(ORDER) ? '' : `found ${r.result.label}`),
  },
  {
    say: 'Screen text of the settings window: recognised lines with screen-text refs [o1] …',
    ask: () => ({ op: 'read', bundle: SETTINGS, ocr: true }),
    ok: true,
    keys: ['controls', 'cut', 'elements', 'pid', 'text', 'via', 'window', 'windowId'],
    check: (r) => (r.result.controls.length > 5 && r.result.controls[0].startsWith('[o1] ') ? '' : 'no screen text'),
    show: (r) => [`${r.result.controls.length} lines, for example`, ...r.result.controls.slice(5, 9)],
  },
  {
    say: 'Every menu item of the mail application with its key combination.',
    ask: () => ({ op: 'menus', bundle: MAIL }),
    ok: true,
    keys: ['menus', 'path'],
    show: (r) => [`${r.result.menus.length} items, for example`, ...r.result.menus.slice(35, 38).map((m) => JSON.stringify(m))],
  },
  {
    say: 'A key, Down, for the message list: posted to the mail application behind the host, with background event lines first; the pane follows.',
    ask: () => ({ op: 'key', bundle: MAIL, key: 'down' }),
    ok: true,
    keys: ['after', 'changed', 'fakeActive', 'frame', 'menus', 'pid', 'via', 'window', 'windowId', 'windows'],
    check: (r, seen) =>
      r.result.via === 'bg-keys' && r.result.changed === true && seen.events.length > 0
        ? ''
        : `via ${r.result.via}, changed ${r.result.changed}, with ${seen.events.length} event lines`,
  },
  {
    say: 'Type into the search field: its value is set, nothing is pressed on screen.',
    ask: (seen) => ({ op: 'type', bundle: MAIL, ref: seen.search, text: '견적서' }),
    ok: true,
    keys: ['focusSig', 'pid', 'verified', 'via', 'window', 'windowId'],
    check: (r) => (r.result.via === 'ax-value' ? '' : `typed by ${r.result.via}`),
  },
  {
    say: 'Scroll the message list two pages down, by the wheel in the background.',
    ask: (seen) => ({ op: 'scroll', bundle: MAIL, ref: seen.row, dir: 'down', pages: 2 }),
    ok: true,
    keys: ['fakeActive', 'frame', 'menus', 'moved', 'pid', 'via', 'window', 'windowId', 'windows'],
    check: (r) => (r.result.moved === true ? '' : 'the list did not move'),
  },
  {
    say: 'Tick a check box of the settings window by its label.',
    ask: () => ({ op: 'click', bundle: SETTINGS, label: '업데이트 자동 확인' }),
    ok: true,
    keys: ['after', 'changed', 'focusSig', 'label', 'menus', 'pid', 'ref', 'role', 'via', 'window', 'windowId'],
    check: (r) => (r.result.changed === true ? '' : 'the box did not change'),
  },
  {
    say: 'A saved password into the settings password field, only because its signer is the saved one.',
    ask: () => ({ op: 'type', bundle: SETTINGS, text: 'correct horse', secure: true, team: TEAM }),
    ok: true,
    keys: ['focusSig', 'pid', 'secret', 'signer', 'team', 'verified', 'via', 'window', 'windowId'],
    check: (r) => (JSON.stringify(r).includes('correct horse') ? 'the password shows in the reply' : ''),
  },
  {
    say: 'A command in the notes application\'s own scripting terms.',
    ask: () => ({ op: 'command', bundle: MEMO, command: 'set body of note "장보기" to "우유, 빵"' }),
    ok: true,
    keys: ['delivery', 'result', 'via'],
  },
  {
    say: 'A read-only query: events that would change something are held back.',
    ask: () => ({ op: 'query', bundle: MEMO, command: 'name of every note of folder "개인"' }),
    ok: true,
    keys: ['delivery', 'readOnly', 'result', 'via'],
  },
  {
    say: 'Write a new message: command+n, pressed in the mail application behind the host, opens its window.',
    ask: () => ({ op: 'key', bundle: MAIL, key: 'command+n' }),
    ok: true,
    keys: ['after', 'changed', 'fakeActive', 'frame', 'menus', 'pid', 'via', 'window', 'windowId', 'windows'],
    check: (r) =>
      r.result.via === 'bg-keys' && (r.result.after ?? []).includes('창 열림 「새로운 메시지」')
        ? ''
        : `via ${r.result.via}, after ${JSON.stringify(r.result.after)}`,
    show: (r) => r.result.after,
  },
  {
    say: 'Read the new message window: its fields.',
    ask: () => ({ op: 'read', bundle: MAIL, window: '새로운 메시지' }),
    ok: true,
    keys: ['controls', 'cut', 'elements', 'pid', 'text', 'via', 'window', 'windowId'],
    check: (r) => (refOf(r.result.controls, /입력칸 「받는 사람」/) ? '' : 'no recipient field among the controls'),
    learn: (r, seen) => {
      seen.recipient = refOf(r.result.controls, /입력칸 「받는 사람」/);
    },
    show: (r) => r.result.controls,
  },
  {
    say: 'Type the recipient: its value is set, the mail application stays behind the host.',
    ask: (seen) => ({ op: 'type', bundle: MAIL, ref: seen.recipient, text: 'seoyeon.lee@example.com' }),
    ok: true,
    keys: ['focusSig', 'pid', 'verified', 'via', 'window', 'windowId'],
    check: (r) => (r.result.via === 'ax-value' && r.result.verified === true ? '' : `typed by ${r.result.via}`),
  },
  {
    say: 'Bring the mail application to the front without a screen grant: refused, with a prepared token.',
    ask: () => ({ op: 'front', bundle: MAIL }),
    ok: false,
    code: 'needs_screen',
    keys: ['backgroundReason', 'code', 'delivery', 'error', 'id', 'need', 'ok', 'prepared', 'resume'],
    learn: (r, seen) => {
      seen.prepared = r.prepared;
    },
  },
  {
    say: 'Again, with the grant and the token: a foreground step brings it forward.',
    ask: (seen) => ({ op: 'front', bundle: MAIL, screen: GRANT, prepared: seen.prepared }),
    ok: true,
    keys: ['frame', 'front', 'pid', 'screen', 'window', 'windowId'],
  },
  {
    say: 'The screen as the user sees it now.',
    ask: () => ({ op: 'env' }),
    ok: true,
    keys: ['front', 'fullscreen', 'sharing'],
    check: (r) => (r.result.front === MAIL ? '' : `${r.result.front} in front`),
  },
  {
    say: 'Put the screen back as it was: the host in front again.',
    ask: () => ({ op: 'restore' }),
    ok: true,
    keys: ['front', 'restored'],
    check: (r) => (r.result.restored === true ? '' : 'nothing was restored'),
  },
];

// Reply texts for people: long texts cut, long lists shortened, pictures by their size.
export function shorten(value) {
  if (typeof value === 'string') {
    if (value.startsWith('/9j/') && value.length > 200) return `<JPEG, ${Math.round((value.length * 3) / 4 / 1024)} KiB>`;
    return value.length > 60 ? `${value.slice(0, 57)}…` : value;
  }
  if (Array.isArray(value)) {
    if (value.length <= 4) return value.map((v) => shorten(v));
    return [...value.slice(0, 3).map((v) => shorten(v)), `… ${value.length - 3} more`];
  }
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, shorten(v)]));
  }
  return value;
}

// What is wrong with `reply` as the answer to `step`: a list of texts, empty when all is well.
export function problems(step, reply, seen) {
  const out = [];
  if (reply.ok !== step.ok) out.push(`"ok" is ${reply.ok}: ${reply.code ?? ''} ${reply.error ?? ''}`.trim());
  if (step.code !== undefined && reply.code !== step.code) out.push(`code ${reply.code}, not ${step.code}`);
  const holder = reply.ok ? reply.result ?? {} : reply;
  for (const key of step.keys) if (!(key in holder)) out.push(`no "${key}"`);
  if (!out.length && step.check) {
    const trouble = step.check(reply, seen);
    if (trouble) out.push(trouble);
  }
  return out;
}

// Sends `request` over `host` ({send(request), next(): the next line}) and reads up to its reply:
// the event lines before it and the reply, parsed.
export async function exchange(host, request) {
  host.send(request);
  const events = [];
  for (;;) {
    const line = JSON.parse(await host.next());
    if ('ok' in line) return { events, reply: line };
    events.push(line);
  }
}

// Runs the conversation over `host`, writing pictures
// into `dir`. `tell(kind, text)` hears every line: "say", "host", "event", "reply", "show" and
// "problem". Gives back the problems found, step by step.
export async function converse(host, dir, tell = () => {}) {
  const seen = {
    picture(name, bytes) {
      const path = join(dir, name);
      writeFileSync(path, bytes);
      return path;
    },
  };
  const found = [];
  let id = 0;
  for (const step of STEPS) {
    const request = { id: ++id, ...step.ask(seen) };
    tell('say', step.say);
    tell('host', JSON.stringify(request));
    const { events, reply } = await exchange(host, request);
    seen.events = events;
    for (const line of events) tell('event', JSON.stringify(shorten(line)));
    tell('reply', JSON.stringify(shorten(reply)));
    const wrong = problems(step, reply, seen);
    if (!wrong.length) {
      step.learn?.(reply, seen);
      for (const line of step.show?.(reply, seen) ?? []) tell('show', line);
    }
    for (const w of wrong) tell('problem', w);
    found.push({ request, reply, problems: wrong });
  }
  return found;
}

// The watch demonstration: the user, played by the scene's timeline, types into the settings
// form's name field, ticks a check box and saves, while the program follows the settings
// application; the host's "stop" comes at 4.5 s. The scene is the demo desk with that timeline.
export const WATCH = { bundle: SETTINGS, width: 640 };
export function watchScene(demo) {
  const timeline = [{ at: 0.5, click: { at: [2100, 261] } }];
  [' ', '팀', '장'].forEach((text, i) => timeline.push({ at: 1 + i * 0.15, key: { code: text === ' ' ? 49 : 0, text } }));
  timeline.push({ at: 2, click: { at: [1966, 436] } }, { at: 2.8, click: { at: [2410, 694] } }, { at: 4.5, hostLine: 'stop' });
  return { ...demo, host: 'timeline', timeline };
}

// What is wrong with the watch records (parsed) and the picture folder `dir`.
export function watchProblems(records, dir) {
  const out = [];
  const kinds = records.map((r) => r.ev);
  if (kinds[0] !== 'ready') out.push(`first record ${kinds[0]}`);
  if (kinds.at(-1) !== 'end') out.push(`last record ${kinds.at(-1)}`);
  const steps = records.filter((r) => r.ev === 'step').map((r) => r.do);
  if (JSON.stringify(steps) !== JSON.stringify(['type', 'click', 'click'])) out.push(`steps ${steps.join(', ')}`);
  // The opening view and each step have an after record with its picture; a change the input
  // caused that shows only after its step settled settles the step again, with a second record.
  const afters = records.filter((r) => r.ev === 'after');
  const pictures = afters.map((r) => r.shot);
  const settled = [...new Set(afters.map((r) => r.n))];
  if (JSON.stringify(settled) !== JSON.stringify([0, 1, 2, 3]) || pictures.some((p) => !p || !existsSync(join(dir, p)))) {
    out.push(`pictures ${afters.map((r) => `${r.n}:${r.shot}`).join(', ')}`);
  }
  return out;
}
