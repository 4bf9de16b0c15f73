// The simulated desktop as a test outside the program meets it: a control channel that changes
// the world and answers questions between requests, and a host that speaks from the scene's
// timeline instead of standard input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start, run, linesOf } from './host.mjs';

function withScene(scene, body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-desktop-'));
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify(scene));
  return Promise.resolve(body(path)).finally(() => rmSync(dir, { recursive: true, force: true }));
}

test('the control channel changes the world between requests and answers questions', async () => {
  const host = start({ control: true });
  await host.next();
  assert.deepEqual((await host.ask({ id: 1, op: 'ping' })).result.trusted, true);
  assert.deepEqual(await host.command({ revoke: 'accessibility' }), { ok: true });
  assert.deepEqual((await host.ask({ id: 2, op: 'ping' })).result, { screen: true, trusted: false, version: 1 });
  // Nothing the program did so far pressed anything.
  assert.deepEqual(await host.command({ query: 'calls', kind: 'perform' }), { calls: 0, ok: true });
  assert.deepEqual(await host.command({ query: 'journal' }), {
    journal: [{ by: 'control', revoke: 'accessibility', t: 0 }],
    ok: true,
  });
  assert.equal((await host.command({ grant: 'nothing' })).ok, false);
  const { code } = await host.finish();
  assert.equal(code, 0);
});

test('a host that speaks from the timeline needs no standard input, and time runs', async () => {
  await withScene(
    {
      version: 1,
      host: 'timeline',
      timeline: [
        { at: 0.5, hostLine: '{"id":1,"op":"ping"}' },
        { at: 1.5, hostLine: '{"id":2,"op":"ping","profile":true}' },
        { at: 3, hostEnd: true },
      ],
    },
    async (path) => {
      const { code, stdout } = await run({ env: { TAVRIN_SCENE: path } });
      assert.equal(code, 0);
      const lines = linesOf(stdout).map((l) => JSON.parse(l));
      assert.equal(lines.length, 3);
      assert.equal(lines[1].id, 1);
      assert.equal(lines[2].id, 2);
    },
  );
});

test('the environment can make the timeline the host, and refuses what it cannot use', async () => {
  const scene = { version: 1, timeline: [{ at: 1, hostLine: '{"id":"t","op":"ping"}' }, { at: 2, hostEnd: true }] };
  await withScene(scene, async (path) => {
    const piped = await run({ env: { TAVRIN_SCENE: path } });
    assert.equal(piped.code, 78);
    assert.match(piped.stderr, /host lines need "host": "timeline"/);
    const played = await run({ env: { TAVRIN_SCENE: path, TAVRIN_SIM_HOST: 'timeline' } });
    assert.equal(played.code, 0);
    assert.equal(JSON.parse(linesOf(played.stdout)[1]).id, 't');
  });
  for (const env of [{ TAVRIN_SIM_HOST: 'socket' }, { TAVRIN_SIM_CONTROL: '2' }, { TAVRIN_SIM_CONTROL: '77' }]) {
    const { code, stderr } = await run({ env, input: '{"op":"ping"}\n' });
    assert.equal(code, 78, JSON.stringify(env));
    assert.match(stderr, /TAVRIN_SIM_(HOST|CONTROL)/);
  }
});

test('the pasteboard: the user copies in an application, another writer takes it, a test reads its history', async () => {
  const scene = {
    version: 1,
    pasteboard: { items: [[{ type: 'public.utf8-plain-text', text: 'mine' }, { type: 'public.png', hex: '89ff' }]] },
    applications: [
      {
        pid: 600,
        active: true,
        focus: 'field',
        windows: [
          {
            number: 60,
            frame: [0, 0, 400, 300],
            tree: { children: [{ id: 'field', role: 'AXTextField', attributes: { AXValue: 'abc' } }] },
          },
        ],
      },
    ],
  };
  await withScene(scene, async (path) => {
    const host = start({ control: true, env: { TAVRIN_SCENE: path } });
    await host.next();
    assert.deepEqual(await host.command({ query: 'pasteboard' }), {
      changeCount: 0,
      history: [],
      items: [[{ text: 'mine', type: 'public.utf8-plain-text' }, { hex: '89ff', type: 'public.png' }]],
      ok: true,
    });
    assert.deepEqual(await host.command({ key: { code: 0, modifiers: ['command'] } }), { ok: true });
    assert.deepEqual(await host.command({ key: { code: 8, modifiers: ['command'] } }), { ok: true });
    assert.deepEqual(await host.command({ pasteboard: [] }), { ok: true });
    const { changeCount, history, items } = await host.command({ query: 'pasteboard' });
    assert.equal(changeCount, 2);
    assert.deepEqual(items, []);
    assert.deepEqual(
      history.map(({ t, ...entry }) => entry),
      [
        { by: 'application', pid: 600, clear: true },
        { by: 'application', pid: 600, write: [[{ text: 'abc', type: 'public.utf8-plain-text' }]], ok: true },
        { by: 'control', clear: true },
        { by: 'control', write: [], ok: true },
      ],
    );
    assert.equal((await host.command({ pasteboard: [[{ type: 'x' }]] })).ok, false);
    const { code } = await host.finish();
    assert.equal(code, 0);
  });
});
