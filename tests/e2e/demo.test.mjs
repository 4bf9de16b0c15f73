// The demo desk as scripts/demo and the README show it: the demo's conversation with every reply it
// expects, its watch recording, and every example of the README and the op reference answered as
// written there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, run, linesOf, scene } from './host.mjs';
import { STEPS, WATCH, converse, exchange, watchProblems, watchScene } from '../../scripts/demo-conversation.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../..');

function folder() {
  return mkdtempSync(join(tmpdir(), 'tavrin-demo-'));
}

test('the demo conversation gets every reply it expects under the real clock', async () => {
  const dir = folder();
  try {
    const host = start({ env: { TAVRIN_SCENE: '', TAVRIN_CLOCK: 'real' } });
    await host.next();
    const found = await converse(host, dir);
    assert.equal((await host.finish()).code, 0);
    assert.equal(found.length, STEPS.length);
    for (const { request, reply, problems } of found) assert.deepEqual(problems, [], `${JSON.stringify(request)}\n${JSON.stringify(reply)}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the demo recording writes its steps and a picture of each', async () => {
  const dir = folder();
  try {
    const path = join(dir, 'scene.json');
    writeFileSync(path, JSON.stringify(watchScene(JSON.parse(readFileSync(scene('demo.json'), 'utf8')))));
    const pictures = join(dir, 'watch');
    mkdirSync(pictures);
    const { code, stdout, stderr } = await run({
      args: ['--watch', JSON.stringify({ ...WATCH, dir: pictures })],
      env: { TAVRIN_SCENE: path, TAVRIN_CLOCK: 'real' },
    });
    assert.equal(code, 0, stderr);
    const records = linesOf(stdout).map((l) => JSON.parse(l));
    assert.deepEqual(watchProblems(records, pictures), [], stdout);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// The examples of a markdown text, in order: in its indented blocks, a request line (an object with
// "op", not a pointer-ready answer; or the JSON of a `tavrin-mac --once '...'` line) and the reply
// line after it (an object with "ok"), with the event lines written between them.
function examples(markdown, file) {
  const out = [];
  let open;
  for (const raw of markdown.split('\n')) {
    if (!raw.startsWith('    ')) continue;
    const once = /tavrin-mac --once '(.*)'/.exec(raw);
    let line;
    try {
      line = JSON.parse(once ? once[1] : raw.trim());
    } catch {
      continue;
    }
    if (line === null || typeof line !== 'object') continue;
    if (line.op !== undefined && line.op !== 'pointer-ready') {
      assert.equal(open, undefined, `${file}: an example request without its reply: ${JSON.stringify(open?.request)}`);
      open = { file, request: line, once: !!once, events: [] };
    } else if (open && 'ok' in line) {
      out.push({ ...open, reply: line });
      open = undefined;
    } else if (open && line.event) {
      open.events.push(line);
    }
  }
  assert.equal(open, undefined, `${file}: an example request without its reply: ${JSON.stringify(open?.request)}`);
  return out;
}

// What the README's reply promises: "ok", the code, the keys of the result (or of the failure),
// its truth values and its route.
function promise(reply) {
  const body = reply.ok ? reply.result : reply;
  const kept = Object.entries(body).filter(([k, v]) => typeof v === 'boolean' || k === 'via' || k === 'code');
  return { ok: reply.ok, keys: Object.keys(body).sort(), values: Object.fromEntries(kept) };
}

const phases = (events) => events.map((e) => `${e.event} ${e.phase ?? ''}`);

test('every example of the README and the op reference is answered as written there', async () => {
  const all = [
    ...examples(readFileSync(join(ROOT, 'README.md'), 'utf8'), 'README.md'),
    ...examples(readFileSync(join(ROOT, 'docs/ops.md'), 'utf8'), 'docs/ops.md'),
  ];
  // Each op of the request loop has its example.
  const ops = new Set(all.map((e) => e.request.op));
  for (const op of ['sharing-release', 'ping', 'bg-reset', 'find', 'control-ready', 'control-capability', 'launch', 'command',
    'query', 'front', 'restore', 'env', 'read', 'menus', 'board', 'labels', 'shot', 'at', 'click', 'drag', 'type', 'signer',
    'key', 'scroll']) {
    assert.ok(ops.has(op), `no example of ${op}`);
  }
  const dir = folder();
  try {
    const host = start({ env: { TAVRIN_SCENE: '' }, cwd: dir });
    await host.next();
    let prepared;
    for (const example of all) {
      const request = { ...example.request };
      // A prepared token is the one the last refusal gave.
      if (request.prepared !== undefined) request.prepared = prepared;
      let reply;
      let events = [];
      if (example.once) {
        const { stdout } = await run({ args: ['--once', JSON.stringify(request)], env: { TAVRIN_SCENE: '' }, cwd: dir });
        reply = JSON.parse(stdout);
      } else {
        ({ events, reply } = await exchange(host, request));
      }
      const where = `${example.file}: ${JSON.stringify(example.request)}\n${JSON.stringify(reply).slice(0, 2000)}`;
      assert.deepEqual(promise(reply), promise(example.reply), where);
      assert.deepEqual(phases(events), phases(example.events), where);
      if (reply.prepared) prepared = reply.prepared;
      if (request.op === 'shot' && reply.ok) writeFileSync(join(dir, 'shot.jpg'), Buffer.from(reply.result.jpeg, 'base64'));
    }
    assert.equal((await host.finish()).code, 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
