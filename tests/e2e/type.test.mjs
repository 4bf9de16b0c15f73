// Typing as the host meets it: each route into the editor's fields, the paste that needs the
// screen, saved logins checked against their signer, and secrets that appear in no byte the
// program writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start } from './host.mjs';

const SECRET = 'Tr0ub4dor&3-horse';
const SIGNER = 'Example Signer';
const TEAM = 'TEAM123456';

const field = (id, title, y, settable, attributes = {}, extra = {}) => ({
  id,
  role: 'AXTextField',
  title,
  frame: [10, y, 300, 24],
  settable,
  attributes: { AXValue: '', ...attributes },
  ...extra,
});

function desktop({ signing = { valid: true, team: TEAM, certificates: [SIGNER] }, timeline = [] } = {}) {
  return {
    version: 1,
    applications: [
      {
        pid: 600,
        bundleId: 'com.example.editor',
        name: 'Editor',
        active: true,
        focus: 'note',
        signing,
        windows: [
          {
            number: 60,
            title: 'main',
            frame: [0, 0, 800, 600],
            focused: true,
            main: true,
            tree: {
              id: 'win',
              children: [
                field('name', '이름', 40, ['AXValue', 'AXFocused'], { AXValue: 'old' }),
                {
                  id: 'area',
                  role: 'AXTextArea',
                  title: '본문',
                  frame: [10, 80, 300, 100],
                  settable: ['AXValue', 'AXSelectedTextRange', 'AXSelectedText'],
                  attributes: { AXValue: 'draft', AXSelectedTextRange: { range: [0, 0] } },
                },
                {
                  id: 'note',
                  role: 'AXTextArea',
                  title: '메모',
                  frame: [10, 200, 300, 100],
                  settable: ['AXValue', 'AXFocused'],
                  attributes: { AXValue: '', AXSelectedTextRange: { range: [0, 0] } },
                },
                field('pin', '암호', 310, ['AXValue', 'AXFocused'], { AXSubrole: 'AXSecureTextField' }, { secure: { shows: 'mask' } }),
                // Refuses its value: a secret goes in key by key.
                field('keyed', 'PIN', 340, ['AXValue', 'AXFocused'], { AXSubrole: 'AXSecureTextField' }, {
                  secure: { shows: 'nothing' },
                  setErrors: { AXValue: -25200 },
                }),
              ],
            },
          },
        ],
      },
    ],
    timeline,
  };
}

// The program on `scene` with a control channel and `env`; every line it writes to standard output
// is kept in `host.out`.
async function withEditor(scene, env, body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-type-'));
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify(scene));
  try {
    const host = start({ control: true, env: { TAVRIN_SCENE: path, ...env } });
    host.out = [await host.next()];
    host.line = async (request) => {
      host.send(request);
      const line = await host.next();
      host.out.push(line);
      return line;
    };
    host.ask = async (request) => JSON.parse(await host.line(request));
    await body(host);
    const { code, rest, stderr } = await host.finish();
    host.out.push(...rest);
    assert.equal(code, 0);
    return { out: host.out.join('\n'), stderr };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The refs of the editor's fields by their titles.
async function refs(host) {
  const read = await host.ask({ id: 900, op: 'read', bundle: 'com.example.editor' });
  const out = {};
  for (const line of read.result.controls) {
    const found = /^\[(e\d+)\].*「(.+)」/.exec(line);
    if (found) out[found[2]] = found[1];
  }
  return out;
}

const typing = (id, extra) => ({ id, op: 'type', bundle: 'com.example.editor', actionId: `a${id}`, ...extra });
const GRANT = { screen: { idle: 0 } };

test('each route, and what the host must send for the paste', async () => {
  await withEditor(desktop(), {}, async (host) => {
    const ref = await refs(host);
    const value = await host.ask(typing(1, { ref: ref['이름'], text: '새 이름' }));
    assert.equal(value.ok, true, JSON.stringify(value));
    assert.equal(value.result.via, 'ax-value');
    assert.equal(value.result.verified, true);
    assert.equal(value.result.delivery, 'sent');
    assert.equal(value.result.focusSig, 'AXTextField < AXWindow');
    assert.equal(value.result.windowId, 60);

    const insert = await host.ask(typing(2, { ref: ref['본문'], text: '첫 줄\n둘째 줄' }));
    assert.equal(insert.result.via, 'ax-insert');
    assert.equal(insert.result.verified, true);

    const refused = await host.ask(typing(3, { text: '붙일 글' }));
    assert.equal(refused.code, 'needs_screen');
    assert.equal(refused.need, 'paste');
    assert.equal(refused.backgroundReason, 'shared_clipboard');
    assert.equal(refused.delivery, 'not_sent');

    // The value route focused the name field: without a ref the text is added to it.
    const pasted = await host.ask(typing(4, { text: '붙일 글', ...GRANT }));
    assert.equal(pasted.ok, true, JSON.stringify(pasted));
    assert.equal(pasted.result.via, 'paste');
    assert.equal(pasted.result.verified, true);
    assert.equal(pasted.result.ref, ref['이름']);
    assert.equal(pasted.result.screen, true);
    assert.equal(pasted.result.clipboard, undefined);
    const board = await host.command({ query: 'pasteboard' });
    assert.deepEqual(board.items, []);
    assert.deepEqual(board.history[1].write, [
      [
        { type: 'public.utf8-plain-text', text: '붙일 글' },
        { type: 'org.nspasteboard.ConcealedType', text: '' },
        { type: 'org.nspasteboard.TransientType', text: '' },
      ],
    ]);
  });
});

test('the text is required before the ref, and a screen-text ref is no field', async () => {
  await withEditor(desktop(), {}, async (host) => {
    assert.deepEqual(await host.ask({ id: 1, op: 'type', bundle: 'com.example.editor', ref: 'o1' }), {
      id: 1,
      ok: false,
      code: 'bad_request',
      error: 'text 가 필요하다',
    });
    assert.deepEqual(await host.ask({ id: 2, op: 'type', bundle: 'com.example.editor', ref: 'o1', text: 'x' }), {
      id: 2,
      ok: false,
      code: 'bad_request',
      error: '[o1] 는 화면 글자의 줄이라 칠 칸이 아니다 — 그 칸을 app.click 으로 누른 뒤 ref 없이 app.type 해라',
    });
  });
});

// Runs holding a secret ask for the timing trace and pointer events, so that every channel that
// could carry it is open.
const SECRET_ENV = { TAVRIN_INPUT_TRACE: '1' };
const secretly = (id, extra) => typing(id, { text: SECRET, profile: true, pointer: true, ...extra });

function assertNowhere(outcome, board) {
  assert.ok(!outcome.out.includes(SECRET), 'standard output');
  assert.ok(!outcome.stderr.includes(SECRET), 'standard error');
  assert.ok(!JSON.stringify(board).includes(SECRET), 'pasteboard');
  assert.ok(!outcome.out.includes('"event":"pointer"'), 'no pointer events for a secret');
}

test('a saved login goes in only for its signer, and only into a secure field', async () => {
  let board;
  const valid = await withEditor(desktop(), SECRET_ENV, async (host) => {
    const ref = await refs(host);
    const login = await host.ask(secretly(1, { secure: true, team: TEAM }));
    assert.equal(login.ok, true, JSON.stringify(login));
    assert.equal(login.result.via, 'ax-value');
    assert.equal(login.result.verified, true);
    assert.equal(login.result.secret, true);
    assert.equal(login.result.team, TEAM);
    assert.equal(login.result.signer, SIGNER);
    assert.ok(login.result.timing, 'profiled');

    const foreign = await host.ask(secretly(2, { secure: true, team: 'OTHER12345' }));
    assert.equal(foreign.code, 'signer');
    assert.equal(foreign.error, `Editor의 서명(${TEAM})이 저장한 앱의 서명(OTHER12345)과 다르다 — 넣지 않는다`);
    assert.equal(foreign.delivery, 'not_sent');

    const plain = await host.ask(secretly(3, { secure: true, team: TEAM, ref: ref['이름'] }));
    assert.equal(plain.code, 'no_field');
    assert.equal(plain.error, '이 창에서 비밀번호 칸을 못 찾았다 — 로그인 화면인지 app.read 로 보고 다시 하라');
    board = await host.command({ query: 'pasteboard' });
  });
  assert.ok(valid.stderr.length > 0, 'the trace was written');
  assertNowhere(valid, board);

  const invalid = await withEditor(desktop({ signing: { valid: false } }), SECRET_ENV, async (host) => {
    const refused = await host.ask(secretly(1, { secure: true, team: TEAM }));
    assert.equal(refused.code, 'signer');
    assert.equal(refused.error, 'Editor의 서명이 유효하지 않다 — 금고의 로그인을 넣지 않는다');
    board = await host.command({ query: 'pasteboard' });
  });
  assertNowhere(invalid, board);
});

test('a secret for a field that refuses its value is typed key by key once the screen is granted', async () => {
  let board;
  const outcome = await withEditor(desktop(), SECRET_ENV, async (host) => {
    const ref = await refs(host);
    const request = secretly(1, { ref: ref.PIN, secret: true });
    const refused = await host.ask(request);
    assert.equal(refused.code, 'needs_screen');
    assert.equal(refused.need, 'keys');
    assert.equal(refused.backgroundReason, 'secure_ax_unavailable');
    assert.equal(refused.delivery, 'not_sent');
    assert.match(refused.prepared, /^[0-9A-F-]{36}$/);

    const typed = await host.ask({ ...request, id: 2, prepared: refused.prepared, ...GRANT });
    assert.equal(typed.ok, true, JSON.stringify(typed));
    assert.equal(typed.result.via, 'keys');
    assert.equal(typed.result.verified, true);
    assert.equal(typed.result.secret, true);
    assert.equal(typed.result.delivery, 'sent');

    // A line that is not JSON is answered without echoing any of it.
    const broken = await host.ask(`{"id": 3, "op": "type", "text": "${SECRET}", "secret": tru`);
    assert.equal(broken.ok, false);
    board = await host.command({ query: 'pasteboard' });
  });
  assertNowhere(outcome, board);
});

test('the user taking the mouse mid-secret aborts the typing', async () => {
  // The user moves the mouse a while after the key route focused the field (the value route did
  // first): the secret is being typed.
  const timeline = [{ on: { set: { element: 'keyed', attribute: 'AXFocused' }, n: 2 }, after: 0.4, move: [700, 500] }];
  let board;
  const outcome = await withEditor(desktop({ timeline }), SECRET_ENV, async (host) => {
    const ref = await refs(host);
    const aborted = await host.ask(secretly(1, { ref: ref.PIN, secret: true, ...GRANT }));
    assert.equal(aborted.code, 'aborted', JSON.stringify(aborted));
    assert.equal(aborted.delivery, 'maybe_sent');
    assert.equal(aborted.uncertain, true);
    const { events } = await host.command({ query: 'events', pid: 600 });
    const typed = events.filter((e) => e.type === 10 && e.text !== undefined);
    assert.ok(typed.length > 0 && typed.length < [...SECRET].length, `${typed.length} keys typed`);
    board = await host.command({ query: 'pasteboard' });
  });
  assertNowhere(outcome, board);
});
