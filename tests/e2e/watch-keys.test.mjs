// Watch mode following the user's keys, as the host meets it: typing into a field becomes one
// "type" step when the edit ends, Return in a search field is decided 0.2 s later, shortcuts and
// Escape are "key" steps with a caption picture, and a password typed with debug lines on shows up
// nowhere. Screen capture on and off; the same bytes on every run.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { AFTER0, ATTACHED, READY, demonstrate as twiceAndOff, settled, watcher } from './watch-demo.mjs';

const dir = mkdtempSync(join(tmpdir(), 'tavrin-watch-keys-'));
after(() => rmSync(dir, { recursive: true, force: true }));

// Key codes of the letters typed here.
const CODES = { a: 0, b: 11, c: 8, e: 14, h: 4, n: 45, r: 15, t: 17, u: 32, 2: 19 };

// Notes's window of 300 × 200 points at (100, 100) on one display of 800 × 600 points, streamed at
// 2 pixels a point: a name field, a search field and a password field that both empty on Return,
// and a button.
const clears = (id) => [{ input: 'key', code: 36, do: [{ set: { element: id, attribute: 'AXValue', value: '' } }] }];
const notes = {
  pid: 500,
  bundleId: 'com.example.notes',
  name: 'Notes',
  active: true,
  windows: [{
    number: 7, title: 'Notes', frame: [100, 100, 300, 200], focused: true, main: true,
    tree: { children: [
      { id: 'name', role: 'AXTextField', title: 'Name', frame: [110, 110, 150, 24], settable: ['AXValue'], attributes: { AXValue: '' } },
      { id: 'search', role: 'AXTextField', title: 'Search', frame: [270, 110, 120, 24], settable: ['AXValue'],
        attributes: { AXSubrole: 'AXSearchField', AXValue: '' }, reactions: clears('search') },
      { id: 'password', role: 'AXTextField', title: 'Password', frame: [270, 140, 120, 24], settable: ['AXValue'],
        attributes: { AXSubrole: 'AXSecureTextField', AXValue: '' }, reactions: clears('password') },
      { id: 'save', role: 'AXButton', title: 'Save', frame: [300, 270, 80, 24] },
    ] },
  }],
};

// The user's keys: the letters of `text` from `at`, 0.1 s apart. Times lie between the stream's
// frames, so each frame finds a key handled.
const typing = (text, at) => [...text].map((ch, i) => ({ at: at + 0.1 * i, key: { code: CODES[ch], text: ch } }));
const focus = (id, at) => ({ at, set: { element: id, attribute: 'AXFocused', value: true } });

const watchApp = watcher(dir);
const watch = (timeline, options) => watchApp(notes, timeline, options);
const demonstrate = (timeline, expected) => twiceAndOff((screen) => watch(timeline, { screen }), expected);

const NAME = '"box":[0.033,0.05,0.5,0.12],';
const SEARCH = '"box":[0.567,0.05,0.4,0.12],';

test('"abc" typed into a field and Tab: one "type" step with the field\'s picture, no key step', async () => {
  const on = await demonstrate([focus('name', 1), ...typing('abc', 1.53), { at: 2.03, key: { code: 48 } }], (screen) => [
    READY(screen),
    ATTACHED,
    AFTER0(screen),
    `{${NAME}"do":"type","ev":"step","label":"입력칸 「Name」","n":1,"name":"Name","role":"입력칸","t":2030,"text":"abc","window":"Notes"}`,
    ...(screen ? ['{"before":"1b.jpg","ev":"patch","n":1}'] : []),
    settled(1, 600, screen),
    '{"ev":"end","steps":1}',
  ]);
  // The picture of the field, taken when its edit began; the typing changed the screen there.
  assert.ok(existsSync(join(on.folder, '1b.jpg')));
  const [x, y, w, h] = JSON.parse(on.lines.find((l) => l.includes('"after"') && l.includes('"n":1,'))).changed;
  assert.ok(x >= (110 - 100 - 5) / 300 && y >= (110 - 100 - 5) / 200, `${[x, y, w, h]}`);
  assert.ok(x + w <= (260 - 100 + 5) / 300 && y + h <= (134 - 100 + 5) / 200, `${[x, y, w, h]}`);
});

test('Return in a search field that empties: 0.2 s later the text before Return, then the key without pictures', async () => {
  await demonstrate([focus('search', 1), ...typing('cat', 1.53), { at: 2.03, key: { code: 36 } }], (screen) => [
    READY(screen),
    ATTACHED,
    AFTER0(screen),
    `{${SEARCH}"do":"type","ev":"step","label":"입력칸 「Search」","n":1,"name":"Search","role":"입력칸","t":2230,"text":"cat","window":"Notes"}`,
    ...(screen ? ['{"before":"1b.jpg","ev":"patch","n":1}'] : []),
    settled(1, 0, screen),
    `{${SEARCH}"do":"key","ev":"step","key":"return","label":"입력칸 「Search」","n":2,"name":"Search","role":"입력칸","t":2230,"window":"Notes"}`,
    settled(2, 600, screen),
    '{"ev":"end","steps":2}',
  ]);
});

test('command+s outside a field: a key step with its caption picture at the window\'s corner', async () => {
  const on = await demonstrate([{ at: 2.03, key: { code: 1, text: 's', modifiers: ['command'] } }], (screen) => [
    READY(screen),
    ATTACHED,
    AFTER0(screen),
    '{"do":"key","ev":"step","key":"command+s","n":1,"t":2030}',
    ...(screen ? ['{"before":"1b.jpg","ev":"patch","n":1}'] : []),
    settled(1, 600, screen),
    '{"ev":"end","steps":1}',
  ]);
  const bytes = readFileSync(join(on.folder, '1b.jpg'));
  assert.equal(bytes.readUInt16BE(0), 0xffd8);
});

test('Escape twice within 1.2 s: one key step and a "times" patch', async () => {
  await demonstrate([{ at: 2.03, key: { code: 53 } }, { at: 2.53, key: { code: 53 } }], (screen) => [
    READY(screen),
    ATTACHED,
    AFTER0(screen),
    '{"do":"key","ev":"step","key":"escape","n":1,"t":2030}',
    ...(screen ? ['{"before":"1b.jpg","ev":"patch","n":1}'] : []),
    // The second press comes before the step settled: its after record first.
    settled(1, 500, screen),
    '{"ev":"patch","n":1,"times":2}',
    '{"ev":"end","steps":1}',
  ]);
});

test('a password typed with debug lines on appears in no record, debug line, file or recognised text', async () => {
  const secret = 'hunter2';
  const timeline = [focus('password', 1), ...typing(secret, 1.53), { at: 2.33, key: { code: 36 } }];
  const { code, stdout, stderr, folder, lines } = await watch(timeline, { env: { TAVRIN_WATCH_DEBUG: '1' } });
  assert.equal(code, 0);
  const steps = lines.map((l) => JSON.parse(l)).filter((r) => r.ev === 'step');
  assert.deepEqual(steps.map((s) => [s.do, s.key, s.text, s.t]), [['secret', undefined, undefined, 2330], ['key', 'return', undefined, 2330]]);
  for (const text of [stdout, stderr]) {
    assert.equal(text.includes(secret), false);
    assert.equal(text.includes('hunter'), false);
  }
  // Each typed letter's debug line hides its key code; Return's shows it.
  const keyLines = stderr.split('\n').filter((l) => l.startsWith('key '));
  assert.deepEqual(keyLines, [
    ...Array(secret.length).fill('key - flags 0 front=true editing=입력칸 「Password」'),
    'key 36 flags 0 front=true editing=입력칸 「Password」',
  ]);
  for (const name of readdirSync(folder)) assert.equal(readFileSync(join(folder, name)).includes(secret), false, name);
});
