// Scrolling and dragging through the real program, as the host meets them: "dir" in any case and
// only the six words, "pages" taken as a whole number from 1 to 1,000 (refused when it is no finite
// 64-bit number), a screen-text line naming the area under it, and a drag between two refs or two
// points of the last picture, refused without the screen and under another application's window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withHost } from './host.mjs';

const front = {
  pid: 501,
  bundleId: 'com.example.front',
  active: true,
  element: { settable: ['AXFrontmost'] },
  windows: [{ number: 11, frame: [0, 0, 300, 200], focused: true, tree: { id: 'frontWin' } }],
};

// A scroll area with its content and a vertical bar that takes writes; the content reaches
// `height` past the area's top.
const area = (id, frame, height, children, extra = {}) => [
  {
    id,
    role: 'AXScrollArea',
    frame,
    attributes: { AXVerticalScrollBar: { element: `${id}.bar` } },
    children: [{ id: `${id}.content`, role: 'AXGroup', frame: [frame[0], frame[1], frame[2], height], children }],
    ...extra,
  },
  { id: `${id}.bar`, role: 'AXScrollBar', frame: [frame[0] + frame[2], frame[1], 15, frame[3]], settable: ['AXValue'] },
];

// The list application (502): the large area "feed" offers page actions; below it the small
// area "notes" holds a drawn line of text.
const LIST = {
  version: 1,
  recognizer: 'drawn',
  displays: [{ id: 1, frame: [0, 0, 1600, 1000], scale: 2 }],
  applications: [
    front,
    {
      pid: 502,
      bundleId: 'com.example.list',
      name: '목록',
      element: { settable: ['AXFrontmost'] },
      windows: [
        {
          number: 21,
          title: 'List',
          frame: [400, 100, 600, 500],
          focused: true,
          main: true,
          tree: {
            id: 'win',
            children: [
              ...area('feed', [410, 140, 500, 300], 1300, [], { actions: { AXScrollDownByPage: 0 } }),
              ...area('notes', [410, 470, 300, 100], 400, [
                { role: 'AXStaticText', frame: [420, 480, 200, 24], attributes: { AXValue: '마지막 메모' } },
              ]),
            ],
          },
        },
      ],
    },
  ],
};

const scroll = (id, extra) => ({ id, op: 'scroll', bundle: 'com.example.list', ...extra });

test('dir is one of six words in any case, down when unset', async () => {
  await withHost(LIST, async (host) => {
    const wrong = { ok: false, code: 'bad_request', error: 'dir 은 up · down · left · right · top · bottom 중 하나다' };
    assert.deepEqual(await host.ask(scroll(1, { dir: 'sideways' })), { id: 1, ...wrong });
    assert.deepEqual(await host.ask(scroll(2, { dir: '' })), { id: 2, ...wrong });
    const calls = async () =>
      (await host.command({ query: 'calls', kind: 'perform', element: 'feed', name: 'AXScrollDownByPage' })).calls;
    assert.equal(await calls(), 0, 'nothing moved for a wrong dir');

    // Unset: down, by the area's page action.
    assert.deepEqual(await host.ask(scroll(3)), {
      id: 3,
      ok: true,
      result: { via: 'ax-page', moved: true, window: 'List', pid: 502, windowId: 21 },
    });
    assert.equal(await calls(), 1);
    // Upper case is the same word; the bar takes the jump to the top.
    assert.deepEqual(await host.ask(scroll(4, { dir: 'TOP' })), {
      id: 4,
      ok: true,
      result: { via: 'ax-bar', moved: true, at: 'top', window: 'List', pid: 502, windowId: 21 },
    });
    assert.deepEqual((await host.ask(scroll(5, { dir: 'Bottom' }))).result.at, 'bottom');
    // "up" has no page action here: the bar steps back.
    assert.deepEqual((await host.ask(scroll(6, { dir: 'UP' }))).result.via, 'ax-bar');
  });
});

test('pages counts whole pages from 1 to 1000, and a count that is no finite 64-bit number is refused', async () => {
  await withHost(LIST, async (host) => {
    // null: refused before anything moves.
    const cases = [
      [0.5, 1],
      [-5, 1],
      ['2', 2],
      [3.99, 3],
      [5000, 1000],
      ['many', 1],
      [1e300, null],
      [-1e300, null],
      ['inf', null],
      ['-inf', null],
      ['nan', null],
      ['1e19', null],
    ];
    let before = 0;
    for (const [pages, expected] of cases) {
      const reply = await host.ask(scroll(1, { pages }));
      if (expected === null) {
        assert.deepEqual(
          reply,
          { id: 1, ok: false, code: 'bad_request', error: 'pages 는 넘길 쪽 수다 — 1 에서 1000 사이의 정수로 보내라' },
          `pages ${JSON.stringify(pages)}`,
        );
      } else {
        assert.equal(reply.ok, true, JSON.stringify(reply));
      }
      const { calls } = await host.command({ query: 'calls', kind: 'perform', element: 'feed', name: 'AXScrollDownByPage' });
      assert.equal(calls - before, expected ?? 0, `pages ${JSON.stringify(pages)}`);
      before = calls;
    }
  });
});

test('a screen-text ref scrolls the area under its line', async () => {
  await withHost(LIST, async (host) => {
    const read = await host.ask({ op: 'read', bundle: 'com.example.list', ocr: true });
    assert.equal(read.ok, true, JSON.stringify(read));
    const line = read.result.controls.find((c) => c.endsWith('마지막 메모'));
    assert.ok(line, JSON.stringify(read.result.controls));
    const ref = line.match(/^\[(o\d+)\]/)[1];
    const reply = await host.ask(scroll(2, { ref, dir: 'bottom' }));
    assert.deepEqual(reply, {
      id: 2,
      ok: true,
      result: { via: 'ax-bar', moved: true, at: 'bottom', window: 'List', pid: 502, windowId: 21 },
    });
    // The small area moved; the window's largest did not.
    const sets = async (id) => (await host.command({ query: 'calls', kind: 'set', element: id, name: 'AXValue' })).calls;
    assert.deepEqual([await sets('notes.bar'), await sets('feed.bar')], [1, 0]);
    const stale = await host.ask(scroll(3, { ref: 'o99' }));
    assert.equal(stale.code, 'stale_ref');
  });
});

// The board application (502): "보고서" lies in the inbox; dropped on "보관함" it moves there.
// A floating panel of another application covers the top left corner of the window.
const BOARD = {
  version: 1,
  applications: [
    front,
    {
      pid: 502,
      bundleId: 'com.example.board',
      element: { settable: ['AXFrontmost'] },
      windows: [
        {
          number: 21,
          title: 'Board',
          frame: [400, 100, 400, 400],
          focused: true,
          main: true,
          tree: {
            id: 'win',
            settable: ['AXMinimized', 'AXMain'],
            actions: { AXRaise: 0 },
            children: [
              { id: 'doc', role: 'AXButton', title: '보고서', frame: [420, 150, 100, 20] },
              {
                id: 'archive',
                role: 'AXButton',
                title: '보관함',
                frame: [600, 150, 150, 300],
                reactions: [{ input: 'drop', do: [{ remove: 'doc' }, { add: 'moved' }] }],
              },
              { id: 'moved', role: 'AXButton', title: '보관된 보고서', frame: [420, 460, 150, 20], later: true },
              { id: 'flat', role: 'AXButton', title: '납작', frame: [420, 300, 100, 0] },
            ],
          },
        },
      ],
    },
    {
      pid: 503,
      bundleId: 'com.example.panel',
      windows: [{ number: 31, frame: [400, 100, 10, 10], layer: 3, tree: { id: 'panel' } }],
    },
  ],
};

const refOf = (read, title) => read.result.controls.find((c) => c.includes(`「${title}」`)).match(/^\[(e\d+)\]/)[1];
const mouseEvents = async (host) =>
  (await host.command({ query: 'events', pid: 502 })).events.filter((e) => [1, 2, 5, 6].includes(e.type));

test('a drag between two refs drops the item, and without the screen nothing moves', async () => {
  await withHost(BOARD, async (host) => {
    const read = await host.ask({ op: 'read', bundle: 'com.example.board' });
    const doc = refOf(read, '보고서');
    const archive = refOf(read, '보관함');
    const refused = await host.ask({ id: 1, op: 'drag', bundle: 'com.example.board', ref: doc, toRef: archive });
    assert.equal(refused.code, 'needs_screen');
    assert.equal(refused.backgroundReason, 'pid_drag_unsupported');
    assert.deepEqual(await mouseEvents(host), []);

    const flat = await host.ask({ id: 2, op: 'drag', bundle: 'com.example.board', ref: doc, toRef: refOf(read, '납작'), screen: { idle: 0 } });
    assert.equal(flat.code, 'not_clickable');
    assert.equal(flat.error, `[${refOf(read, '납작')}] 의 자리를 모른다(크기가 없는 요소다) — 다른 표를 골라라`);
    assert.deepEqual(await mouseEvents(host), []);

    const reply = await host.ask({ id: 3, op: 'drag', bundle: 'com.example.board', ref: doc, toRef: archive, screen: { idle: 0 } });
    assert.equal(reply.ok, true, JSON.stringify(reply));
    assert.equal(reply.result.via, 'mouse');
    assert.equal(reply.result.changed, true);
    assert.equal(reply.result.window, 'Board');
    const events = await mouseEvents(host);
    // Moved and pressed at the middle of 보고서, sixteen steps, released at the middle of 보관함.
    assert.deepEqual(
      events.map((e) => [e.type, e.at]),
      [
        [5, [470, 160]],
        [1, [470, 160]],
        ...Array.from({ length: 16 }, (_, i) => [6, [470 + (205 * (i + 1)) / 16, 160 + (140 * (i + 1)) / 16]]),
        [2, [675, 300]],
      ],
    );
    const after = await host.ask({ op: 'read', bundle: 'com.example.board' });
    assert.ok(after.result.controls.some((c) => c.includes('「보관된 보고서」')), JSON.stringify(after.result.controls));
  });
});

test('a drag between two points of the last picture, and one that starts under another window', async () => {
  await withHost(BOARD, async (host) => {
    // The picture is 800 x 800 for the 400 x 400 window: halves of its coordinates.
    const points = { shotW: 800, shotH: 800, screen: { idle: 0 } };
    const reply = await host.ask({ id: 1, op: 'drag', bundle: 'com.example.board', x: 140, y: 120, toX: 500, toY: 400, ...points });
    assert.equal(reply.ok, true, JSON.stringify(reply));
    const events = await mouseEvents(host);
    assert.deepEqual(events[0].at, [470, 160]);
    assert.deepEqual(events.at(-1), { ...events.at(-1), type: 2, at: [650, 300] });
    assert.equal(events.length, 19);

    const covered = await host.ask({ id: 2, op: 'drag', bundle: 'com.example.board', x: 4, y: 4, toX: 500, toY: 400, ...points });
    assert.equal(covered.code, 'covered');
    assert.equal(covered.error, '시작 자리를 다른 앱의 창이 덮고 있어 끌지 않았다 — app.shot 으로 다시 봐라');
    assert.equal((await mouseEvents(host)).length, 19, 'nothing more was posted');
  });
});
