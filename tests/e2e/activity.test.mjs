// The user's own input as the host meets it: "control-ready" answers whether the user's input on
// the target has rested, and never fails once its target is built.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start } from './host.mjs';

const scene = {
  version: 1,
  applications: [
    {
      pid: 500,
      bundleId: 'com.example.notes',
      active: true,
      windows: [
        { number: 7, title: 'Notes', frame: [100, 100, 400, 300], focused: true },
        { number: 9, title: 'Other', frame: [600, 100, 300, 200] },
      ],
    },
    { pid: 600, bundleId: 'com.example.mail', windows: [{ number: 8, title: 'Mail', frame: [1000, 500, 400, 300] }] },
    { pid: 700, bundleId: 'com.example.empty' },
  ],
};

test('control-ready is not ready just after the user touched the target, and is ready whatever else fails', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-activity-'));
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify(scene));
  try {
    const host = start({ control: true, env: { TAVRIN_SCENE: path } });
    await host.next();
    let id = 0;
    const ready = async (request) => {
      const reply = await host.ask({ id: ++id, op: 'control-ready', ...request });
      assert.equal(reply.ok, true, JSON.stringify(reply));
      assert.deepEqual(Object.keys(reply.result), ['ready']);
      return reply.result.ready;
    };
    assert.equal(await ready({ bundle: 'com.example.notes' }), true);
    assert.deepEqual(await host.command({ click: { at: [300, 300] } }), { ok: true });
    assert.equal(await ready({ bundle: 'com.example.notes' }), false);
    // Input in another application never holds the target up.
    assert.equal(await ready({ bundle: 'com.example.mail' }), true);
    // Once the target is built, every failure is the fixed answer.
    assert.equal(await ready({ bundle: 'com.example.gone' }), true);
    assert.equal(await ready({ bundle: 'com.example.empty' }), true);
    assert.equal(await ready({ bundle: 'com.example.notes', window: 'Drafts' }), true);
    assert.deepEqual(await host.ask({ id: 99, op: 'control-ready' }), {
      code: 'bad_request',
      error: 'bundle(앱의 번들 id)이 필요하다',
      id: 99,
      ok: false,
    });
    assert.deepEqual(await host.command({ session: 'lock' }), { ok: true });
    assert.equal(await ready({ bundle: 'com.example.notes' }), false);
    const { code } = await host.finish();
    assert.equal(code, 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
