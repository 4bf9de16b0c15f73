// Reading windows and menus through the real program, as the host does: the failures of a read
// in their exact words, refs that hold from request to request, and a find whose budget comes
// from the environment, watched through the simulated desktop's call counts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start } from './host.mjs';

function sceneFile(scene) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-reader-'));
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify(scene));
  return { path, done: () => rmSync(dir, { recursive: true, force: true }) };
}

async function withProgram(scene, { env = {}, control = false } = {}, body) {
  const file = sceneFile(scene);
  const host = start({ env: { TAVRIN_SCENE: file.path, ...env }, control });
  try {
    await host.next();
    await body(host);
  } finally {
    await host.finish();
    file.done();
  }
}

// Thin, so reads add the screen text: the drawn recogniser reads back the button's title.
const MAIL = {
  version: 1,
  recognizer: 'drawn',
  applications: [
    {
      pid: 501,
      bundleId: 'com.example.mail',
      name: 'Mail',
      active: true,
      windows: [
        {
          number: 11,
          title: 'Inbox',
          frame: [0, 0, 600, 400],
          focused: true,
          tree: {
            children: [
              { id: 'send', role: 'AXButton', title: 'Send', frame: [10, 10, 60, 20] },
              { id: 'list', role: 'AXList', children: [{ role: 'AXStaticText', attributes: { AXValue: 'Hello' } }] },
            ],
          },
        },
        { number: 12, title: 'Outbox', frame: [0, 0, 600, 400], tree: {} },
      ],
      menuBar: {
        children: [
          { role: 'AXMenuBarItem', title: 'System', children: [{ role: 'AXMenu', children: [{ role: 'AXMenuItem', title: 'About' }] }] },
          {
            role: 'AXMenuBarItem',
            title: 'File',
            children: [
              {
                role: 'AXMenu',
                children: [
                  { role: 'AXMenuItem', title: 'Save', attributes: { AXMenuItemCmdChar: 'S', AXMenuItemCmdModifiers: 0 } },
                  { role: 'AXMenuItem', title: 'Print', attributes: { AXEnabled: false, AXMenuItemMarkChar: '✓' } },
                ],
              },
            ],
          },
        ],
      },
    },
    { pid: 502, bundleId: 'com.example.quiet', name: 'Quiet' },
  ],
};

test('a read fails in the words the assistant is told', async () => {
  await withProgram(MAIL, {}, async (host) => {
    const cases = [
      [{ op: 'read' }, 'bad_request', 'bundle(앱의 번들 id)이 필요하다'],
      [{ op: 'read', bundle: 'com.example.gone' }, 'not_running', '앱이 실행 중이 아니다 — app.launch 로 켜라'],
      [{ op: 'menus', bundle: 'com.example.gone' }, 'not_running', '앱이 실행 중이 아니다 — app.launch 로 켜라'],
      [{ op: 'read', bundle: 'com.example.quiet' }, 'no_window', '앞에 열린 창이 없다 — app.launch 로 띄우거나 app.inspect 로 창을 봐라'],
      [{ op: 'read', bundle: 'com.example.mail', window: 'Drafts' }, 'not_found', '「Drafts」이 든 창이 없다 — 지금 창: 「Inbox」 · 「Outbox」'],
      [{ op: 'read', bundle: 'com.example.mail', within: 'e40' }, 'stale_ref', '[e40] 을 모른다 — app.read 로 다시 읽고 그 표를 써라'],
      [
        { op: 'read', bundle: 'com.example.mail', within: '[o1]' },
        'bad_request',
        'within 은 [e] 표(목록 · 판 · 묶음)여야 한다 — [[o1]] 는 화면 글자의 줄이다',
      ],
    ];
    for (const [request, code, error] of cases) {
      const reply = await host.ask({ id: 1, ...request });
      assert.deepEqual(reply, { code, error, id: 1, ok: false }, JSON.stringify(request));
    }
  });
});

test('refs hold from request to request until their element is gone', async () => {
  await withProgram(MAIL, { control: true }, async (host) => {
    const first = await host.ask({ id: 1, op: 'read', bundle: 'com.example.mail' });
    assert.deepEqual(first.result.controls, ['[e1] 버튼 「Send」', '[o1] Send']);
    assert.equal(first.result.text, 'Hello\nSend');
    assert.equal(first.result.windowId, 11);
    const menu = await host.ask({ id: 2, op: 'read', bundle: 'com.example.mail', menu: 'file' });
    assert.deepEqual(menu.result.controls, ['[e2] 메뉴 「Save」 ⌘S', '[e3] 메뉴 「Print」 (사용 불가 · 켜짐)']);
    const found = await host.ask({ id: 3, op: 'read', bundle: 'com.example.mail', find: 'SEND' });
    assert.deepEqual(found.result.controls, ['[e1] 버튼 「Send」', '[o1] Send']);
    assert.deepEqual(await host.command({ remove: 'send' }), { ok: true });
    const stale = await host.ask({ id: 4, op: 'read', bundle: 'com.example.mail', within: '[E1]' });
    assert.deepEqual(stale, {
      code: 'stale_ref',
      error: '[e1] 이 없어졌다(창이 닫혔거나 다시 그려졌다) — app.read 로 다시 읽어라',
      id: 4,
      ok: false,
    });
    const menus = await host.ask({ id: 5, op: 'menus', bundle: 'com.example.mail' });
    assert.deepEqual(menus.result, { menus: [{ key: 'command+s', path: 'File › Save' }, { off: true, path: 'File › Print' }] });
  });
});

test('without the accessibility permission every read fails the same way', async () => {
  const scene = { ...MAIL, permissions: { accessibility: false } };
  await withProgram(scene, {}, async (host) => {
    const error =
      '손쉬운 사용 권한이 없다 — 사용자에게 시스템 설정 › 개인정보 보호 및 보안 › 손쉬운 사용에서 Tavrin 를 켜 달라고 해라(켠 뒤 앱을 다시 띄우면 된다)';
    for (const [id, op] of [
      [1, 'read'],
      [2, 'read'],
      [3, 'menus'],
    ]) {
      assert.deepEqual(await host.ask({ id, op, bundle: 'com.example.mail' }), { code: 'no_access', error, id, ok: false });
    }
  });
});

test('a find with no time to spare reads the rows every find reads, and the next find goes on', async () => {
  const rows = {
    version: 1,
    applications: [
      {
        pid: 601,
        bundleId: 'com.example.table',
        windows: [
          {
            number: 21,
            title: 'Table',
            frame: [0, 0, 800, 1000],
            tree: {
              children: [
                {
                  role: 'AXScrollArea',
                  frame: [0, 0, 800, 400],
                  children: [
                    {
                      role: 'AXTable',
                      frame: [0, 0, 800, 20000],
                      children: [
                        {
                          repeat: {
                            count: 1000,
                            from: 1,
                            step: [0, 20],
                            element: {
                              id: 'row{i}',
                              role: 'AXRow',
                              frame: [0, 0, 800, 20],
                              children: [{ role: 'AXStaticText', attributes: { AXValue: 'Line {i}' } }],
                            },
                          },
                        },
                      ],
                    },
                  ],
                },
              ],
            },
          },
        ],
      },
    ],
  };
  await withProgram(rows, { env: { TAVRIN_FIND_BUDGET: '0' }, control: true }, async (host) => {
    const reads = async (id) => (await host.command({ query: 'calls', kind: 'batchedRead', element: id })).calls;
    const first = await host.ask({ id: 1, op: 'read', bundle: 'com.example.table', find: 'line 33' });
    assert.deepEqual(first.result.controls, ['[e1] 항목 「Line 33」']);
    assert.deepEqual(first.result.rows, { fresh: 40, remembered: 0 });
    assert.equal(
      first.result.note,
      '「표」 1000줄 가운데 40줄에서 찾았다(보이는 줄에서 가까운 것부터) — 아직 안 본 960줄은 같은 find 를 다시 부르면 이어서 본다',
    );
    assert.deepEqual([await reads('row21'), await reads('row40'), await reads('row41')], [1, 1, 0]);

    const second = await host.ask({ id: 2, op: 'read', bundle: 'com.example.table', find: 'line 33' });
    assert.deepEqual(second.result.rows, { fresh: 40, remembered: 20 });
    assert.match(second.result.note, /아직 안 본 940줄/);
    // Remembered rows are not read again; the rows that show are, every time.
    assert.deepEqual([await reads('row33'), await reads('row41'), await reads('row60'), await reads('row61')], [1, 1, 1, 0]);
    assert.equal(await reads('row1'), 2);
  });
});

test('a read whose screen text fails keeps its whole listing and says why in its note', async () => {
  // An unnamed button that shows sends the read to the screen text, which cannot be had.
  const draft = (number) => ({
    ...(number ? { number } : {}),
    title: 'Draft',
    frame: [0, 0, 400, 300],
    focused: true,
    tree: {
      children: [
        { role: 'AXButton', title: 'Send', frame: [10, 10, 60, 20] },
        { role: 'AXButton', title: 'button', frame: [80, 10, 20, 20] },
        { role: 'AXStaticText', attributes: { AXValue: 'Hello' } },
      ],
    },
  });
  const scene = (window, extra = {}) => ({
    version: 1,
    ...extra,
    applications: [{ pid: 601, bundleId: 'com.example.draft', name: 'Draft', active: true, windows: [window] }],
  });
  const failing = { capture: { image: { error: { code: -3805, description: '찍기가 막혔다' } } } };
  const cases = [
    ['a window without a number', scene(draft()), {}, '이 창의 번호를 못 찾았다 — app.shot 으로 봐라'],
    ['a capture that fails', scene(draft(31), failing), { windowId: 31 }, '창을 찍지 못했다 — 찍기가 막혔다'],
  ];
  for (const [what, world, number, why] of cases) {
    await withProgram(world, {}, async (host) => {
      const reply = await host.ask({ id: 1, op: 'read', bundle: 'com.example.draft' });
      assert.deepEqual(
        reply,
        {
          id: 1,
          ok: true,
          result: {
            ambiguous: ['e2'],
            controls: ['[e1] 버튼 「Send」', '[e2] 버튼 (이름 불명확 · 화면에서 확인)'],
            cut: false,
            elements: 4,
            note:
              '이름을 알 수 없는 버튼 [e2]은 추측해서 누르지 마라. 화면 글자 표 [oN] 또는 app.shot 에서 확인한 좌표로 눌러라 ' +
              `글자 인식은 못 했다(${why})`,
            pid: 601,
            text: 'Hello',
            via: 'ax',
            window: 'Draft',
            ...number,
          },
        },
        what,
      );
    });
  }
});
