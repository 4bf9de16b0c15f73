// The sharing lease through the real program: windows read under a lease are shared, the user's
// stop blocks the lease for good; and the environment probe of op "env".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start, run, linesOf } from './host.mjs';

function withScene(scene, body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-sharing-'));
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify({ version: 1, selfPid: 900, parentPid: 800, ...scene }));
  return Promise.resolve(body(path)).finally(() => rmSync(dir, { recursive: true, force: true }));
}

const notes = {
  pid: 501,
  bundleId: 'com.example.notes',
  name: 'Notes',
  active: true,
  windows: [
    { number: 41, title: 'Notes', frame: [100, 100, 400, 300], focused: true, tree: { children: [
      { role: 'AXButton', title: 'Save', frame: [120, 140, 60, 24] }] } },
    { number: 42, title: 'Other', frame: [600, 100, 300, 300] },
  ],
};

test('a read under a lease shares its window until the user stops it, and the lease stays blocked', async () => {
  await withScene({ osVersion: '14.0', applications: [notes] }, async (path) => {
    const host = start({ control: true, env: { TAVRIN_SCENE: path } });
    await host.next();
    const read = await host.ask({ id: 1, op: 'read', bundle: 'com.example.notes', sharingLease: 'L1' });
    assert.equal(read.ok, true, JSON.stringify(read));
    assert.deepEqual(await host.command({ query: 'streams' }), {
      ok: true,
      streams: [{ window: 41, width: 2, height: 2, cursor: false, audio: false, interval: 1 }],
    });
    // Another lease shares the same window without a second stream.
    assert.equal((await host.ask({ id: 2, op: 'read', bundle: 'com.example.notes', sharingLease: 'L2' })).ok, true);
    assert.equal((await host.command({ query: 'streams' })).streams.length, 1);

    assert.deepEqual(await host.command({ stopSharing: { window: 41 } }), { ok: true });
    host.send({ id: 3, op: 'ping', sharingLease: 'L1' });
    assert.equal(await host.next(), '{"event":"sharing-stopped","leases":["L1","L2"]}');
    assert.deepEqual(JSON.parse(await host.next()), {
      id: 3,
      ok: false,
      code: 'sharing_stopped',
      error: '사용자가 앱 공유를 중단했다 — 새 요청 전에는 다시 조작하지 마라',
      uncertain: false,
    });
    assert.deepEqual((await host.command({ query: 'streams' })).streams, []);

    assert.deepEqual(await host.ask({ id: 4, op: 'sharing-release', lease: 'L1' }), { id: 4, ok: true, result: {} });
    assert.deepEqual(await host.ask({ id: 5, op: 'sharing-release' }), { id: 5, ok: true, result: {} });
    assert.equal((await host.ask({ id: 6, op: 'ping', sharingLease: 'L1' })).code, 'sharing_stopped');
    assert.equal((await host.ask({ id: 7, op: 'ping', sharingLease: 'L3' })).ok, true);
    assert.equal((await host.ask({ id: 8, op: 'ping' })).ok, true);
    const { code, rest } = await host.finish();
    assert.equal(code, 0);
    assert.deepEqual(rest, []);
  });
});

test('a stop of another kind drops the sharing and blocks nothing', async () => {
  await withScene({ osVersion: '14.0', applications: [notes] }, async (path) => {
    const host = start({ control: true, env: { TAVRIN_SCENE: path } });
    await host.next();
    assert.equal((await host.ask({ id: 1, op: 'read', bundle: 'com.example.notes', sharingLease: 'L1' })).ok, true);
    assert.deepEqual(await host.command({ stopSharing: { window: 41, code: -3815 } }), { ok: true });
    assert.deepEqual(await host.ask({ id: 2, op: 'ping', sharingLease: 'L1' }), {
      id: 2,
      ok: true,
      result: { screen: true, trusted: true, version: 1 },
    });
    assert.deepEqual((await host.command({ query: 'streams' })).streams, []);
    await host.finish();
  });
});

test('a stop that comes while the program writes a reply is told before the next reply', async () => {
  const scene = {
    osVersion: '14.0',
    applications: [notes],
    timeline: [{ on: { line: { id: 1 } }, stopSharing: { window: 41 } }],
  };
  // The first reply sets off the stop, before the second request is read.
  await withScene(scene, async (path) => {
    const { code, stdout } = await run({
      env: { TAVRIN_SCENE: path },
      input:
        '{"id":1,"op":"read","bundle":"com.example.notes","sharingLease":"A"}\n' +
        '{"id":2,"op":"read","bundle":"com.example.notes","sharingLease":"A"}\n',
    });
    assert.equal(code, 0);
    const lines = linesOf(stdout);
    assert.equal(lines.length, 4, stdout);
    assert.equal(JSON.parse(lines[1]).ok, true);
    assert.equal(lines[2], '{"event":"sharing-stopped","leases":["A"]}');
    assert.equal(JSON.parse(lines[3]).code, 'sharing_stopped');
  });
});

test('on macOS 13 nothing is shared and reads pass', async () => {
  await withScene({ osVersion: '13.6', applications: [notes] }, async (path) => {
    const host = start({ control: true, env: { TAVRIN_SCENE: path } });
    await host.next();
    assert.equal((await host.ask({ id: 1, op: 'read', bundle: 'com.example.notes', sharingLease: 'L1' })).ok, true);
    assert.deepEqual((await host.command({ query: 'streams' })).streams, []);
    await host.finish();
  });
});

// Two displays: the main one of 1920 × 1080 and one of 1280 × 800 to its right.
const displays = [
  { id: 1, frame: [0, 0, 1920, 1080] },
  { id: 2, frame: [1920, 0, 1280, 800] },
];

function app(pid, name, windows, extra = {}) {
  return { pid, bundleId: `com.example.${pid}`, name, windows, ...extra };
}

function win(number, title, frame, extra = {}) {
  return { number, title, frame, ...extra };
}

test('env: full screen, a sharing indicator and the front application', async () => {
  const front = (windows, extra = {}) => app(501, 'Front', windows, { active: true, ...extra });
  const cases = [
    {
      what: 'full screen by the focused window attribute',
      apps: [front([win(11, 'Doc', [10, 10, 300, 200], { focused: true, tree: { attributes: { AXFullScreen: true } } })])],
      want: { fullscreen: true, sharing: null, front: 'com.example.501' },
    },
    {
      what: 'full screen by bounds within a point of the smaller display',
      apps: [front([win(11, 'Doc', [1920.5, 0, 1279.5, 799.5])])],
      want: { fullscreen: true, sharing: null, front: 'com.example.501' },
    },
    // One point off in any one of x, y, width and height.
    ...[[1921, 0, 1280, 800], [1920, 1, 1280, 800], [1920, 0, 1279, 800], [1920, 0, 1280, 799]].map((frame) => ({
      what: `a point off is not full screen: ${frame}`,
      apps: [front([win(11, 'Doc', frame)])],
      want: { fullscreen: false, sharing: null, front: 'com.example.501' },
    })),
    {
      what: 'another application covering a display is not the front one',
      apps: [front([win(11, 'Doc', [10, 10, 300, 200])]), app(601, 'Movie', [win(21, 'Film', [0, 0, 1920, 1080])])],
      want: { fullscreen: false, sharing: null, front: 'com.example.501' },
    },
    {
      what: 'English indicator titles in any case; the nearer one wins',
      apps: [
        front([win(11, 'Doc', [10, 10, 300, 200])]),
        app(601, 'zoom.us', [win(21, 'ZOOM SHARE Toolbar', [0, 0, 200, 40], { layer: 3 })]),
        app(602, 'Meet', [win(22, "You're Sharing your screen", [0, 50, 200, 40])]),
      ],
      want: { fullscreen: false, sharing: 'zoom.us', front: 'com.example.501' },
    },
    {
      what: 'a Korean indicator title',
      apps: [
        front([win(11, '공유', [10, 10, 300, 200])]),
        app(602, '회의', [win(22, '화면을 공유하고 있습니다', [0, 50, 200, 40])]),
      ],
      want: { fullscreen: false, sharing: '회의', front: 'com.example.501' },
    },
    {
      what: 'the short Korean form, an owner without a name',
      apps: [front([win(11, 'Doc', [10, 10, 300, 200])]), { pid: 603, windows: [win(23, '화면 공유 중', [0, 0, 100, 30])] }],
      want: { fullscreen: false, sharing: '', front: 'com.example.501' },
    },
    {
      what: "the host's and the program's own windows are skipped",
      apps: [
        app(800, 'Host', [win(31, 'Sharing control bar', [0, 0, 1920, 1080])], { active: true }),
        app(900, 'Self', [win(32, 'You are sharing', [0, 0, 100, 30])]),
      ],
      want: { fullscreen: false, sharing: null, front: 'com.example.800' },
    },
    {
      what: 'no front application',
      apps: [app(900, 'Self', [win(32, 'Own', [0, 0, 100, 30])])],
      want: { fullscreen: false, sharing: null, front: '' },
    },
  ];
  for (const c of cases) {
    await withScene({ displays, applications: c.apps }, async (path) => {
      const { code, stdout } = await run({ env: { TAVRIN_SCENE: path }, input: '{"id":1,"op":"env"}\n' });
      assert.equal(code, 0, c.what);
      assert.deepEqual(JSON.parse(linesOf(stdout)[1]), { id: 1, ok: true, result: c.want }, c.what);
    });
  }
});
