// Taking back fake activation through the real program: op "bg-reset", its list rules and reply.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start } from './host.mjs';

function withScene(scene, body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-background-'));
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify({ version: 1, selfPid: 900, parentPid: 800, ...scene }));
  return Promise.resolve(body(path)).finally(() => rmSync(dir, { recursive: true, force: true }));
}

// 501 is in front; 502 and 503 run behind it.
const applications = [
  { pid: 501, bundleId: 'com.example.front', active: true, windows: [{ number: 11, frame: [0, 0, 300, 200] }] },
  { pid: 502, bundleId: 'com.example.back', windows: [{ number: 21, frame: [400, 0, 300, 200] }] },
  { pid: 503, bundleId: 'com.example.other', windows: [{ number: 31, frame: [800, 0, 300, 200] }] },
];

const MESSAGE = 'pids 는 프로세스 번호 목록이어야 한다(최대 32)';

test('bg-reset refuses anything but a list of at most 32 pids from 1 to 2147483647', async () => {
  await withScene({ applications }, async (path) => {
    const host = start({ control: true, env: { TAVRIN_SCENE: path } });
    await host.next();
    const bad = [
      undefined,
      502,
      '502',
      [502, 1.5],
      [0],
      [-5],
      [2147483648],
      ['502'],
      [true],
      Array.from({ length: 33 }, (_, i) => 502 + i),
    ];
    for (const pids of bad) {
      const reply = await host.ask({ id: 1, op: 'bg-reset', ...(pids === undefined ? {} : { pids }) });
      assert.deepEqual(reply, { id: 1, ok: false, code: 'bad_request', error: MESSAGE }, JSON.stringify(pids));
    }
    // Nothing was posted for any of them.
    assert.deepEqual((await host.command({ query: 'events', pid: 502 })).events, []);
    await host.finish();
  });
});

test('bg-reset deactivates each listed background process once and leaves the front and itself alone', async () => {
  await withScene({ applications }, async (path) => {
    const host = start({ control: true, env: { TAVRIN_SCENE: path } });
    await host.next();
    assert.deepEqual(await host.ask({ id: 'a', op: 'bg-reset', pids: [] }), {
      id: 'a', ok: true, result: { reset: [], fakeActive: [] },
    });
    // 32 entries are the limit; duplicates count once, unknown pids and the program itself are passed over.
    const pids = [503, 501, 900, 502, 503, 4242, ...Array(26).fill(502)];
    assert.deepEqual(await host.ask({ id: 'b', op: 'bg-reset', pids }), {
      id: 'b', ok: true, result: { reset: [502, 503], fakeActive: [] },
    });
    const events = (await host.command({ query: 'events', pid: 502 })).events;
    // The focus reset, then the deactivation, both stamped as the program's own and sent to the process only.
    assert.deepEqual(events.map((e) => [e.route, e.type, e.subtype, e.fields['41'], e.fields['42']]), [
      ['process', 21, 0x4000, 900, 0x74617672696e],
      ['process', 13, 2, 900, 0x74617672696e],
    ]);
    assert.deepEqual((await host.command({ query: 'events', pid: 501 })).events, []);
    // A process that has quit is still listed for a while, but is no running application.
    await host.command({ quit: 503 });
    assert.deepEqual(await host.ask({ id: 'c', op: 'bg-reset', pids: [503, 502] }), {
      id: 'c', ok: true, result: { reset: [502], fakeActive: [] },
    });
    await host.finish();
  });
});
