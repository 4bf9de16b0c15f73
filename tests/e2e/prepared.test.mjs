// Prepared input as the host meets it: a request refused for want of the screen comes back with a
// token; sent again with it once the user granted the screen, it is carried out only while its
// window looks as it did, at most once, and a busy user does not use the token up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withHost } from './host.mjs';

const TOKEN = /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/;
const STALE = {
  ok: false,
  code: 'stale_prepared',
  error:
    '대기 중 대상 창·내용·입력 칸이 바뀌었거나 실행 근거가 만료돼 입력하지 않았다 — app.read 또는 app.shot으로 확인한 뒤 다음 동작을 정해라',
  delivery: 'not_sent',
};

// Mail in front; Notes hidden behind it, its window Draft holding one line of text.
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
        windows: [{ number: 11, title: '받은 편지함', frame: [0, 0, 800, 600], focused: true, main: true, tree: {} }],
      },
      {
        pid: 502,
        bundleId: 'com.example.notes',
        name: '메모',
        hidden: true,
        element: { settable: ['AXFrontmost'] },
        windows: [
          {
            number: 21,
            title: 'Draft',
            frame: [100, 80, 500, 400],
            main: true,
            tree: {
              settable: ['AXMinimized', 'AXMain'],
              actions: { AXRaise: 0 },
              children: [{ id: 'draft.text', role: 'AXStaticText', frame: [120, 120, 300, 20], attributes: { AXValue: '초안' } }],
            },
          },
        ],
      },
    ],
    timeline,
  };
}

const front = (id, extra = {}) => ({ id, op: 'front', bundle: 'com.example.notes', window: 'Draft', ...extra });

// The token of a request refused for want of the screen.
async function refused(host, id) {
  const reply = await host.ask(front(id));
  assert.equal(reply.code, 'needs_screen');
  assert.equal(reply.delivery, 'not_sent');
  assert.equal(reply.preparedUnavailable, undefined);
  assert.match(reply.prepared, TOKEN);
  return reply.prepared;
}

test('the refused request sent again unchanged is carried out once', async () => {
  await withHost(desktop(), async (host) => {
    const prepared = await refused(host, 1);
    const done = await host.ask(front(2, { screen: {}, prepared }));
    assert.equal(done.ok, true, JSON.stringify(done));
    assert.equal(done.result.window, 'Draft');
    assert.deepEqual(await host.ask(front(3, { screen: {}, prepared })), { id: 3, ...STALE });
  });
});

test('a window that changed meanwhile refuses the request before anything moves', async () => {
  await withHost(desktop(), async (host) => {
    const prepared = await refused(host, 1);
    assert.deepEqual(await host.command({ set: { element: 'draft.text', attribute: 'AXValue', value: '고친 초안' } }), {
      ok: true,
    });
    assert.deepEqual(await host.ask(front(2, { screen: {}, prepared })), { id: 2, ...STALE });
    const { journal } = await host.command({ query: 'journal' });
    assert.deepEqual(journal.filter((e) => e.by === 'program'), []);
  });
});

test('another request under the token is refused', async () => {
  await withHost(desktop(), async (host) => {
    const prepared = await refused(host, 1);
    assert.deepEqual(await host.ask(front(2, { window: '받은', bundle: 'com.example.mail', screen: {}, prepared })), {
      id: 2,
      ...STALE,
    });
  });
});

test('a busy user keeps the token for a later try', async () => {
  // The user types for three seconds.
  const typing = Array.from({ length: 30 }, (_, i) => ({ at: i * 0.1, key: { code: 0 } }));
  await withHost(desktop(typing), async (host) => {
    const prepared = await refused(host, 1);
    const busy = await host.ask(front(2, { screen: { idle: 500, wait: 300 }, prepared }));
    assert.equal(busy.code, 'busy');
    const done = await host.ask(front(3, { screen: { idle: 500, wait: 5000 }, prepared }));
    assert.equal(done.ok, true, JSON.stringify(done));
  });
});
