// Bad input never costs a reply or the process: every such line gets one well-formed reply and the
// next request is served.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { start, run, linesOf } from './host.mjs';

const FALLBACK = '{"ok":false,"code":"failed","error":"답을 JSON 으로 못 만들었다"}';

async function replyThenPing(host, bytes) {
  host.write(bytes);
  host.write('\n{"id":"next","op":"ping"}\n');
  const reply = await host.next();
  const next = JSON.parse(await host.next());
  assert.equal(next.id, 'next');
  assert.equal(next.ok, true);
  return reply;
}

test('hostile lines each get one well-formed reply', async () => {
  const host = start();
  await host.next();
  const deep = '['.repeat(100000) + ']'.repeat(100000);
  const deepObject = '{"a":'.repeat(100000) + '1' + '}'.repeat(100000);
  const cases = [
    ['invalid UTF-8 outside strings', Buffer.from([0x7b, 0xff, 0xfe, 0x7d])],
    ['invalid UTF-8 inside a string', Buffer.concat([Buffer.from('{"op":"'), Buffer.from([0xc3, 0x28]), Buffer.from('"}')])],
    ['a 10 MB line', '{"op":"' + 'x'.repeat(10 * 1024 * 1024) + '"}'],
    ['10 MB of garbage', 'y'.repeat(10 * 1024 * 1024)],
    ['arrays nested 100,000 deep', deep],
    ['objects nested 100,000 deep', deepObject],
    ['a NUL byte', Buffer.from('{"op":"a\u0000b"}')],
    ['a lone surrogate escape', '{"op":"\\ud800"}'],
  ];
  for (const [what, bytes] of cases) {
    const reply = await replyThenPing(host, bytes);
    assert.notEqual(reply, FALLBACK, what);
    const parsed = JSON.parse(reply);
    assert.equal(parsed.ok, false, what);
    assert.ok(['failed', 'bad_request'].includes(parsed.code), what);
    // A parser's description is cut short whatever the line held.
    if (parsed.code === 'failed') assert.ok(Buffer.byteLength(reply) < 1024, `${what}: ${reply.slice(0, 200)}`);
  }
  const { code } = await host.finish();
  assert.equal(code, 0);
});

test('numbers no integer can hold are read safely in "observation" and the screen grant', async () => {
  const values = ['"nan"', '"inf"', '"-inf"', '1e300', '-1e300', '9223372036854775808', '18446744073709551616', '"0x1p70"'];
  const lines = [];
  for (const v of values) {
    lines.push(`{"id":1,"op":"fly","actionId":"a","observation":${v}}`);
    lines.push(`{"id":2,"op":"ping","actionId":"a","observation":${v},"screen":{"idle":${v},"wait":${v},"grace":${v}}}`);
  }
  const { code, stdout, stderr } = await run({ input: lines.join('\n') + '\n' });
  assert.equal(code, 0);
  assert.equal(stderr, '');
  const replies = linesOf(stdout).slice(1);
  assert.equal(replies.length, lines.length);
  for (const [i, line] of replies.entries()) {
    const reply = JSON.parse(line);
    assert.equal((reply.result ?? reply).observation, 0, lines[i]);
    assert.equal(reply.id, i % 2 ? 2 : 1);
  }
});

test('numbers at the edge of the double range come back as numbers', async () => {
  const { stdout } = await run({ input: '{"id":1e308,"op":"ping"}\n{"id":-1.5e-300,"op":"ping"}\n' });
  const replies = linesOf(stdout).slice(1).map((l) => JSON.parse(l));
  assert.equal(replies[0].id, 1e308);
  assert.equal(replies[1].id, -1.5e-300);
});
