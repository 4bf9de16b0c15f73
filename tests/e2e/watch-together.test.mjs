// Watch mode following the user's mouse and keys together, as the host meets it: typing between
// two clicks becomes its "type" step before the click that ends it, and a shortcut whose menu item
// tells its notice a moment later gives the key step the item's path instead of a second step.
// Screen capture on and off; the same bytes on every run.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { AFTER0, ATTACHED, READY, demonstrate as twiceAndOff, settled, watcher } from './watch-demo.mjs';

const dir = mkdtempSync(join(tmpdir(), 'tavrin-watch-together-'));
after(() => rmSync(dir, { recursive: true, force: true }));

// Key codes of the letters typed here.
const CODES = { a: 0, b: 11, c: 8, s: 1 };

// Notes's window of 300 × 200 points at (100, 100) on one display of 800 × 600 points, streamed at
// 2 pixels a point: a name field and a button. Its menu bar's File menu holds Save with command+s,
// which the application chooses when that key reaches it (a key equivalent).
const notes = (focus) => ({
  pid: 500,
  bundleId: 'com.example.notes',
  name: 'Notes',
  active: true,
  ...(focus ? { focus } : {}),
  windows: [{
    number: 7, title: 'Notes', frame: [100, 100, 300, 200], focused: true, main: true,
    tree: {
      reactions: [{ input: 'key', code: CODES.s, do: [{ choose: 'saveItem' }] }],
      children: [
        { id: 'name', role: 'AXTextField', title: 'Name', frame: [110, 110, 150, 24], settable: ['AXValue'], attributes: { AXValue: '' } },
        { id: 'save', role: 'AXButton', title: 'Save', frame: [300, 270, 80, 24], actions: { AXPress: 0 } },
      ],
    },
  }],
  menuBar: { frame: [0, 0, 800, 24], children: [
    { role: 'AXMenuBarItem', title: 'File', frame: [40, 0, 40, 24], children: [
      { role: 'AXMenu', attributes: { AXVisible: false }, children: [
        { id: 'saveItem', role: 'AXMenuItem', title: 'Save', actions: { AXPress: 0 },
          attributes: { AXEnabled: true, AXMenuItemCmdChar: 'S', AXMenuItemCmdModifiers: 0 } }] }] }] },
});

const watchApp = watcher(dir);
const demonstrate = (timeline, expected, focus) =>
  twiceAndOff((screen) => watchApp(notes(focus), timeline, { screen }), expected);

const typing = (text, at) => [...text].map((ch, i) => ({ at: at + 0.1 * i, key: { code: CODES[ch], text: ch } }));

// Save at [300, 270, 80, 24] in the window: ((300 − 100) / 300, (270 − 100) / 200, 80 / 300, 24 / 200).
const SAVE = '"box":[0.667,0.85,0.267,0.12],';
const SAVED = '"label":"버튼 「Save」",';

test('a click into a field, "abc" typed, a click on a button: the "type" step settled, then the click', async () => {
  const on = await demonstrate([
    { at: 1, click: { at: [185, 122] } },
    ...typing('abc', 1.53),
    { at: 2.03, click: { at: [340, 282] } },
  ], (screen) => [
    READY(screen),
    ATTACHED,
    AFTER0(screen),
    '{"box":[0.033,0.05,0.5,0.12],"do":"type","ev":"step","label":"입력칸 「Name」","n":1,"name":"Name","role":"입력칸","t":2030,"text":"abc","window":"Notes"}',
    ...(screen ? ['{"before":"1b.jpg","ev":"patch","n":1}'] : []),
    settled(1, 0, screen),
    `{${SAVE}"do":"click","ev":"step",${SAVED}"n":2,"name":"Save","role":"버튼","t":2030,"window":"Notes"}`,
    // The press point (340, 282): ((340 − 100) / 300, (282 − 100) / 200).
    screen ? '{"at":[0.8,0.91],"before":"2b.jpg","ev":"patch","n":2}' : '{"at":[0.8,0.91],"ev":"patch","n":2}',
    settled(2, 600, screen),
    '{"ev":"end","steps":2}',
  ]);
  assert.ok(existsSync(join(on.folder, '1b.jpg')));
  assert.ok(existsSync(join(on.folder, '2b.jpg')));
});

test('command+s and its menu item\'s notice: the key step takes the item\'s path, no menu step', async () => {
  await demonstrate([{ at: 2.03, key: { code: CODES.s, text: 's', modifiers: ['command'] } }], (screen) => [
    READY(screen),
    ATTACHED,
    AFTER0(screen),
    `{${SAVE}"do":"key","ev":"step","key":"command+s",${SAVED}"n":1,"name":"Save","role":"버튼","t":2030,"window":"Notes"}`,
    ...(screen ? ['{"before":"1b.jpg","ev":"patch","n":1}'] : []),
    '{"ev":"patch","menu":"File › Save","n":1,"path":["File","Save"]}',
    settled(1, 600, screen),
    '{"ev":"end","steps":1}',
  ], 'save');
});
