// Watch demonstrations as the keys and the mouse-and-keys suites write them: Notes on one display
// of 800 × 600 points streamed at 2 pixels a point, the host's "stop" at 4 s, the records compared
// without the window's listing and the changed area, which other suites check.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { run, linesOf } from './host.mjs';

// A watcher writing its scenes and pictures under `dir`: runs the mode on `application` (bundle
// com.example.notes) with the user's `timeline`; its exit, output, records and picture folder.
export function watcher(dir) {
  let made = 0;
  return async (application, timeline, { screen = true, env = {} } = {}) => {
    const folder = join(dir, `pictures-${++made}`);
    const scene = join(dir, `scene-${made}.json`);
    writeFileSync(scene, JSON.stringify({
      version: 1, host: 'timeline', osVersion: '14.0', selfPid: 77, parentPid: 900, recognizer: 'drawn',
      permissions: { accessibility: true, screenCapture: screen },
      displays: [{ id: 1, frame: [0, 0, 800, 600], scale: 1 }],
      applications: [application, { pid: 900, bundleId: 'com.example.host', name: 'Host' }],
      timeline: [...timeline, { at: 4, hostLine: 'stop' }],
    }));
    const result = await run({
      args: ['--watch', JSON.stringify({ bundle: 'com.example.notes', dir: folder })],
      env: { TAVRIN_SCENE: scene, ...env },
    });
    return { ...result, folder, lines: linesOf(result.stdout) };
  };
}

// The records without the window's listing and the changed area.
export const plain = (lines) => lines.map((line) => {
  const record = JSON.parse(line);
  delete record.view;
  delete record.changed;
  return JSON.stringify(record, Object.keys(record).sort());
});

export const READY = (screen) => `{"ev":"ready","pid":77,"screen":${screen},"tap":true}`;
export const ATTACHED = '{"app":"Notes","ev":"attached","front":true,"window":"Notes"}';
export const AFTER0 = (screen) => (screen
  ? '{"ev":"after","h":200,"n":0,"shot":"0.jpg","w":300,"window":"Notes"}'
  : '{"ev":"after","n":0,"window":"Notes"}');
// A settled step: from the stream's frame at 2 pixels a point with capture on, without a picture off.
export const settled = (n, took, screen) => (screen
  ? `{"ev":"after","h":400,"n":${n},"shot":"${n}.jpg","took":${took},"w":600,"window":"Notes"}`
  : `{"ev":"after","n":${n},"took":${took},"window":"Notes"}`);

// Runs `watch(screen)` twice with capture on and once off: each exits 0, the records are as
// `expected(screen)`, and the two runs with capture on write the same bytes. The first run.
export async function demonstrate(watch, expected) {
  const on = await watch(true);
  assert.equal(on.code, 0, on.stderr);
  assert.deepEqual(plain(on.lines), expected(true));
  const again = await watch(true);
  assert.deepEqual(again.lines, on.lines, 'the same bytes twice');
  const off = await watch(false);
  assert.equal(off.code, 0, off.stderr);
  assert.deepEqual(plain(off.lines), expected(false));
  return on;
}
