// The watch mode as the host meets it: the start object, the records on standard output, "stop"
// on standard input, the pictures in the folder and the exit status.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run, linesOf } from './host.mjs';

const dir = mkdtempSync(join(tmpdir(), 'tavrin-watch-'));
after(() => rmSync(dir, { recursive: true, force: true }));
let made = 0;
function fresh(name) {
  return join(dir, `${name}-${++made}`);
}
function sceneFile(scene) {
  const path = fresh('scene') + '.json';
  writeFileSync(path, JSON.stringify({ version: 1, host: 'timeline', osVersion: '12.0', selfPid: 77, parentPid: 900, ...scene }));
  return path;
}

// The target, in front, with one empty window of 600 × 300 points on a display of scale 2: its
// capture is 1200 × 600 pixels.
const notes = {
  pid: 500,
  bundleId: 'com.example.notes',
  name: 'Notes',
  active: true,
  windows: [{ number: 7, title: 'Notes', frame: [100, 100, 600, 300], focused: true, main: true }],
};
const host = { pid: 900, bundleId: 'com.example.host', name: 'Host' };

async function watch(start, scene, options = {}) {
  const arg = typeof start === 'string' ? start : JSON.stringify(start);
  const result = await run({ args: ['--watch', arg], env: { TAVRIN_SCENE: sceneFile(scene) }, ...options });
  return { ...result, lines: linesOf(result.stdout) };
}

const READY = '{"ev":"ready","pid":77,"screen":true,"tap":true}';
const ATTACHED = '{"app":"Notes","ev":"attached","front":true,"window":"Notes"}';
const END = '{"ev":"end","steps":0}';
const after0 = (w, h) => `{"ev":"after","h":${h},"n":0,"shot":"0.jpg","view":{"controls":[],"text":""},"w":${w},"window":"Notes"}`;
const AFTER0_BARE = '{"ev":"after","n":0,"view":{"controls":[],"text":""},"window":"Notes"}';

// Width and height of a JPEG from its frame header.
function jpegSize(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8, 'a JPEG starts with its start marker');
  for (let at = 2; at + 9 < bytes.length; ) {
    const marker = bytes.readUInt16BE(at);
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xffc0 && marker <= 0xffc3) return { h: bytes.readUInt16BE(at + 5), w: bytes.readUInt16BE(at + 7) };
    at += 2 + length;
  }
  throw new Error('no frame header');
}

test('the picture width: the integer part, at least 200, 640 when absent or unusable; the picture is that size', async () => {
  const cases = [
    [150, 200, 100],
    [200.9, 200, 100],
    [201.5, 201, 101], // 600 × 201 / 1200 = 100.5, rounded away from zero
    ['800', 800, 400],
    ['wide', 640, 320],
    [undefined, 640, 320],
    [1e300, 640, 320],
    ['-1e300', 640, 320], // beyond the 64-bit integer range: absent
    [-3, 200, 100],
  ];
  for (const [width, w, h] of cases) {
    const folder = fresh('pictures');
    const start = { bundle: 'com.example.notes', dir: folder, ...(width === undefined ? {} : { width }) };
    const { code, lines, stderr } = await watch(start, { applications: [notes, host], timeline: [{ at: 1, hostLine: 'stop' }] });
    const label = `width ${JSON.stringify(width)}`;
    assert.equal(code, 0, label + stderr);
    assert.deepEqual(lines, [READY, ATTACHED, after0(w, h), END], label);
    assert.deepEqual(jpegSize(readFileSync(join(folder, '0.jpg'))), { w, h }, label);
  }
});

test('a start object that is not usable: one error record and status 2', async () => {
  const ERROR = '{"code":"bad_request","error":"--watch 에 {\\"bundle\\":…} 를 줘라","ev":"error"}\n';
  for (const start of ['[{"bundle":"com.example.notes"}]', 'not json', '{}', '{"bundle":""}', '{"bundle":null}']) {
    const { code, stdout, stderr } = await watch(start, { applications: [notes] });
    assert.equal(code, 2, start);
    assert.equal(stdout, ERROR, start);
    assert.equal(stderr, '', start);
  }
});

test('without the accessibility permission: one error record, status 3, and no folder', async () => {
  const folder = fresh('never');
  const { code, stdout } = await watch({ bundle: 'com.example.notes', dir: folder }, {
    permissions: { accessibility: false },
    applications: [notes],
    timeline: [{ at: 1, hostLine: 'stop' }],
  });
  assert.equal(code, 3);
  assert.equal(stdout, '{"code":"no_access","error":"손쉬운 사용 권한이 없다","ev":"error"}\n');
  assert.equal(existsSync(folder), false);
});

test('the tap: the listen-only one when the active one is refused, none when both are', async () => {
  const scene = (taps) => ({ applications: [notes], input: { taps }, timeline: [{ at: 1, hostLine: 'stop' }] });
  const listenOnly = await watch({ bundle: 'com.example.notes' }, scene({ active: false }));
  assert.equal(listenOnly.lines[0], READY);
  const none = await watch({ bundle: 'com.example.notes' }, scene({ active: false, listenOnly: false }));
  assert.equal(none.code, 0);
  assert.deepEqual(none.lines, ['{"ev":"ready","pid":77,"screen":true,"tap":false}', ATTACHED, AFTER0_BARE, END]);
});

test('"stop" with blanks around it finishes; in capitals or with more words it does not', async () => {
  const finished = await watch({ bundle: 'com.example.notes' }, {
    applications: [notes],
    timeline: [{ at: 0.2, hostLine: 'STOP' }, { at: 0.3, hostLine: 'stop now' }, { at: 0.4, hostLine: '\t stop ' }],
  });
  assert.equal(finished.code, 0);
  assert.deepEqual(finished.lines, [READY, ATTACHED, AFTER0_BARE, END]);

  const ignored = await watch({ bundle: 'com.example.notes' }, {
    applications: [notes],
    timeline: [{ at: 0.2, hostLine: 'STOP' }, { at: 0.3, hostLine: 'stop now' }, { at: 0.4, hostEnd: true }],
  });
  assert.equal(ignored.code, 0);
  assert.deepEqual(ignored.lines, [READY, ATTACHED, AFTER0_BARE], 'the end of input ends it without an end record');
});

test('the end of input ends the mode with status 0 and no end record', async () => {
  const { code, lines, stderr } = await watch({ bundle: 'com.example.notes' }, {
    applications: [notes],
    timeline: [{ at: 2, hostEnd: true }],
  });
  assert.equal(code, 0, stderr);
  assert.deepEqual(lines, [READY, ATTACHED, AFTER0_BARE]);
});

test('"stop" while attaching waits on a slow application finishes after the attach, and nothing follows the end', async () => {
  const { code, lines } = await watch({ bundle: 'com.example.notes' }, {
    applications: [{ ...notes, latency: 0.3 }],
    timeline: [{ at: 0.05, hostLine: 'stop' }, { at: 30, hostEnd: true }],
  });
  assert.equal(code, 0);
  assert.deepEqual(lines, [READY, ATTACHED, AFTER0_BARE, END]);
});

test('pictures: missing folders are made 0700, the picture 0600; a planted link is replaced, its target untouched', async () => {
  const folder = join(fresh('made'), 'inner');
  const scene = { applications: [notes], timeline: [{ at: 1, hostLine: 'stop' }] };
  const first = await watch({ bundle: 'com.example.notes', dir: folder }, scene);
  assert.equal(first.code, 0);
  assert.equal(statSync(folder).mode & 0o777, 0o700);
  assert.equal(statSync(join(folder, '..')).mode & 0o777, 0o700);
  assert.equal(statSync(join(folder, '0.jpg')).mode & 0o777, 0o600);

  const planted = fresh('planted');
  mkdirSync(planted);
  const target = fresh('target');
  writeFileSync(target, 'keep me');
  symlinkSync(target, join(planted, '0.jpg'));
  const second = await watch({ bundle: 'com.example.notes', dir: planted }, scene);
  assert.deepEqual(second.lines, [READY, ATTACHED, after0(640, 320), END]);
  assert.equal(readFileSync(target, 'utf8'), 'keep me');
  assert.equal(lstatSync(join(planted, '0.jpg')).isFile(), true);
  assert.deepEqual(jpegSize(readFileSync(join(planted, '0.jpg'))), { w: 640, h: 320 });
});

test('no picture where none can be written: an empty folder name, a folder that cannot be made or named, no capture permission', async () => {
  const scene = { applications: [notes], timeline: [{ at: 1, hostLine: 'stop' }] };
  const cwd = fresh('working');
  mkdirSync(cwd);
  const empty = await watch({ bundle: 'com.example.notes', dir: '' }, scene, { cwd });
  assert.deepEqual(empty.lines, [READY, ATTACHED, AFTER0_BARE, END]);
  assert.equal(existsSync(join(cwd, '0.jpg')), false);

  const file = fresh('file');
  writeFileSync(file, '');
  const blocked = await watch({ bundle: 'com.example.notes', dir: join(file, 'below') }, scene);
  assert.deepEqual(blocked.lines, [READY, ATTACHED, AFTER0_BARE, END]);

  // A folder name holding a NUL names no folder: nothing is made where it would be cut.
  const cut = fresh('cut');
  const nul = await watch({ bundle: 'com.example.notes', dir: `${cut}\u0000junk` }, scene);
  assert.deepEqual(nul.lines, [READY, ATTACHED, AFTER0_BARE, END]);
  assert.equal(existsSync(cut), false);

  const folder = fresh('unseen');
  const unseen = await watch({ bundle: 'com.example.notes', dir: folder }, { ...scene, permissions: { screenCapture: false } });
  assert.deepEqual(unseen.lines, ['{"ev":"ready","pid":77,"screen":false,"tap":true}', ATTACHED, AFTER0_BARE, END]);
  assert.equal(existsSync(folder), false, 'the folder is made only when pictures can be taken');
});

test('a capture that fails or a minimized window drops only the picture keys', async () => {
  const timeline = [{ at: 1, hostLine: 'stop' }];
  const noCall = await watch({ bundle: 'com.example.notes', dir: fresh('nocall') }, {
    applications: [notes],
    capture: { windowListImage: false },
    timeline,
  });
  assert.deepEqual(noCall.lines, [READY, ATTACHED, AFTER0_BARE, END]);
  const minimized = await watch({ bundle: 'com.example.notes', dir: fresh('minimized') }, {
    applications: [{ ...notes, windows: [{ ...notes.windows[0], minimized: true }] }],
    timeline,
  });
  assert.deepEqual(minimized.lines, [READY, ATTACHED, AFTER0_BARE, END]);
});
