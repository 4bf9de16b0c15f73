// Op "click" through the real program, as the host meets it: an element by ref or by label, a
// point in shot coordinates or of a line of screen text, the right button, and the refusals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { linesOf, run, withHost } from './host.mjs';

// The editor (502, the target) runs behind the mail application (501). Its window 21 lies at
// [400, 100] and is 400 × 300 points on a display of scale 1, so its shot is 400 × 300 pixels and
// picture coordinates are points inside the window. `screen` leaves the background path no window
// location setter, so points go to the shared screen.
function desktop({ screen = false } = {}) {
  return {
    version: 1,
    recognizer: 'drawn',
    ...(screen ? { input: { windowLocationSetter: false } } : {}),
    displays: [{ id: 1, frame: [0, 0, 1600, 1000], scale: 1 }],
    applications: [
      {
        pid: 501,
        bundleId: 'com.example.mail',
        active: true,
        windows: [{ number: 11, title: '받은 편지함', frame: [0, 0, 300, 200], focused: true, tree: { id: 'inbox' } }],
      },
      {
        pid: 502,
        bundleId: 'com.example.editor',
        element: { settable: ['AXFrontmost'] },
        menuBar: {
          children: [
            {
              role: 'AXMenuBarItem',
              title: '파일',
              children: [{ role: 'AXMenu', children: [{ id: 'print', role: 'AXMenuItem', title: '인쇄', actions: { AXPress: 0 } }] }],
            },
          ],
        },
        windows: [
          {
            number: 21,
            title: '문서',
            frame: [400, 100, 400, 300],
            focused: true,
            main: true,
            paint: [{ text: 'Drawn by the app', frame: [420, 330, 200, 24] }],
            tree: {
              id: 'doc',
              settable: ['AXMinimized', 'AXMain'],
              actions: { AXRaise: 0 },
              children: [
                {
                  id: 'save',
                  role: 'AXButton',
                  title: '저장',
                  frame: [420, 130, 80, 24],
                  actions: { AXPress: 0 },
                  reactions: [{ perform: 'AXPress', do: [{ set: { element: 'status', attribute: 'AXValue', value: '저장됨' } }] }],
                },
                { id: 'send', role: 'AXButton', title: '보내기', frame: [520, 130, 80, 24], attributes: { AXEnabled: false }, actions: { AXPress: 0 } },
                { id: 'blank', role: 'AXButton', frame: [620, 130, 40, 24], actions: { AXPress: 0 } },
                { id: 'flat', role: 'AXButton', title: '납작' },
                {
                  id: 'table',
                  role: 'AXTable',
                  frame: [420, 170, 300, 40],
                  children: [
                    {
                      id: 'row',
                      role: 'AXRow',
                      frame: [420, 170, 300, 20],
                      settable: ['AXSelected'],
                      attributes: { AXSelected: false },
                      children: [{ role: 'AXStaticText', frame: [420, 170, 300, 20], attributes: { AXValue: '첫 줄' } }],
                    },
                  ],
                },
                { id: 'picture', role: 'AXImage', frame: [420, 230, 60, 60], attributes: { AXDescription: '사진' } },
                { id: 'status', role: 'AXStaticText', frame: [520, 230, 200, 20], attributes: { AXValue: '' } },
              ],
            },
          },
        ],
      },
      // A floating window of another application over the editor's lower right corner.
      {
        pid: 503,
        bundleId: 'com.example.palette',
        windows: [{ number: 31, frame: [700, 300, 100, 100], layer: 3, tree: { id: 'palette' } }],
      },
    ],
  };
}

const BUNDLE = 'com.example.editor';
const click = (id, extra) => ({ id, op: 'click', bundle: BUNDLE, ...extra });

// The ref the listing gives the control named `label`.
function refOf(listing, label) {
  const line = listing.result.controls.find((c) => c.includes(`「${label}」`) || c.endsWith(` ${label}`));
  assert.ok(line, `no control ${label} in ${JSON.stringify(listing.result.controls)}`);
  return line.match(/^\[([eo]\d+)\]/)[1];
}

// Sends `request` and gives back its reply with the event lines written before it.
async function answer(host, request) {
  host.send(request);
  const events = [];
  for (;;) {
    const line = JSON.parse(await host.next());
    if (!('event' in line)) return { ...line, events };
    events.push(line);
  }
}

async function mice(host, pid) {
  const { events } = await host.command({ query: 'events', pid });
  return events.filter((e) => e.type >= 1 && e.type <= 5).map((e) => [e.route, e.type, e.fields['1'] ?? 0, e.at]);
}

test('an element ref and a label press the button and report the change', async () => {
  await withHost(desktop(), async (host) => {
    const listing = await host.ask({ id: 1, op: 'read', bundle: BUNDLE });
    const save = refOf(listing, '저장');
    const pressed = await answer(host, click(2, { ref: save }));
    assert.equal(pressed.ok, true, JSON.stringify(pressed));
    assert.deepEqual(
      { ...pressed.result, menus: undefined },
      {
        via: 'ax-press',
        label: '저장',
        role: '버튼',
        ref: save,
        changed: true,
        after: ['창 안의 모습이 바뀌었다'],
        menus: undefined,
        window: '문서',
        pid: 502,
        windowId: 21,
      },
    );
    assert.deepEqual(pressed.result.menus, []);
    // Nothing was posted: the action needs no event.
    assert.deepEqual(await mice(host, 502), []);
    const byLabel = await answer(host, click(3, { label: '저장' }));
    assert.equal(byLabel.result.via, 'ax-press');
    assert.equal(byLabel.result.ref, save);
    assert.equal(byLabel.result.changed, false);
    // "x" beside a ref: the ref decides.
    const both = await answer(host, click(4, { ref: save, x: 390, y: 290, shotW: 400, shotH: 300 }));
    assert.equal(both.result.via, 'ax-press');
    assert.equal(both.result.ref, save);
    assert.deepEqual(await mice(host, 502), []);
  });
});

test('a row without a press action is selected and its selection handed back', async () => {
  await withHost(desktop(), async (host) => {
    const listing = await host.ask({ id: 1, op: 'read', bundle: BUNDLE });
    const row = refOf(listing, '첫 줄');
    const reply = await answer(host, click(2, { ref: row }));
    assert.equal(reply.ok, true, JSON.stringify(reply));
    assert.equal(reply.result.via, 'ax-select');
    assert.equal(reply.result.role, '항목');
    // Selecting was the change, even with nothing else changed.
    assert.equal(reply.result.changed, true);
    assert.equal(reply.result.selection.ref, row);
    assert.match(reply.result.selection.signature, /^-?\d+$/);
    const writes = await host.command({ query: 'calls', kind: 'set', element: 'row', name: 'AXSelected' });
    assert.equal(writes.calls, 1);
  });
});

test('a point in shot coordinates is clicked in the background, or on the screen with a grant', async () => {
  await withHost(desktop(), async (host) => {
    const shot = await host.ask({ id: 1, op: 'shot', bundle: BUNDLE });
    assert.deepEqual([shot.result.width, shot.result.height], [400, 300]);
    const reply = await answer(host, click(2, { x: 50, y: 160, shotW: 400, shotH: 300 }));
    assert.equal(reply.ok, true, JSON.stringify(reply));
    assert.equal(reply.result.via, 'bg-mouse');
    assert.equal(reply.result.label, '사진');
    assert.equal(reply.result.role, '그림');
    assert.deepEqual(await mice(host, 502), [
      ['process', 5, 0, [450, 260]],
      ['process', 1, 1, [450, 260]],
      ['process', 2, 1, [450, 260]],
    ]);
  });
  await withHost(desktop({ screen: true }), async (host) => {
    await host.ask({ id: 1, op: 'shot', bundle: BUNDLE });
    const refused = await answer(host, click(2, { x: 50, y: 160, shotW: 400, shotH: 300 }));
    assert.equal(refused.code, 'needs_screen');
    assert.equal(refused.need, 'mouse');
    assert.equal(refused.resume, '');
    const reply = await answer(host, click(3, { x: 50, y: 160, shotW: 400, shotH: 300, screen: { idle: 0 } }));
    assert.equal(reply.ok, true, JSON.stringify(reply));
    assert.equal(reply.result.via, 'mouse');
    assert.equal(reply.result.screen, true);
    assert.deepEqual(await mice(host, 502), [
      ['hid', 5, 0, [450, 260]],
      ['hid', 1, 1, [450, 260]],
      ['hid', 2, 1, [450, 260]],
    ]);
  });
});

test('a point under another application window is not clicked on the screen', async () => {
  await withHost(desktop({ screen: true }), async (host) => {
    await host.ask({ id: 1, op: 'shot', bundle: BUNDLE });
    const reply = await host.ask(
      click(2, { x: 350, y: 250, shotW: 400, shotH: 300, screen: { idle: 0 }, actionId: 'a' }),
    );
    assert.equal(reply.code, 'covered');
    assert.equal(reply.error, '그 자리를 다른 앱의 창이 덮고 있어 누르지 않았다 — app.shot 으로 다시 봐라');
    assert.equal(reply.delivery, 'not_sent');
    // The step had opened: the editor came forward, yet nothing was posted.
    assert.equal(reply.screen, true);
    assert.deepEqual(await mice(host, 502), []);
    assert.deepEqual(await mice(host, 503), []);
  });
});

test('a line of screen text is clicked at its middle', async () => {
  await withHost(desktop(), async (host) => {
    const listing = await host.ask({ id: 1, op: 'read', bundle: BUNDLE, ocr: true });
    const line = refOf(listing, 'Drawn by the app');
    assert.match(line, /^o\d+$/);
    const reply = await answer(host, click(2, { ref: `[${line}]` }));
    assert.equal(reply.ok, true, JSON.stringify(reply));
    assert.deepEqual([reply.result.via, reply.result.role, reply.result.label], ['bg-mouse', '줄', 'Drawn by the app']);
    assert.equal(reply.result.ref, undefined);
    const events = await mice(host, 502);
    assert.deepEqual(events.map((e) => e[1]), [5, 1, 2]);
  });
});

test('only the exact text "right" clicks with the right button', async () => {
  await withHost(desktop(), async (host) => {
    const listing = await host.ask({ id: 1, op: 'read', bundle: BUNDLE });
    const picture = refOf(listing, '사진');
    const right = await answer(host, click(2, { ref: picture, button: 'right' }));
    assert.equal(right.result.via, 'bg-mouse');
    const left = await answer(host, click(3, { ref: picture, button: 'Right' }));
    assert.equal(left.result.via, 'bg-mouse');
    assert.deepEqual((await mice(host, 502)).map((e) => e[1]), [5, 3, 4, 5, 1, 2]);
  });
});

test('refusals come before anything reaches the editor', async () => {
  await withHost(desktop(), async (host) => {
    const listing = await host.ask({ id: 1, op: 'read', bundle: BUNDLE });
    const menu = await host.ask({ id: 2, op: 'read', bundle: BUNDLE, menu: '파일' });
    const print = refOf(menu, '인쇄');
    await host.ask({ id: 3, op: 'shot', bundle: BUNDLE });
    // The listing leaves a button without a name out; what lies under its place names it.
    const blank = (await host.ask({ id: 4, op: 'at', bundle: BUNDLE, x: 240, y: 40, shotW: 400, shotH: 300 })).result.ref;
    assert.match(blank, /^e\d+$/);
    const cases = [
      [
        { ref: blank },
        'ambiguous_target',
        '이 버튼은 접근성 이름으로 구분할 수 없어 누르지 않았다 — app.read(ocr:true)의 화면 글자 표 [oN] 또는 app.shot 에서 확인한 좌표로 눌러라. 다른 이름 없는 버튼을 차례로 눌러 보지 마라',
      ],
      [{ ref: refOf(listing, '보내기') }, 'disabled', '「보내기」 은 지금 쓸 수 없다(사용 불가) — app.read 로 지금 모습을 확인해라'],
      [{ ref: refOf(listing, '납작') }, 'not_clickable', '누를 자리를 모른다(크기가 없는 요소다) — 다른 표를 골라라'],
      [{ x: 150, y: 40, shotW: 400, shotH: 300 }, 'disabled', '그 자리의 「보내기」 은 지금 쓸 수 없다(사용 불가) — app.read 로 지금 모습을 확인해라'],
      [{ ref: print }, 'needs_screen', '이 걸음은 화면을 써야 한다(menu) — 안내 후 입력이 쉬면 이어간다'],
      [{ ref: 'e99' }, 'stale_ref', '[e99] 을 모른다 — app.read 로 다시 읽고 그 표를 써라'],
    ];
    for (const [extra, code, error] of cases) {
      const reply = await answer(host, click(9, { actionId: 'a', ...extra }));
      assert.equal(reply.code, code, JSON.stringify(reply));
      assert.equal(reply.error, error);
      assert.equal(reply.delivery, 'not_sent', JSON.stringify(reply));
    }
    const menuRefusal = await answer(host, click(10, { ref: print }));
    assert.equal(menuRefusal.need, 'menu');
    assert.equal(menuRefusal.backgroundReason, 'menu_requires_global_focus');
    // A label nobody carries, and an empty one.
    assert.equal((await answer(host, click(11, { label: '없는 단추' }))).code, 'not_found');
    assert.equal((await answer(host, click(12, { label: ' ' }))).code, 'bad_request');
    assert.deepEqual(await mice(host, 502), []);
    const { journal } = await host.command({ query: 'journal' });
    assert.deepEqual(journal.filter((e) => e.by === 'program'), []);
  });
});

test('a background click tells its progress before the reply, and not under --once', async () => {
  await withHost(desktop(), async (host) => {
    const reply = await answer(host, click(1, { label: '사진' }));
    assert.equal(reply.ok, true, JSON.stringify(reply));
    assert.deepEqual(
      reply.events.map((e) => [e.event, e.phase, e.id, e.via]),
      [
        ['background', 'start', 1, 'bg-mouse'],
        ['background', 'active', 1, 'bg-mouse'],
        ['background', 'end', 1, 'bg-mouse'],
      ],
    );
    assert.equal(reply.result.via, 'bg-mouse');
    assert.deepEqual(reply.result.fakeActive, []);
    assert.deepEqual(reply.result.frame, [400, 100, 400, 300]);
    assert.deepEqual(reply.result.windows.map((w) => w.title), ['문서']);
    assert.match(reply.result.windows[0].ref, /^e\d+$/);
  });
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-click-'));
  try {
    const path = join(dir, 'scene.json');
    writeFileSync(path, JSON.stringify(desktop()));
    const { code, stdout } = await run({
      args: ['--once'],
      env: { TAVRIN_SCENE: path },
      input: JSON.stringify(click(1, { label: '사진' })) + '\n',
    });
    assert.equal(code, 0);
    const lines = linesOf(stdout).map((l) => JSON.parse(l));
    assert.equal(lines.length, 2, stdout);
    assert.equal(lines[0].ready, true);
    assert.equal(lines[1].result.via, 'bg-mouse');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a menu item is pressed inside a foreground step once the screen is granted', async () => {
  await withHost(desktop(), async (host) => {
    const menu = await host.ask({ id: 1, op: 'read', bundle: BUNDLE, menu: '파일' });
    const reply = await answer(host, click(2, { ref: refOf(menu, '인쇄'), screen: { idle: 0 } }));
    assert.equal(reply.ok, true, JSON.stringify(reply));
    assert.deepEqual([reply.result.via, reply.result.label, reply.result.screen], ['ax-press', '인쇄', true]);
    const presses = await host.command({ query: 'calls', kind: 'perform', element: 'print', name: 'AXPress' });
    assert.equal(presses.calls, 1);
    assert.deepEqual(await mice(host, 502), []);
  });
});
