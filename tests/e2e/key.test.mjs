// Op "key" through the real program: the combination is checked before the ref, a screen-text ref
// is refused, a key pressed behind the front application comes back with its change report, and
// on the demo desk command+n writes a new message.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start } from './host.mjs';

function withScene(scene, body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-key-'));
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify({ version: 1, selfPid: 900, parentPid: 800, ...scene }));
  return Promise.resolve(body(path)).finally(() => rmSync(dir, { recursive: true, force: true }));
}

// 501 is in front; the chat application 502 runs behind it with its message field focused, a field
// that Return sends and empties.
const applications = [
  { pid: 501, bundleId: 'com.example.front', active: true, windows: [{ number: 11, frame: [0, 0, 300, 200] }] },
  {
    pid: 502,
    bundleId: 'com.example.chat',
    focus: 'message',
    windows: [
      {
        number: 21,
        title: 'Chat',
        frame: [400, 100, 400, 300],
        focused: true,
        tree: {
          children: [
            {
              id: 'message',
              role: 'AXTextField',
              frame: [410, 360, 300, 24],
              attributes: { AXIdentifier: 'message', AXValue: 'see you at noon' },
              reactions: [{ input: 'key', code: 36, do: [{ set: { element: 'message', attribute: 'AXValue', value: '' } }] }],
            },
          ],
        },
      },
    ],
  },
];

const CHAT = { op: 'key', bundle: 'com.example.chat' };

async function program(path) {
  const host = start({ control: true, env: { TAVRIN_SCENE: path } });
  await host.next();
  return host;
}

// The reply to `request`, past the background event lines before it.
async function answer(host, request) {
  host.send(request);
  for (;;) {
    const line = JSON.parse(await host.next());
    if (line.event === undefined) return line;
  }
}

function keyEvents(events) {
  return events.filter((e) => e.type === 10 || e.type === 11).map((e) => [e.type, e.fields['9']]);
}

test('the combination is refused before the ref is looked at', async () => {
  await withScene({ applications }, async (path) => {
    const host = await program(path);
    const cases = [
      [undefined, '키가 비었다'],
      ['', '키가 비었다'],
      ['hyper+a', '모르는 조합 키다: hyper — command · option · control · shift'],
      ['command+nokey', '모르는 키다: nokey — return · escape · tab · space · delete · 화살표 · f1~f12 · 글자 하나(command+s 처럼)'],
    ];
    for (const [key, error] of cases) {
      // Both a screen-text ref and a ref never issued would fail later steps.
      for (const ref of ['o7', 'e99']) {
        const reply = await host.ask({ id: 1, ...CHAT, ref, ...(key === undefined ? {} : { key }) });
        assert.deepEqual(reply, { id: 1, ok: false, code: 'bad_request', error }, `${key} ${ref}`);
      }
    }
    assert.deepEqual((await host.command({ query: 'events', pid: 502 })).events, []);
    await host.finish();
  });
});

test('a screen-text ref is no field to press a key in', async () => {
  await withScene({ applications }, async (path) => {
    const host = await program(path);
    for (const ref of ['o7', '[O12]']) {
      const reply = await host.ask({ id: 2, ...CHAT, key: 'return', ref });
      assert.deepEqual(reply, {
        id: 2,
        ok: false,
        code: 'bad_request',
        error: `[${ref}] 는 화면 글자의 줄이라 키를 받는 칸이 아니다 — 그 칸을 app.click 으로 누른 뒤 ref 없이 app.key 해라`,
      });
    }
    assert.deepEqual((await host.command({ query: 'events', pid: 502 })).events, []);
    await host.finish();
  });
});

test('Return in the chat field goes on the background path and reports the field emptied', async () => {
  await withScene({ applications }, async (path) => {
    const host = await program(path);
    const reply = await answer(host, { id: 3, ...CHAT, key: 'return', expect: 'AXTextField/message < AXWindow' });
    assert.equal(reply.ok, true, JSON.stringify(reply));
    const { result } = reply;
    assert.equal(result.via, 'bg-keys');
    assert.equal(result.sig, 'AXTextField/message < AXWindow');
    assert.match(result.ref, /^e\d+$/);
    assert.equal(result.cleared, true);
    assert.equal(result.newline, undefined);
    assert.equal(result.closed, undefined);
    assert.equal(result.changed, true);
    assert.ok(Array.isArray(result.after) && result.after.length > 0, JSON.stringify(result));
    assert.equal(result.window, 'Chat');
    assert.equal(result.pid, 502);
    assert.equal(result.windowId, 21);
    const { events } = await host.command({ query: 'events', pid: 502 });
    assert.deepEqual(keyEvents(events), [[10, 36], [11, 36]]);
    assert.ok(events.every((e) => e.route === 'process'));
    await host.finish();
  });
});

test('Return in a text area adds a line and in an inline rename field ends it', async () => {
  const notes = { id: 'notes', role: 'AXTextArea', frame: [410, 130, 300, 60], attributes: { AXValue: 'first' } };
  const rename = {
    id: 'rename',
    role: 'AXTextField',
    frame: [420, 240, 200, 20],
    attributes: { AXValue: 'draft' },
    reactions: [{ input: 'key', code: 36, do: [{ remove: 'rename' }] }],
  };
  const row = { id: 'row', role: 'AXRow', frame: [410, 240, 300, 20], children: [rename] };
  const cases = [
    ['notes', { sig: 'AXTextArea < AXWindow', newline: true }],
    ['rename', { sig: 'AXTextField < AXRow < AXWindow', closed: true, cleared: true }],
  ];
  for (const [focus, expected] of cases) {
    const chat = structuredClone(applications[1]);
    chat.focus = focus;
    chat.windows[0].tree.children.push(notes, row);
    await withScene({ applications: [applications[0], chat] }, async (path) => {
      const host = await program(path);
      const { ok, result } = await answer(host, { id: 6, ...CHAT, key: 'return' });
      assert.equal(ok, true, focus);
      const got = {};
      for (const key of ['sig', 'closed', 'newline', 'cleared']) if (key in result) got[key] = result[key];
      assert.deepEqual(got, expected, focus);
      assert.equal(result.changed, true, focus);
      await host.finish();
    });
  }
});

test('a command+c without a screen grant asks for the screen and posts nothing', async () => {
  await withScene({ applications }, async (path) => {
    const host = await program(path);
    const reply = await host.ask({ id: 4, ...CHAT, key: 'command+c' });
    assert.equal(reply.code, 'needs_screen');
    assert.equal(reply.backgroundReason, 'shared_clipboard');
    assert.deepEqual((await host.command({ query: 'events', pid: 502 })).events, []);
    await host.finish();
  });
});

test('an Enter toward another field than expected is not pressed', async () => {
  await withScene({ applications }, async (path) => {
    const host = await program(path);
    const reply = await answer(host, { id: 5, ...CHAT, key: 'return', expect: ['AXTextField < AXWindow'] });
    assert.equal(reply.code, 'not_commit_field');
    assert.equal(
      reply.error,
      '엔터가 갈 칸이 묻고 받은 칸이 아니다(AXTextField/message < AXWindow) — 치지 않았다. app.read 로 지금 포커스를 보고 다시 해라',
    );
    const { events } = await host.command({ query: 'events', pid: 502 });
    assert.deepEqual(keyEvents(events), []);
    await host.finish();
  });
});

// The demo desk's mail application behind the host: command+n opens a new message in front of the
// mail window at once (the reply's own timing, on the virtual clock), its recipient and subject
// take their text by value, its body only by a paste once the screen is granted, and restore gives
// the front back to the host.
test('command+n behind the host opens a new message on the demo desk, which takes its text', async () => {
  const host = start({ env: { TAVRIN_SCENE: '' } });
  await host.next();
  const MAIL = { bundle: 'com.example.mailbox' };
  const opened = await answer(host, { id: 1, op: 'key', ...MAIL, key: 'command+n', profile: true });
  assert.equal(opened.ok, true, JSON.stringify(opened));
  const { timing, windows, ...result } = opened.result;
  assert.ok(timing.totalMs < 1000, `${timing.totalMs} ms`);
  assert.deepEqual(result, {
    after: ['창 열림 「새로운 메시지」'],
    changed: true,
    fakeActive: [],
    frame: [120, 44, 1260, 840],
    menus: [],
    pid: 533,
    via: 'bg-keys',
    window: '받은 편지함 (5,000)',
    windowId: 301,
  });
  assert.deepEqual(
    windows.map((w) => w.title),
    ['새로운 메시지', '받은 편지함 (5,000)', 'Re: 주간 회의록 공유드립니다'],
  );

  const message = { ...MAIL, window: '새로운 메시지' };
  const read = await answer(host, { id: 2, op: 'read', ...message });
  assert.equal(read.result.windowId, 452);
  const ref = (label) => /^\[(e\d+)\]/.exec(read.result.controls.find((c) => c.endsWith(`「${label}」`)))[1];
  for (const [id, label, text] of [[3, '받는 사람', 'seoyeon.lee@example.com'], [4, '제목', '회의 안건']]) {
    const typed = await answer(host, { id, op: 'type', ...MAIL, ref: ref(label), text });
    assert.deepEqual([typed.result.via, typed.result.verified, typed.result.windowId], ['ax-value', true, 452], label);
  }
  const body = { op: 'type', ...MAIL, ref: ref('본문'), text: '안녕하세요.\n안건 보내드립니다.' };
  const refused = await answer(host, { id: 5, ...body });
  assert.deepEqual([refused.code, refused.need, refused.delivery], ['needs_screen', 'paste', 'not_sent']);
  const pasted = await answer(host, { id: 6, ...body, screen: { idle: 0 } });
  assert.equal(pasted.ok, true, JSON.stringify(pasted));
  assert.deepEqual([pasted.result.via, pasted.result.verified, pasted.result.screen], ['paste', true, true]);
  const written = await answer(host, { id: 7, op: 'read', ...message });
  for (const line of [
    `[입력칸 ${ref('받는 사람')}] 받는 사람: «seoyeon.lee@example.com»`,
    `[입력칸 ${ref('제목')}] 제목: «회의 안건»`,
    `[입력칸 ${ref('본문')}] 본문: «안녕하세요.\n안건 보내드립니다.»`,
  ]) {
    assert.ok(written.result.text.includes(line), `${line}\n${written.result.text}`);
  }

  assert.equal((await answer(host, { id: 8, op: 'env' })).result.front, 'com.example.mailbox');
  assert.deepEqual((await answer(host, { id: 9, op: 'restore' })).result, { front: '도우미', restored: true });
  assert.equal((await answer(host, { id: 10, op: 'env' })).result.front, 'com.example.host');
  assert.equal((await host.finish()).code, 0);
});
