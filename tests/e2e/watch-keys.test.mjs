// Watch mode following the user's keys, as the host meets it: typing into a field becomes one
// "type" step when the edit ends, Return in a field is decided 0.2 s later or by the next key from
// the field as it was before that key, shortcuts and Escape are "key" steps with a caption picture,
// and a password typed with debug lines on shows up nowhere. Screen capture on and off; the same
// bytes on every run.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { AFTER0, ATTACHED, READY, demonstrate as twiceAndOff, settled, watcher } from './watch-demo.mjs';

const dir = mkdtempSync(join(tmpdir(), 'tavrin-watch-keys-'));
after(() => rmSync(dir, { recursive: true, force: true }));

// Key codes of the letters typed here.
const CODES = { a: 0, b: 11, c: 8, e: 14, h: 4, n: 45, r: 15, t: 17, u: 32, x: 7, 2: 19 };

// Notes's window of 300 × 200 points at (100, 100) on one display of 800 × 600 points, streamed at
// 2 pixels a point: a name field, a search field and a password field that both empty on Return,
// a text area, and a button.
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
      { id: 'body', role: 'AXTextArea', title: 'Body', frame: [110, 170, 150, 50], settable: ['AXValue'], attributes: { AXValue: '' } },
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

test('a key 0.1 s after Return decides it from the field before that key: a line in a text area, a sent message', async () => {
  // "a", Return and "b" in the text area, which adds a line; then "cat", Return and "x" in the
  // search field, which empties as a chat field does when it sends.
  const timeline = [
    focus('body', 1), ...typing('a', 1.53), { at: 1.63, key: { code: 36 } }, ...typing('b', 1.73),
    focus('search', 2.03), ...typing('cat', 2.13), { at: 2.43, key: { code: 36 } }, ...typing('x', 2.53),
  ];
  const BODY = '"box":[0.033,0.35,0.5,0.25],';
  await demonstrate(timeline, (screen) => [
    READY(screen),
    ATTACHED,
    AFTER0(screen),
    `{${BODY}"do":"type","ev":"step","label":"입력칸 「Body」","n":1,"name":"Body","role":"입력칸","t":2030,"text":"a\\nb","window":"Notes"}`,
    ...(screen ? ['{"before":"1b.jpg","ev":"patch","n":1}'] : []),
    // The first key in the search field settles the text area's step.
    settled(1, 100, screen),
    `{${SEARCH}"do":"type","ev":"step","label":"입력칸 「Search」","n":2,"name":"Search","role":"입력칸","t":2530,"text":"cat","window":"Notes"}`,
    ...(screen ? ['{"before":"2b.jpg","ev":"patch","n":2}'] : []),
    settled(2, 0, screen),
    `{${SEARCH}"do":"key","ev":"step","key":"return","label":"입력칸 「Search」","n":3,"name":"Search","role":"입력칸","t":2530,"window":"Notes"}`,
    // The "x" that decided the Return is the next input: the key step's after record comes first.
    settled(3, 0, screen),
    // The stop ends the edit that the "x" began.
    `{${SEARCH}"do":"type","ev":"step","label":"입력칸 「Search」","n":4,"name":"Search","role":"입력칸","t":4000,"text":"x","window":"Notes"}`,
    settled(4, 0, screen),
    '{"ev":"end","steps":4}',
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
  // Capitals and symbols take shift: the flags of each key would spell out where they are.
  const secret = 'Hunter2!';
  const keys = [[4, 'H', true], [32, 'u'], [45, 'n'], [17, 't'], [14, 'e'], [15, 'r'], [19, '2'], [18, '!', true]];
  const timeline = [
    focus('password', 1),
    ...keys.map(([code, text, shift], i) => ({ at: 1.53 + 0.1 * i, key: { code, text, ...(shift ? { modifiers: ['shift'] } : {}) } })),
    { at: 2.33, key: { code: 36 } },
  ];
  const { code, stdout, stderr, folder, lines } = await watch(timeline, { env: { TAVRIN_WATCH_DEBUG: '1' } });
  assert.equal(code, 0);
  const steps = lines.map((l) => JSON.parse(l)).filter((r) => r.ev === 'step');
  assert.deepEqual(steps.map((s) => [s.do, s.key, s.text, s.t]), [['secret', undefined, undefined, 2330], ['key', 'return', undefined, 2330]]);
  for (const text of [stdout, stderr]) {
    assert.equal(text.includes(secret), false);
    assert.equal(text.toLowerCase().includes('hunter'), false);
  }
  // Each typed character's debug line hides its key code and its flags; Return's shows both.
  const keyLines = stderr.split('\n').filter((l) => l.startsWith('key '));
  assert.deepEqual(keyLines, [
    ...Array(keys.length).fill('key - flags - front=true editing=입력칸 「Password」'),
    'key 36 flags 0 front=true editing=입력칸 「Password」',
  ]);
  for (const name of readdirSync(folder)) assert.equal(readFileSync(join(folder, name)).includes(secret), false, name);
});
