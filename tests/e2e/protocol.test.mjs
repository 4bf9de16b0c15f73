// The line protocol as the host meets it: the ready line, the run modes, reply shapes, the hooks
// every request passes, and the end of the process.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync, openSync, ftruncateSync, closeSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start, run, linesOf, BINARY } from './host.mjs';

const FALLBACK = '{"ok":false,"code":"failed","error":"답을 JSON 으로 못 만들었다"}';

test('the ready line comes first with its keys in order', async () => {
  const host = start();
  const line = await host.next();
  assert.match(line, /^\{"pid":\d+,"ready":true,"screen":(true|false),"trusted":(true|false),"version":1\}$/);
  assert.equal(JSON.parse(line).pid, host.child.pid);
  const { code, rest } = await host.finish();
  assert.equal(code, 0);
  assert.deepEqual(rest, []);
});

test('--once answers its one request, writes nothing else and exits 0', async () => {
  const { code, stdout, stderr } = await run({ args: ['--once', '{"id":1,"op":"ping"}', 'ignored'] });
  assert.equal(code, 0);
  assert.equal(stdout, '{"id":1,"ok":true,"result":{"screen":true,"trusted":true,"version":1}}\n');
  assert.equal(stderr, '');
});

test('--once or --watch alone runs the request loop', async () => {
  for (const args of [['--once'], ['--watch'], ['--something-else']]) {
    const { code, stdout } = await run({ args, input: '{"id":2,"op":"ping"}\n' });
    assert.equal(code, 0, args.join(' '));
    const lines = linesOf(stdout);
    assert.equal(lines.length, 2, args.join(' '));
    assert.equal(JSON.parse(lines[0]).ready, true);
    assert.equal(JSON.parse(lines[1]).id, 2);
  }
});

test('--watch with a start object runs the watch mode instead of the request loop', async () => {
  // The request goes unanswered: standard input is only read for "stop", and its end ends the mode.
  const { code, stdout, stderr } = await run({ args: ['--watch', '{"bundle":"com.example.absent"}'], input: '{"id":2,"op":"ping"}\n' });
  assert.equal(code, 0);
  assert.equal(stderr, '');
  const lines = linesOf(stdout).map((l) => JSON.parse(l));
  assert.equal(lines.length, 1);
  assert.deepEqual(Object.keys(lines[0]), ['ev', 'pid', 'screen', 'tap']);
  assert.equal(lines[0].ev, 'ready');
});

test('blank lines get no reply', async () => {
  const host = start();
  await host.next();
  host.write('\n   \t \n\u3000\u00a0\n{"id":"after","op":"ping"}\n');
  assert.equal(JSON.parse(await host.next()).id, 'after');
  const { rest } = await host.finish();
  assert.deepEqual(rest, []);
});

test('lines that are not requests get the early failure shapes', async () => {
  const cases = [
    ['plain words', 'failed'],
    ['[1, 2]', 'bad_request'],
    ['"a bare text"', 'failed'],
    ['42', 'failed'],
    ['{"op": "ping"', 'failed'],
  ];
  const host = start();
  await host.next();
  for (const [line, code] of cases) {
    const reply = await host.ask(line);
    assert.deepEqual(Object.keys(reply), ['code', 'error', 'id', 'ok'], line);
    assert.equal(reply.code, code, line);
    assert.equal(reply.id, null);
    assert.equal(reply.ok, false);
    assert.ok(!reply.error.startsWith('[json.exception'), reply.error);
    if (code === 'bad_request') assert.equal(reply.error, '요청이 JSON 이 아니다');
  }
  await host.finish();
});

test('an early failure carries nothing of the request before it', async () => {
  const host = start();
  await host.next();
  await host.ask({ id: 1, op: 'nope', actionId: 'act-1', profile: true });
  const reply = await host.ask('not json');
  assert.deepEqual(Object.keys(reply), ['code', 'error', 'id', 'ok']);
  await host.finish();
});

test('the id comes back unchanged, null when absent, objects with sorted keys', async () => {
  const { stdout } = await run({
    input: [
      '{"op":"ping"}',
      '{"id":"x","op":"ping"}',
      '{"id":7,"op":"ping"}',
      '{"id":{"b":1,"a":{"d":2,"c":"x/y"}},"op":"ping"}',
      '{"id":[3,"가"],"op":"nope"}',
    ].join('\n'),
  });
  const replies = linesOf(stdout).slice(1);
  assert.ok(replies[0].startsWith('{"id":null,"ok":true,'));
  assert.ok(replies[1].startsWith('{"id":"x",'));
  assert.ok(replies[2].startsWith('{"id":7,'));
  assert.ok(replies[3].startsWith('{"id":{"a":{"c":"x/y","d":2},"b":1},'));
  assert.ok(replies[4].includes('"id":[3,"가"]'));
});

test('ping answers the version and both permissions', async () => {
  const host = start();
  await host.next();
  assert.equal(
    JSON.stringify(await host.ask({ id: 3, op: 'ping' })),
    '{"id":3,"ok":true,"result":{"screen":true,"trusted":true,"version":1}}',
  );
  await host.finish();
});

test('an unknown op fails after passing every hook', async () => {
  const host = start();
  await host.next();
  assert.deepEqual(await host.ask({ id: 4, op: 'fly' }), {
    code: 'bad_request',
    error: '모르는 요청이다: fly',
    id: 4,
    ok: false,
  });
  assert.equal((await host.ask({ id: 5 })).error, '모르는 요청이다: ');
  // With an actionId the delivery keys come back: nothing was sent.
  assert.deepEqual(await host.ask({ id: 6, op: 'fly', actionId: 'a-1', observation: '-2.5' }), {
    actionId: 'a-1',
    code: 'bad_request',
    delivery: 'not_sent',
    error: '모르는 요청이다: fly',
    id: 6,
    observation: -2,
    ok: false,
    uncertain: false,
  });
  await host.finish();
});

test('a prepared token nobody issued is refused before the op runs', async () => {
  const host = start();
  await host.next();
  for (const prepared of ['no-such-token', '', 12]) {
    const reply = await host.ask({ id: 7, op: 'ping', prepared, actionId: 'a-2' });
    assert.equal(reply.code, 'stale_prepared', String(prepared));
    assert.equal(reply.delivery, 'not_sent');
    assert.equal(reply.actionId, 'a-2');
    assert.equal(reply.uncertain, false);
    assert.ok(reply.error.startsWith('대기 중 대상 창·내용·입력 칸이 바뀌었거나'));
  }
  await host.finish();
});

test('"profile" puts the timing inside the result on success and at the top on failure', async () => {
  const host = start();
  await host.next();
  const ok = await host.ask({ id: 8, op: 'ping', profile: true });
  assert.deepEqual(Object.keys(ok.result.timing).sort(), ['attributes', 'stages', 'totalMs']);
  assert.equal(ok.timing, undefined);
  const failed = await host.ask({ id: 9, op: 'fly', profile: 1 });
  assert.deepEqual(Object.keys(failed.timing).sort(), ['attributes', 'stages', 'totalMs']);
  const plain = await host.ask({ id: 10, op: 'ping', profile: 'true' });
  assert.equal(plain.result.timing, undefined);
  const { stderr } = await host.finish();
  assert.equal(stderr, '');
});

test('TAVRIN_INPUT_TRACE=1 writes one timing line per request to standard error', async () => {
  const input = '{"id":1,"op":"ping"}\n{"id":2,"op":"fly"}\n{"id":3,"op":"ping","profile":true}\nnot json\n';
  const traced = await run({ env: { TAVRIN_INPUT_TRACE: '1' }, input });
  const lines = linesOf(traced.stderr);
  assert.equal(lines.length, 3);
  for (const line of lines) assert.deepEqual(Object.keys(JSON.parse(line)), ['inputTiming']);
  const replies = linesOf(traced.stdout).map((l) => JSON.parse(l));
  assert.equal(replies[1].result.timing, undefined);
  assert.deepEqual(replies[3].result.timing, JSON.parse(lines[2]).inputTiming);
  for (const value of ['true', '0', ' 1']) {
    const quiet = await run({ env: { TAVRIN_INPUT_TRACE: value }, input });
    assert.equal(quiet.stderr, '', value);
  }
});

test('the end of input ends the process with status 0, a last line without feed first', async () => {
  const { code, stdout } = await run({ input: '{"id":1,"op":"ping"}\n{"id":2,"op":"ping"}' });
  assert.equal(code, 0);
  const lines = linesOf(stdout);
  assert.equal(lines.length, 3);
  assert.equal(JSON.parse(lines[2]).id, 2);
  assert.ok(stdout.endsWith('\n'));
});

test('a closed standard output ends the process quietly', async () => {
  const host = start();
  await host.next();
  host.child.stdout.destroy();
  host.send({ id: 1, op: 'ping' });
  host.send({ id: 2, op: 'ping' });
  const { code, signal } = await host.exited;
  assert.equal(signal, null);
  assert.equal(code, 0);
  assert.equal(host.stderr, '');
});

test('the same input gives the same bytes under the virtual clock', async () => {
  const input = [
    '{"id":1,"op":"ping","profile":true}',
    '{"id":2,"op":"fly","profile":true,"actionId":"a"}',
    '[]',
    '{"id":3,"op":"ping"}',
  ].join('\n');
  const first = await run({ input });
  const second = await run({ input });
  const body = (out) => linesOf(out).slice(1).join('\n');
  assert.equal(body(first.stdout), body(second.stdout));
  assert.ok(!first.stdout.includes(FALLBACK));
});

test('a scene or clock that cannot be used stops the start with one line on standard error', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-scene-'));
  try {
    const unknownKey = join(dir, 'unknown-key.json');
    writeFileSync(unknownKey, '{"version":1,"applications":[{"pid":10,"bundleId":"com.example.a","titel":"x"}]}');
    const badVersion = join(dir, 'bad-version.json');
    writeFileSync(badVersion, '{"version":99}');
    const nul = join(dir, 'nul.json');
    writeFileSync(nul, Buffer.from('{"version":1}\u0000{garbage'));
    // Sparse: 65 MiB long without taking the disk.
    const huge = join(dir, 'huge.json');
    const fd = openSync(huge, 'w');
    ftruncateSync(fd, 65 * 1024 * 1024);
    closeSync(fd);
    const fifo = join(dir, 'fifo.json');
    execFileSync('mkfifo', [fifo]);
    const cases = [
      [{ TAVRIN_CLOCK: 'sundial' }, /TAVRIN_CLOCK/],
      [{ TAVRIN_SCENE: join(dir, 'missing.json') }, /missing\.json: No such file or directory/],
      [{ TAVRIN_SCENE: unknownKey }, /titel/],
      [{ TAVRIN_SCENE: badVersion }, /version/],
      [{ TAVRIN_SCENE: nul }, /NUL byte/],
      [{ TAVRIN_SCENE: huge }, /huge\.json is larger than 64 MiB/],
      [{ TAVRIN_SCENE: '/dev/zero' }, /\/dev\/zero is not a regular file/],
      [{ TAVRIN_SCENE: fifo }, /fifo\.json is not a regular file/],
      [{ TAVRIN_SCENE: dir }, /is not a regular file|Is a directory/],
    ];
    for (const [env, says] of cases) {
      const { code, stdout, stderr } = await run({ env, input: '{"op":"ping"}\n' });
      assert.equal(code, 78, JSON.stringify(env));
      assert.equal(stdout, '');
      assert.equal(linesOf(stderr).length, 1, stderr);
      assert.match(stderr, says);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the ready line and ping report each permission under its own key', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-scene-'));
  try {
    const cases = [
      [{ accessibility: false, screenCapture: true }, '"screen":true,"trusted":false'],
      [{ accessibility: true, screenCapture: false }, '"screen":false,"trusted":true'],
    ];
    for (const [permissions, keys] of cases) {
      const path = join(dir, 'permissions.json');
      writeFileSync(path, JSON.stringify({ version: 1, permissions }));
      const { stdout } = await run({ env: { TAVRIN_SCENE: path }, input: '{"id":1,"op":"ping"}\n' });
      const [ready, reply] = linesOf(stdout);
      assert.match(ready, new RegExp(`^\\{"pid":\\d+,"ready":true,${keys},"version":1\\}$`));
      assert.equal(reply, `{"id":1,"ok":true,"result":{${keys},"version":1}}`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a NUL byte never cuts a line short: the whole line is one request, refused', async () => {
  const host = start();
  await host.next();
  host.write(Buffer.from('{"id":7,"op":"ping"}\u0000{"id":8,"op":"ping"}\n{"id":1,"op":"ping"}\u0000junk\n'));
  for (let i = 0; i < 2; i++) {
    assert.equal(await host.next(), '{"code":"failed","error":"JSON text holds a NUL byte (byte 20)","id":null,"ok":false}');
  }
  assert.equal((await host.ask({ id: 9, op: 'ping' })).id, 9);
  const { rest } = await host.finish();
  assert.deepEqual(rest, []);
});

test('--once repairs its argument like a line from standard input', async () => {
  // Bytes that are not UTF-8 cannot travel in a JavaScript string; a shell puts them in place.
  const request = '{"id":1,"op":"x\\377y"}';
  const once = execFileSync('/bin/sh', ['-c', `exec "$0" --once "$(printf '${request}')"`, BINARY], {
    env: { ...process.env, TAVRIN_CLOCK: 'virtual' },
  }).toString('utf8');
  const piped = execFileSync('/bin/sh', ['-c', `printf '${request}\\n' | exec "$0"`, BINARY], {
    env: { ...process.env, TAVRIN_CLOCK: 'virtual' },
  }).toString('utf8');
  const expected = '{"code":"bad_request","error":"모르는 요청이다: x\ufffdy","id":1,"ok":false}';
  assert.equal(once, expected + '\n');
  assert.equal(linesOf(piped)[1], expected);
});

test('a line over 64 MiB is refused in one reply and the next request is served', async () => {
  const host = start();
  await host.next();
  host.write('{"id":1,"op":"' + 'x'.repeat(64 * 1024 * 1024) + '"}\n');
  host.send({ id: 2, op: 'ping' });
  assert.equal(
    await host.next(),
    '{"code":"failed","error":"요청 줄이 64 MiB 보다 길어 읽지 않았다 — 더 짧게 나눠 보내라","id":null,"ok":false}',
  );
  assert.equal((JSON.parse(await host.next())).id, 2);
  const { rest, code } = await host.finish();
  assert.equal(code, 0);
  assert.deepEqual(rest, []);
});
