// Watch mode following the user's mouse, as the host meets it: clicks, a context-menu choice, a
// pop-up choice, a double click and a drag, each as the step and patch records the host reads,
// with screen capture on (pictures in the folder) and off, the same bytes on every run.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run, linesOf } from './host.mjs';

const dir = mkdtempSync(join(tmpdir(), 'tavrin-watch-mouse-'));
after(() => rmSync(dir, { recursive: true, force: true }));
let made = 0;

// Notes's window of 600 × 300 points at (100, 100): a point's fractions are (x − 100) / 600 and
// (y − 100) / 300, rounded to 3 decimals.
const item = (id, title, frame) => ({ id, role: 'AXMenuItem', title, frame, actions: { AXPress: 0 } });
const notes = {
  pid: 500,
  bundleId: 'com.example.notes',
  name: 'Notes',
  active: true,
  windows: [{
    number: 7, title: 'Notes', frame: [100, 100, 600, 300], focused: true, main: true,
    tree: { id: 'win', children: [
      { id: 'save', role: 'AXButton', title: 'Save', frame: [120, 120, 100, 30], actions: { AXPress: 0 } },
      { id: 'photo', role: 'AXButton', title: 'Photo', frame: [250, 120, 100, 30], actions: { AXShowMenu: 0 },
        reactions: [{ perform: 'AXShowMenu', do: [{ add: 'context' }] }] },
      { id: 'size', role: 'AXPopUpButton', title: 'Size', frame: [120, 180, 100, 30], actions: { AXPress: 0 },
        reactions: [{ perform: 'AXPress', do: [{ add: 'sizes' }] }],
        // The menu opens with its current item over the top of the button (the button's frame
        // clips the rest).
        children: [{ id: 'sizes', role: 'AXMenu', later: true, frame: [120, 150, 100, 45], children: [
          item('small', 'Small', [120, 150, 100, 30]), item('large', 'Large', [120, 180, 100, 15])] }] },
      { id: 'trash', role: 'AXButton', title: 'Trash', frame: [380, 240, 100, 30] },
      { id: 'context', role: 'AXMenu', later: true, frame: [300, 160, 120, 60], children: [
        item('rotate', 'Rotate', [300, 160, 120, 30]), item('remove', 'Remove', [300, 190, 120, 30])] },
    ] },
  }],
};

async function watch(timeline, capture, env = {}, extra = {}) {
  const folder = join(dir, `pictures-${++made}`);
  const scene = join(dir, `scene-${made}.json`);
  writeFileSync(scene, JSON.stringify({
    version: 1, host: 'timeline', osVersion: '14.0', selfPid: 77, parentPid: 900, recognizer: 'drawn',
    displays: [{ id: 1, frame: [0, 0, 800, 600], scale: 1 }],
    permissions: { screenCapture: capture },
    applications: [notes, { pid: 900, bundleId: 'com.example.host', name: 'Host' }],
    timeline: [...timeline, { at: 5, hostLine: 'stop' }],
    ...extra,
  }));
  const result = await run({ args: ['--watch', JSON.stringify({ bundle: 'com.example.notes', dir: folder })], env: { TAVRIN_SCENE: scene, ...env } });
  assert.equal(result.code, 0, result.stderr);
  return { folder, lines: linesOf(result.stdout), stderr: result.stderr };
}

// Runs the demonstration with capture on and off, each twice; the steps and patches of each (the
// after records belong to other suites), and the folder of the run with capture on.
async function demo(timeline) {
  const out = {};
  for (const capture of [true, false]) {
    const first = await watch(timeline, capture);
    const second = await watch(timeline, capture);
    assert.deepEqual(second.lines, first.lines, `the same bytes twice, capture ${capture}`);
    out[capture ? 'on' : 'off'] = first.lines.filter((l) => /"ev":"(step|patch)"/.test(l));
    if (capture) out.folder = first.folder;
  }
  return out;
}

// A patch line with its picture keys when capture is on.
const patch = (fields, pictures) => JSON.stringify(Object.fromEntries(Object.entries({ ...fields, ...pictures }).sort(([a], [b]) => (a < b ? -1 : 1))));

test('a click on a button: a click step with its point', async () => {
  const { on, off, folder } = await demo([{ at: 1, click: { at: [170, 135] } }]);
  const step = '{"box":[0.033,0.067,0.167,0.1],"do":"click","ev":"step","label":"버튼 「Save」","n":1,"name":"Save","role":"버튼","t":1000,"window":"Notes"}';
  const at = { at: [0.117, 0.117], ev: 'patch', n: 1 };
  assert.deepEqual(off, [step, patch(at, {})]);
  assert.deepEqual(on, [step, patch(at, { before: '1b.jpg' })]);
  assert.ok(existsSync(join(folder, '1b.jpg')));
});

test('a context menu: the right click, then the choice marked "context" with its point', async () => {
  const { on, off } = await demo([
    { at: 1, click: { at: [300, 135], button: 'right' } },
    { at: 2, click: { at: [360, 175] } },
  ]);
  const right = '{"box":[0.25,0.067,0.167,0.1],"button":"right","do":"click","ev":"step","label":"버튼 「Photo」","n":1,"name":"Photo","role":"버튼","t":1000,"window":"Notes"}';
  const menu = '{"box":[0.333,0.2,0.2,0.1],"context":true,"do":"menu","ev":"step","label":"Rotate","n":2,"name":"Rotate","path":["Rotate"],"role":"메뉴","t":2000,"window":"Notes"}';
  const at1 = { at: [0.333, 0.117], ev: 'patch', n: 1 };
  const at2 = { at: [0.433, 0.25], ev: 'patch', n: 2 };
  assert.deepEqual(off, [right, patch(at1, {}), menu, patch(at2, {})]);
  assert.deepEqual(on, [right, patch(at1, { before: '1b.jpg' }), menu, patch(at2, { before: '2b.jpg' })]);
});

test('a pop-up: the press remembers the button and the chosen value is a pick on it, without pictures', async () => {
  const { on, off } = await demo([
    // The press on the button, its release below the menu that opens; then the click on Large.
    { at: 1, click: { at: [170, 202], only: 'down' } },
    { at: 1.1, click: { at: [170, 202], only: 'up' } },
    { at: 2, click: { at: [170, 187], only: 'down' } },
    { at: 2.1, click: { at: [170, 187], only: 'up' } },
  ]);
  const pick = '{"box":[0.033,0.267,0.167,0.1],"do":"pick","ev":"step","label":"고르개 「Size」","n":1,"name":"Size","role":"고르개","t":2100,"value":"Large","window":"Notes"}';
  assert.deepEqual(off, [pick]);
  assert.deepEqual(on, [pick]);
});

test('a double click: one click step and the double patch on it', async () => {
  const { on, off } = await demo([{ at: 1, click: { at: [300, 135], count: 2 } }]);
  const step = '{"box":[0.25,0.067,0.167,0.1],"do":"click","ev":"step","label":"버튼 「Photo」","n":1,"name":"Photo","role":"버튼","t":1000,"window":"Notes"}';
  const at = { at: [0.333, 0.117], ev: 'patch', n: 1 };
  const double = '{"double":true,"ev":"patch","n":1}';
  assert.deepEqual(off, [step, patch(at, {}), double]);
  assert.deepEqual(on, [step, patch(at, { before: '1b.jpg' }), double]);
});

test('a drag: its duration, the element it ends on and a trail of at most 20 points along the path', async () => {
  // Pressed on Save at (170, 135), dragged by (8, 4) thirty times 0.02 s apart, released on Trash
  // at (410, 255) 0.7 s after the press.
  const moves = Array.from({ length: 30 }, (_, i) => ({ at: 1.02 + 0.02 * i, move: [178 + 8 * i, 139 + 4 * i] }));
  const { on, off } = await demo([
    { at: 1, click: { at: [170, 135], only: 'down' } },
    ...moves,
    { at: 1.7, click: { at: [410, 255], only: 'up' } },
  ]);
  const step = '{"box":[0.033,0.067,0.167,0.1],"do":"drag","ev":"step","label":"버튼 「Save」","ms":700,"n":1,"name":"Save","role":"버튼","t":1700,"to":"버튼 「Trash」","window":"Notes"}';
  for (const [lines, pictures] of [[off, {}], [on, { before: '1b.jpg', mid: '1m.jpg' }]]) {
    assert.equal(lines.length, 2, lines.join('\n'));
    assert.equal(lines[0], step);
    const record = JSON.parse(lines[1]);
    const { trail } = record;
    delete record.trail;
    assert.equal(JSON.stringify(record), patch({ at: [0.117, 0.117], ev: 'patch', n: 1, toAt: [0.517, 0.517] }, pictures));
    assert.equal(trail.length, 20);
    assert.deepEqual(trail[0], [0.117, 0.117]);
    assert.deepEqual(trail[19], [0.517, 0.517]);
    // Every point lies on the path: x and y move 2 to 1 in points, 1 to 1 as fractions of 600 × 300.
    for (const [x, y] of trail) assert.ok(Math.abs(x - y) <= 0.001, `${x},${y}`);
  }
});

test('debug lines: each press and release with its point, what it hit and what was pending', async () => {
  const { stderr } = await watch([
    { at: 1, click: { at: [170.9, 135.5] } },
    { at: 2, click: { at: [750, 500], button: 'right', only: 'down' } },
    { at: 2.1, click: { at: [750, 500], button: 'right', only: 'up' } },
  ], false, { TAVRIN_WATCH_DEBUG: '1' });
  const mouse = stderr.split('\n').filter((l) => /^(down|up) /.test(l));
  assert.deepEqual(mouse, [
    'down b0 c1 170,135 → AXButton 버튼 「Save」 edit=false editing=-',
    'up 170,135 → AXButton 버튼 「Save」 down=버튼 「Save」',
    'down b1 c1 750,500 → nil editing=-',
    'up 750,500 → nil down=-',
  ]);
});

test('a row holding a field whose subrole does not answer hides its value in the step and the debug lines', async () => {
  const [window] = notes.windows;
  const row = { id: 'entry', role: 'AXRow', frame: [120, 320, 400, 30], children: [
    { role: 'AXStaticText', frame: [120, 320, 100, 30], attributes: { AXValue: 'inrow' } },
    { role: 'AXTextField', frame: [230, 320, 150, 30], attributes: { AXValue: 't0ps3cret' }, errors: { AXSubrole: -25204 } },
  ] };
  const withRow = { ...notes, windows: [{ ...window, tree: { ...window.tree, children: [...window.tree.children, row] } }] };
  const { lines, stderr } = await watch([{ at: 1, click: { at: [150, 335] } }], false, { TAVRIN_WATCH_DEBUG: '1' }, {
    applications: [withRow, { pid: 900, bundleId: 'com.example.host', name: 'Host' }],
  });
  const label = '항목 「inrow · (비밀번호 칸 · 값 가림)」';
  assert.deepEqual(stderr.split('\n').filter((l) => /^(down|up) /.test(l)), [
    `down b0 c1 150,335 → AXRow ${label} edit=false editing=-`,
    `up 150,335 → AXRow ${label} down=${label}`,
  ]);
  assert.deepEqual(lines.filter((l) => /"ev":"step"/.test(l)), [
    `{"box":[0.033,0.733,0.667,0.1],"do":"click","ev":"step","label":"${label}","n":1,"name":"inrow · (비밀번호 칸 · 값 가림)","role":"항목","t":1000,"window":"Notes"}`,
  ]);
  assert.ok(!`${lines.join('\n')}${stderr}`.includes('t0ps3cret'));
});

test('clicks the system counts: the second within its interval is a double, the third a new click', async () => {
  const counting = { input: { doubleClick: { interval: 0.5, distance: 4 } } };
  const { lines } = await watch([
    { at: 1, click: { at: [300, 135] } },
    { at: 1.3, click: { at: [302, 135] } },
    { at: 1.6, click: { at: [302, 135] } },
  ], false, {}, counting);
  assert.deepEqual(lines.filter((l) => /"ev":"(step|patch)"/.test(l)), [
    '{"box":[0.25,0.067,0.167,0.1],"do":"click","ev":"step","label":"버튼 「Photo」","n":1,"name":"Photo","role":"버튼","t":1000,"window":"Notes"}',
    '{"at":[0.333,0.117],"ev":"patch","n":1}',
    '{"double":true,"ev":"patch","n":1}',
    '{"box":[0.25,0.067,0.167,0.1],"do":"click","ev":"step","label":"버튼 「Photo」","n":2,"name":"Photo","role":"버튼","t":1600,"window":"Notes"}',
    '{"at":[0.337,0.117],"ev":"patch","n":2}',
  ]);
});
