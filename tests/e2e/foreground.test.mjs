// The foreground step as the host meets it: op "front" borrows the screen only under a grant,
// waits for the user to rest, stops at the user's own input, and "restore" gives the screen back
// unless the user has moved on; on the demo desk it brings back the mail application's minimised
// draft.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { start, withHost } from './host.mjs';

const window = (id, extra) => ({
  tree: { id, settable: ['AXMinimized', 'AXMain'], actions: { AXRaise: 0 } },
  ...extra,
});

function desktop(timeline = []) {
  return {
    version: 1,
    applications: [
      {
        pid: 501,
        bundleId: 'com.example.mail',
        name: '우편함',
        active: true,
        element: { settable: ['AXFrontmost'] },
        windows: [window('mail.win', { number: 11, title: '받은 편지함', frame: [0, 0, 800, 600], focused: true, main: true })],
      },
      {
        pid: 502,
        bundleId: 'com.example.notes',
        name: '메모',
        hidden: true,
        element: { id: 'notes.app', settable: ['AXFrontmost'] },
        windows: [
          window('notes.draft', { number: 21, title: 'Draft', frame: [100.5, 80.4, 500.5, 399.5], main: true }),
          window('notes.old', { number: 22, title: 'Old', frame: [200, 200, 300, 300], minimized: true }),
        ],
      },
    ],
    timeline,
  };
}

const front = (id, extra = {}) => ({ id, op: 'front', bundle: 'com.example.notes', window: 'Old', ...extra });

test('front without a grant asks for the screen and touches nothing', async () => {
  await withHost(desktop(), async (host) => {
    const { prepared, ...refused } = await host.ask(front(1));
    assert.deepEqual(refused, {
      id: 1,
      ok: false,
      code: 'needs_screen',
      error: '이 걸음은 화면을 써야 한다(front) — 안내 후 입력이 쉬면 이어간다',
      need: 'front',
      resume: '',
      backgroundReason: 'explicit_window_presentation',
      delivery: 'not_sent',
    });
    // The request is kept for the host to send again (prepared.test.mjs).
    assert.match(prepared, /^[0-9A-F-]{36}$/);
    const { journal } = await host.command({ query: 'journal' });
    assert.deepEqual(journal.filter((e) => e.by === 'program'), []);
    assert.deepEqual(await host.ask({ id: 2, op: 'restore' }), { id: 2, ok: true, result: { restored: false } });
  });
});

test('front with a grant brings the window forward, and restore puts the screen back', async () => {
  await withHost(desktop(), async (host) => {
    assert.deepEqual(await host.ask(front(1, { window: 'Draft', screen: {} })), {
      id: 1,
      ok: true,
      result: { front: true, window: 'Draft', pid: 502, windowId: 21, screen: true, frame: [101, 80, 501, 400] },
    });
    assert.deepEqual((await host.ask({ id: 2, op: 'env' })).result.front, 'com.example.notes');
    assert.deepEqual(await host.ask({ id: 3, op: 'restore' }), { id: 3, ok: true, result: { front: '우편함', restored: true } });
    assert.deepEqual((await host.ask({ id: 4, op: 'env' })).result.front, 'com.example.mail');
    const { journal } = await host.command({ query: 'journal' });
    assert.deepEqual(
      journal.filter((e) => e.by === 'program').map(({ t, by, ...move }) => move),
      [{ unhide: 502 }, { hide: 502 }],
    );
    assert.deepEqual(await host.ask({ id: 5, op: 'restore' }), { id: 5, ok: true, result: { restored: false } });
  });
});

test('restore leaves the screen to a user who moved on, or when asked to stay', async () => {
  await withHost(desktop(), async (host) => {
    assert.equal((await host.ask(front(1, { screen: { idle: 0 } }))).ok, true);
    assert.deepEqual(await host.command({ click: { at: [300, 300] } }), { ok: true });
    assert.deepEqual(await host.ask({ id: 2, op: 'restore' }), {
      id: 2,
      ok: true,
      result: { restored: true, stayed: true },
    });
    assert.equal((await host.ask(front(3, { screen: { idle: 0 } }))).ok, true);
    // Only true or 1 asks to stay; other values put the screen back.
    assert.deepEqual(await host.ask({ id: 4, op: 'restore', stay: true }), {
      id: 4,
      ok: true,
      result: { restored: true, stayed: true },
    });
    // Nothing was moved back: the notes application the user stayed with is the front to restore.
    assert.equal((await host.ask(front(5, { screen: { idle: 0 } }))).ok, true);
    assert.deepEqual(await host.ask({ id: 6, op: 'restore', stay: 'yes' }), {
      id: 6,
      ok: true,
      result: { front: '메모', restored: true },
    });
    assert.equal((await host.ask(front(7, { screen: { idle: 0 } }))).ok, true);
    assert.deepEqual(await host.ask({ id: 8, op: 'restore', stay: 1 }), {
      id: 8,
      ok: true,
      result: { restored: true, stayed: true },
    });
  });
});

test('a user busy past the wait makes front busy', async () => {
  const typing = Array.from({ length: 30 }, (_, i) => ({ at: i * 0.1, key: { code: 0 } }));
  await withHost(desktop(typing), async (host) => {
    assert.deepEqual(await host.ask(front(1, { screen: { idle: 500, wait: 300 } })), {
      id: 1,
      ok: false,
      code: 'busy',
      error: '사용자가 마우스 · 키보드를 쓰는 중이라 시작하지 않았다',
    });
    assert.deepEqual(await host.ask({ id: 2, op: 'restore' }), { id: 2, ok: true, result: { restored: false } });
  });
});

test("the user's click during the step aborts it and leaves the screen as the user has it", async () => {
  // The click comes as the program asks the notes application to come forward.
  const click = { on: { set: { element: 'notes.app', attribute: 'AXFrontmost' } }, click: { at: [300, 300] } };
  await withHost(desktop([click]), async (host) => {
    assert.deepEqual(await host.ask(front(1, { screen: {} })), {
      id: 1,
      ok: false,
      code: 'aborted',
      error: '사용자가 마우스 · 키보드를 써서 이 걸음을 멈췄다',
      what: 'mouse',
      screen: true,
      restore: { restored: true, stayed: true },
    });
    // The snapshot went with the abort: nothing is left to put back.
    assert.deepEqual(await host.ask({ id: 2, op: 'restore' }), { id: 2, ok: true, result: { restored: false } });
  });
});

test("front brings back the demo desk's minimised draft by its own title, and restore minimises it again", async () => {
  const host = start({ env: { TAVRIN_SCENE: '' } });
  await host.next();
  const MAIL = { bundle: 'com.example.mailbox' };
  const DRAFT = 'Re: 주간 회의록 공유드립니다';
  const minimized = async (id) => {
    const { result } = await host.ask({ id, op: 'find', ...MAIL });
    return Object.fromEntries(result.windows.map((w) => [w.title, w.minimized]));
  };
  assert.deepEqual(await minimized(1), { '받은 편지함 (5,000)': false, [DRAFT]: true });
  assert.deepEqual(await host.ask({ id: 2, op: 'front', ...MAIL, window: DRAFT, screen: { idle: 0 } }), {
    id: 2,
    ok: true,
    result: { front: true, window: DRAFT, pid: 533, windowId: 302, screen: true, frame: [300, 200, 700, 520] },
  });
  assert.deepEqual(await minimized(3), { '받은 편지함 (5,000)': false, [DRAFT]: false });
  assert.deepEqual(await host.ask({ id: 4, op: 'restore' }), { id: 4, ok: true, result: { front: '도우미', restored: true } });
  assert.deepEqual(await minimized(5), { '받은 편지함 (5,000)': false, [DRAFT]: true });
  assert.equal((await host.finish()).code, 0);
});
