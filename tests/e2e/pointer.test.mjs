// The pointer-ready handshake through the real request loop, with the host answering in real time:
// a build of the program with one op more ("point-click") announces a click and delivers it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start } from './host.mjs';

const POINTER_OP = process.env.TAVRIN_MAC_POINTER_OP;

function withScene(scene, body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-pointer-'));
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify({ version: 1, ...scene }));
  return Promise.resolve(body(path)).finally(() => rmSync(dir, { recursive: true, force: true }));
}

// 501 is in front; the click goes to 502's window behind it.
const applications = [
  { pid: 501, bundleId: 'com.example.front', active: true, windows: [{ number: 11, frame: [0, 0, 300, 200] }] },
  { pid: 502, bundleId: 'com.example.back', windows: [{ number: 21, title: 'Back', frame: [400, 100, 400, 300] }] },
];

const CLICK = { id: 7, op: 'point-click', bundle: 'com.example.back', pointer: true, x: 540, y: 212 };

function program(path) {
  return start({ binary: POINTER_OP, env: { TAVRIN_SCENE: path, TAVRIN_CLOCK: 'real' } });
}

test('the host answers pointer-ready after a short delay and the click is delivered', async () => {
  await withScene({ applications }, async (path) => {
    const host = program(path);
    await host.next();
    host.send(CLICK);
    const will = JSON.parse(await host.next());
    assert.deepEqual(will, {
      action: 'click',
      actionId: '',
      bundle: 'com.example.back',
      caret: false,
      event: 'pointer',
      frame: [400, 100, 400, 300],
      id: 7,
      observation: 0,
      phase: 'will',
      pid: 502,
      point: [540, 212],
      scope: 'window',
      sequence: 1,
      window: 21,
    });
    await new Promise((resolve) => setTimeout(resolve, 150));
    host.send({ op: 'pointer-ready', id: 7, sequence: 1, allow: true });
    const phases = [];
    let reply;
    for (;;) {
      const line = JSON.parse(await host.next());
      if (line.event === 'pointer') {
        phases.push(line.phase);
        continue;
      }
      reply = line;
      break;
    }
    assert.deepEqual(phases, ['executing', 'performed', 'verifying', 'end']);
    assert.equal(reply.id, 7);
    assert.equal(reply.ok, true);
    assert.deepEqual(reply.result.point, [540, 212]);
    assert.equal(reply.result.delivery, 'sent');
    const { code, rest } = await host.finish();
    assert.equal(code, 0);
    assert.deepEqual(rest, []);
  });
});

test('a request sent instead of the answer cancels the click and gets its own reply right after', async () => {
  await withScene({ applications }, async (path) => {
    const host = program(path);
    await host.next();
    host.send(CLICK);
    assert.equal(JSON.parse(await host.next()).phase, 'will');
    host.send({ id: 8, op: 'ping' });
    const end = JSON.parse(await host.next());
    assert.deepEqual([end.event, end.phase, end.sequence], ['pointer', 'end', 1]);
    const cancelled = JSON.parse(await host.next());
    assert.deepEqual(cancelled, {
      code: 'pointer_cancelled',
      error: '배경 표시가 준비되지 않았거나 작업이 중단되어 입력하지 않았다',
      id: 7,
      ok: false,
      uncertain: false,
    });
    const ping = JSON.parse(await host.next());
    assert.equal(ping.id, 8);
    assert.equal(ping.ok, true);
    // Every request got exactly one reply; nothing is left over.
    const { code, rest } = await host.finish();
    assert.equal(code, 0);
    assert.deepEqual(rest, []);
  });
});

test('any other line sent instead of the answer cancels the click and gets its own reply right after', async () => {
  const cases = [
    // A line that does not parse has no id to echo.
    {
      line: 'allow it please',
      check: (reply) => {
        assert.deepEqual(Object.keys(reply).sort(), ['code', 'error', 'id', 'ok']);
        assert.deepEqual([reply.code, reply.id, reply.ok], ['failed', null, false]);
        assert.match(reply.error, /^parse error at line 1, column \d+: syntax error while parsing value/);
        assert.ok(!reply.error.includes('allow'), reply.error);
      },
    },
    { line: '[7]', check: (reply) => assert.deepEqual(reply, { code: 'bad_request', error: '요청이 JSON 이 아니다', id: null, ok: false }) },
    {
      line: '{"id":9,"op":"' + 'x'.repeat(64 * 1024 * 1024) + '"}',
      check: (reply) =>
        assert.deepEqual(reply, {
          code: 'failed',
          error: '요청 줄이 64 MiB 보다 길어 읽지 않았다 — 더 짧게 나눠 보내라',
          id: null,
          ok: false,
        }),
    },
  ];
  for (const { line, check } of cases) {
    await withScene({ applications }, async (path) => {
      const host = program(path);
      await host.next();
      host.send(CLICK);
      assert.equal(JSON.parse(await host.next()).phase, 'will');
      host.write(line + '\n');
      host.send({ id: 8, op: 'ping' });
      const end = JSON.parse(await host.next());
      assert.deepEqual([end.event, end.phase, end.sequence], ['pointer', 'end', 1]);
      const cancelled = JSON.parse(await host.next());
      assert.deepEqual([cancelled.id, cancelled.code], [7, 'pointer_cancelled']);
      check(JSON.parse(await host.next()));
      // The host stays in step: its next request gets the next reply.
      assert.equal(JSON.parse(await host.next()).id, 8);
      const { code, rest } = await host.finish();
      assert.equal(code, 0);
      assert.deepEqual(rest, []);
    });
  }
});
