// The pointer-watch mode as the host's pointer display meets it: a scene line at once and then one
// every 0.08 s, until the host writes any line or closes standard input.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run, start, linesOf } from './host.mjs';

const dir = mkdtempSync(join(tmpdir(), 'tavrin-pointer-watch-'));
after(() => rmSync(dir, { recursive: true, force: true }));
let written = 0;
function sceneFile(scene) {
  const path = join(dir, `scene-${++written}.json`);
  writeFileSync(path, JSON.stringify({ version: 1, ...scene }));
  return path;
}

// Runs the mode under the virtual clock with the host's lines on the timeline, and gives back its
// scene lines parsed.
async function watch(scene) {
  const result = await run({ args: ['--pointer-watch'], env: { TAVRIN_SCENE: sceneFile({ host: 'timeline', ...scene }) } });
  assert.equal(result.code, 0, result.stderr);
  assert.equal(result.stderr, '');
  return { ...result, lines: linesOf(result.stdout).map((l) => JSON.parse(l)) };
}

const notes = {
  pid: 500,
  bundleId: 'com.example.notes',
  active: true,
  windows: [{ number: 7, title: 'Notes', frame: [100, 100, 400, 300], focused: true }],
};

test('the first line comes at once, then one every 0.08 s, with the keys and types of a scene line', async () => {
  // Ends just after 0.40 s: lines at 0, 0.08, 0.16, 0.24, 0.32 and 0.40.
  const { lines } = await watch({ applications: [notes], timeline: [{ at: 0.41, hostEnd: true }] });
  assert.equal(lines.length, 6);
  const { lines: first } = await watch({ applications: [notes], timeline: [{ at: 0.01, hostEnd: true }] });
  assert.equal(first.length, 1);
  for (const line of lines) {
    assert.deepEqual(Object.keys(line), ['front', 'input', 'locked', 'reduced', 'windows']);
    assert.equal(line.front, 500);
    assert.equal(line.locked, false);
    assert.equal(line.reduced, false);
    assert.deepEqual(line.input, { clicks: 0, down: false, keys: 0, scrolls: 0 });
    assert.deepEqual(line.windows, [{ id: 7, pid: 500, layer: 0, x: 100, y: 100, w: 400, h: 300 }]);
  }
});

test('the windows are the kept ones, front to back, by every rule of the filter', async () => {
  const host = 900;
  const { lines } = await watch({
    parentPid: host,
    applications: [
      {
        pid: 500,
        active: true,
        windows: [
          { number: 35, frame: [0, 0, 50, 50], layer: 999 },
          { number: 22, frame: [0, 0, 50, 50], layer: 1000 },
          { number: 21, frame: [10, 20, 30, 40], layer: 25 },
          { number: 23, frame: [0, 0, 50, 50], layer: -20 },
          { number: 34, frame: [0, 0, 50, 50], layer: -2147483623 },
          { number: 24, frame: [0, 0, 50, 50], alpha: 0 },
          { number: 25, frame: [1.5, 2.5, 60, 70], alpha: 0.5, unlisted: ['alpha'] },
          { number: 36, frame: [0, 0, 50, 50], alpha: 0.01 },
          { number: 26, frame: [0, 0, 1, 50] },
          { number: 27, frame: [5, 6, 2, 2] },
          { number: 28, frame: [0, 0, 50, 1] },
          { number: 29, frame: [0, 0, 50, 50], unlisted: ['number'] },
          { number: 30, frame: [0, 0, 50, 50], unlisted: ['pid'] },
          { number: 31, frame: [0, 0, 50, 50], unlisted: ['layer'] },
          { number: 32, frame: [0, 0, 50, 50], unlisted: ['bounds'] },
          { number: 33, frame: [0, 0, 50, 50], minimized: true },
        ],
      },
      {
        pid: host,
        windows: [
          { number: 11, frame: [300, 40, 200, 100] },
          { number: 12, frame: [0, 0, 50, 50], layer: 25 },
          { number: 13, frame: [0, 0, 50, 50], layer: 3 },
        ],
      },
      { pid: 600, windows: [{ number: 41, frame: [0, 0, 50, 50], layer: 3 }] },
    ],
    timeline: [{ at: 0.01, hostEnd: true }],
  });
  assert.equal(lines.length, 1);
  assert.deepEqual(lines[0].windows, [
    { id: 35, pid: 500, layer: 999, x: 0, y: 0, w: 50, h: 50 },
    { id: 21, pid: 500, layer: 25, x: 10, y: 20, w: 30, h: 40 },
    { id: 41, pid: 600, layer: 3, x: 0, y: 0, w: 50, h: 50 },
    { id: 25, pid: 500, layer: 0, x: 1.5, y: 2.5, w: 60, h: 70 },
    { id: 36, pid: 500, layer: 0, x: 0, y: 0, w: 50, h: 50 },
    { id: 27, pid: 500, layer: 0, x: 5, y: 6, w: 2, h: 2 },
    { id: 11, pid: host, layer: 0, x: 300, y: 40, w: 200, h: 100 },
  ]);
});

test('front, locked and reduced follow the desktop', async () => {
  const cases = [
    [{ applications: [notes] }, { front: 500, locked: false, reduced: false }],
    [{ applications: [{ ...notes, active: false }] }, { front: 0, locked: false, reduced: false }],
    [{ applications: [notes], session: { locked: true } }, { front: 500, locked: true, reduced: false }],
    [{ applications: [notes], session: { locked: false, onConsole: false } }, { front: 500, locked: true, reduced: false }],
    [{ applications: [notes], session: null }, { front: 500, locked: true, reduced: false }],
    [{ applications: [notes], reduceMotion: true }, { front: 500, locked: false, reduced: true }],
  ];
  for (const [scene, expected] of cases) {
    const { lines } = await watch({ ...scene, timeline: [{ at: 0.01, hostEnd: true }] });
    const { front, locked, reduced } = lines[0];
    assert.deepEqual({ front, locked, reduced }, expected, JSON.stringify(scene));
  }
});

test('activity shows once the monitor has listened for 2.0 s, and a click shows in the next line', async () => {
  const { lines } = await watch({
    applications: [notes],
    timeline: [
      { at: 2.5, click: { at: [200, 200] } },
      { at: 2.61, hostEnd: true },
    ],
  });
  // Lines at 0, 0.08, ..., 2.56: the one at 2.00 is the 26th.
  assert.equal(lines.length, 33);
  lines.slice(0, 25).forEach((line, i) => assert.equal('activity' in line, false, `line ${i}`));
  lines.slice(25, 32).forEach((line, i) => {
    assert.deepEqual(line.activity, [], `line ${25 + i}`);
    assert.equal(line.input.clicks, 0);
  });
  assert.deepEqual(lines[32].input, { clicks: 1, down: false, keys: 0, scrolls: 0 });
  assert.deepEqual(lines[32].activity, [{ serial: 1, pid: 500, kind: 'click', window: 7 }]);
});

test('under the virtual clock a run gives the same bytes twice', async () => {
  const scene = {
    applications: [notes, { pid: 600, windows: [{ number: 8, frame: [700, 100, 300, 300] }] }],
    timeline: [
      { at: 0.3, click: { at: [800, 200] } },
      { at: 2.2, key: { code: 0, text: 'a' } },
      { at: 2.3, scroll: { at: [200, 200], vertical: 2 } },
      { at: 2.4, activate: 600 },
      { at: 2.5, hostLine: 'bye' },
    ],
  };
  const once = await watch(scene);
  const again = await watch(scene);
  assert.equal(once.lines.length, 32);
  assert.equal(again.stdout, once.stdout);
  assert.deepEqual(once.lines.at(-1).input, { clicks: 1, down: false, keys: 1, scrolls: 1 });
  assert.equal(once.lines.at(-1).front, 600);
});

test('an empty line, any line or the end of input ends the mode with status 0', async () => {
  for (const item of [{ hostLine: '' }, { hostLine: 'stop' }, { hostLine: '{"op":"ping"}' }, { hostEnd: true }]) {
    const { lines } = await watch({ applications: [notes], timeline: [{ at: 0.2, ...item }] });
    assert.equal(lines.length, 3, JSON.stringify(item));
  }
  // The same through a real pipe and the machine's clock.
  for (const [args, finish] of [
    [['--pointer-watch'], (h) => h.write('\n')],
    [['--pointer-watch', 'ignored', '--once'], (h) => h.write('anything\n')],
    [['--pointer-watch'], (h) => h.end()],
  ]) {
    const host = start({ args, env: { TAVRIN_CLOCK: 'real', TAVRIN_SCENE: sceneFile({ applications: [notes] }) } });
    const first = JSON.parse(await host.next());
    assert.equal('ready' in first, false);
    assert.deepEqual(first.windows, [{ id: 7, pid: 500, layer: 0, x: 100, y: 100, w: 400, h: 300 }]);
    finish(host);
    // Ended by what the host wrote, before its input is closed.
    const { code, signal } = await host.exited;
    const { partial, stderr } = await host.finish();
    assert.equal(code, 0, stderr);
    assert.equal(signal, null);
    assert.equal(partial, '');
  }
});

test('--pointer-watch after the first argument leaves the request loop in charge', async () => {
  for (const args of [['--other', '--pointer-watch'], ['--pointer', '--pointer-watch', '--pointer-watch']]) {
    const { code, stdout } = await run({ args, input: '{"id":1,"op":"ping"}\n' });
    assert.equal(code, 0);
    const lines = linesOf(stdout).map((l) => JSON.parse(l));
    assert.equal(lines.length, 2, args.join(' '));
    assert.equal(lines[0].ready, true);
    assert.equal(lines[1].id, 1);
  }
});
