// Watch mode following the screen, as the host meets it: with screen capture on, the display
// frame stream sorts what the application changes by itself and what the wheel does, and the
// records come out the same, byte for byte, on every run.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run, linesOf } from './host.mjs';

const dir = mkdtempSync(join(tmpdir(), 'tavrin-watch-screen-'));
after(() => rmSync(dir, { recursive: true, force: true }));
let made = 0;

// One display of 800 × 600 points, streamed at 2 pixels a point; Notes's window of 300 × 200
// points at (100, 100) with a status line at its foot and a table in a scroll area.
const notes = {
  pid: 500,
  bundleId: 'com.example.notes',
  name: 'Notes',
  active: true,
  windows: [{
    number: 7, title: 'Notes', frame: [100, 100, 300, 200], focused: true, main: true,
    tree: { children: [
      { role: 'AXScrollArea', frame: [110, 170, 280, 80], children: [
        { role: 'AXTable', frame: [110, 170, 280, 400], children: ['alpha', 'beta', 'gamma', 'delta', 'epsilon'].map((text, i) => ({
          role: 'AXRow', frame: [110, 170 + 40 * i, 280, 40],
          children: [{ role: 'AXStaticText', frame: [115, 175 + 40 * i, 270, 30], attributes: { AXValue: text } }],
        })) }] },
      { id: 'status', role: 'AXStaticText', frame: [110, 262, 200, 30], attributes: { AXValue: '' } },
    ] },
  }],
};

async function watch(timeline) {
  const folder = join(dir, `pictures-${++made}`);
  const scene = join(dir, `scene-${made}.json`);
  writeFileSync(scene, JSON.stringify({
    version: 1, host: 'timeline', osVersion: '14.0', selfPid: 77, parentPid: 900, recognizer: 'drawn',
    displays: [{ id: 1, frame: [0, 0, 800, 600], scale: 1 }],
    applications: [notes, { pid: 900, bundleId: 'com.example.host', name: 'Host' }],
    timeline,
  }));
  const result = await run({ args: ['--watch', JSON.stringify({ bundle: 'com.example.notes', dir: folder })], env: { TAVRIN_SCENE: scene } });
  return { ...result, folder, lines: linesOf(result.stdout) };
}

// The records without the window's listing, which other suites check.
const plain = (lines) => lines.map((line) => {
  const record = JSON.parse(line);
  delete record.view;
  return JSON.stringify(record, Object.keys(record).sort());
});

test('a status line the application changes with no input: an app step, its settled picture and new text', async () => {
  const timeline = [
    { at: 3, set: { element: 'status', attribute: 'AXValue', value: 'Saved one file' } },
    { at: 5, hostLine: 'stop' },
  ];
  const first = await watch(timeline);
  assert.equal(first.code, 0);
  const records = plain(first.lines);
  // The frame at 3 s shows the change; its episode closes 0.5 s later; the step settles at the
  // first tick 0.6 s after it, with a picture cut from the stream's frame.
  assert.deepEqual(records.filter((r) => !r.includes('"changed"')), [
    '{"ev":"ready","pid":77,"screen":true,"tap":true}',
    '{"app":"Notes","ev":"attached","front":true,"window":"Notes"}',
    '{"ev":"after","h":200,"n":0,"shot":"0.jpg","w":300,"window":"Notes"}',
    '{"do":"app","ev":"step","label":"앱이 바꿈","n":1,"t":3500,"window":"Notes"}',
    '{"ev":"patch","n":1,"newText":["Saved one file"]}',
    '{"ev":"end","steps":1}',
  ]);
  const settled = JSON.parse(first.lines.find((l) => l.includes('"after"') && l.includes('"n":1')));
  assert.equal(settled.shot, '1.jpg');
  assert.deepEqual([settled.w, settled.h, settled.took], [600, 400, 600]);
  // The change on the status line, as fractions of the window.
  const [x, y, w, h] = settled.changed;
  assert.ok(x >= (110 - 100 - 5) / 300 && y >= (262 - 100 - 5) / 200, `${settled.changed}`);
  assert.ok(x + w <= (310 - 100 + 5) / 300 && y + h <= (292 - 100 + 5) / 200, `${settled.changed}`);
  assert.ok(existsSync(join(first.folder, '1.jpg')));
  const second = await watch(timeline);
  assert.deepEqual(second.lines, first.lines, 'the same bytes twice');
});

test('a wheel burst over the table: a scroll step on the table, written by the next burst', async () => {
  const burst = (at, count) => Array.from({ length: count }, (_, i) => ({ at: at + 0.03 * i, scroll: { at: [200, 200], vertical: -1 } }));
  const timeline = [...burst(2, 10), ...burst(4, 3), { at: 6, hostLine: 'stop' }];
  const first = await watch(timeline);
  assert.equal(first.code, 0);
  const steps = first.lines.map((l) => JSON.parse(l)).filter((r) => r.ev === 'step');
  assert.deepEqual(steps.map((s) => [s.do, s.dir, s.amount, s.role, s.t]), [
    ['scroll', 'down', 100, '표', 4000],
    ['scroll', 'down', 30, '표', 4900],
  ]);
  const patch = first.lines.find((l) => l.includes('"before":"1b.jpg"'));
  assert.equal(patch, '{"at":[0.333,0.5],"before":"1b.jpg","ev":"patch","n":1}');
  const second = await watch(timeline);
  assert.deepEqual(second.lines, first.lines, 'the same bytes twice');
});
