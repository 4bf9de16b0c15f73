// The application ops through the real program: find with the capabilities read from bundles on
// disk and the load of processes, signer, control-capability, and launch with its give-back of
// the front, on scenes whose bundles are real folders made here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { start } from './host.mjs';

// Makes the bundles (folder name -> {info: object or raw text, resources: {path: text}}) and the
// scene in a fresh folder, starts the program on it with a control channel, and cleans up.
async function onDesktop(scene, bundles, body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-apps-'));
  try {
    for (const [name, bundle] of Object.entries(bundles)) {
      const contents = join(dir, name, 'Contents');
      mkdirSync(contents, { recursive: true });
      if (bundle.resources !== null) mkdirSync(join(contents, 'Resources'), { recursive: true });
      if (bundle.info !== undefined) {
        writeFileSync(join(contents, 'Info.json'), typeof bundle.info === 'string' ? bundle.info : JSON.stringify(bundle.info));
      }
      for (const [path, text] of Object.entries(bundle.resources ?? {})) {
        const file = join(contents, 'Resources', path);
        mkdirSync(dirname(file), { recursive: true });
        writeFileSync(file, text);
      }
    }
    const path = join(dir, 'scene.json');
    writeFileSync(path, JSON.stringify({ version: 1, bundles: dir, ...scene }));
    const host = start({ control: true, env: { TAVRIN_SCENE: path } });
    await host.next();
    try {
      await body(host, dir);
    } finally {
      await host.finish();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const FINDER = {
  pid: 100,
  bundleId: 'com.example.finder',
  name: 'Finder',
  active: true,
  windows: [{ number: 1, title: 'Home', frame: [0, 0, 400, 300] }],
};

test('find reads the scripting capabilities from the bundle on disk, whatever shape it is in', async () => {
  const intents = (actions) => ({ 'Metadata.appintents/extract.actionsdata': JSON.stringify({ actions }) });
  const cases = [
    { name: 'sdef', bundle: { resources: { 'Notes.sdef': '' } }, caps: { scriptingDictionary: true, shortcuts: false } },
    { name: 'SDEF', bundle: { resources: { 'Notes.SDEF': '' } }, caps: { scriptingDictionary: false, shortcuts: false } },
    { name: 'named', bundle: { info: { NSScriptingDefinition: 'Defs.xml' }, resources: { 'Defs.xml': '' } }, caps: { scriptingDictionary: true, shortcuts: false } },
    { name: 'missing', bundle: { info: { NSScriptingDefinition: 'Defs.xml' }, resources: {} }, caps: { scriptingDictionary: false, shortcuts: false } },
    // The newer key wins even when it names nothing that exists.
    { name: 'osa', bundle: { info: { OSAScriptingDefinition: 'Gone.xml', NSScriptingDefinition: 'Defs.xml' }, resources: { 'Defs.xml': '' } }, caps: { scriptingDictionary: false, shortcuts: false } },
    { name: 'notText', bundle: { info: { NSScriptingDefinition: 7 }, resources: { 7: '' } }, caps: { scriptingDictionary: false, shortcuts: false } },
    { name: 'malformed', bundle: { info: '{"NSScriptingDefinition": "Defs.xml"', resources: { 'Defs.xml': '' } }, caps: { scriptingDictionary: false, shortcuts: false } },
    { name: 'huge', bundle: { info: JSON.stringify({ NSScriptingDefinition: 'Defs.xml', pad: 'x'.repeat(2 << 20) }), resources: { 'Defs.xml': '' } }, caps: { scriptingDictionary: false, shortcuts: false } },
    { name: 'shortcuts', bundle: { resources: intents({ open: {} }) }, caps: { scriptingDictionary: false, shortcuts: true } },
    { name: 'noActions', bundle: { resources: intents({}) }, caps: { scriptingDictionary: false, shortcuts: false } },
    { name: 'listActions', bundle: { resources: intents([1]) }, caps: { scriptingDictionary: false, shortcuts: false } },
    { name: 'brokenIntents', bundle: { resources: { 'Metadata.appintents/extract.actionsdata': '{"actions": {' } }, caps: { scriptingDictionary: false, shortcuts: false } },
    { name: 'noResources', bundle: { resources: null }, caps: {} },
  ];
  const bundles = Object.fromEntries(cases.map((c) => [`${c.name}.app`, c.bundle]));
  const installed = cases.map((c) => ({ bundleId: `com.example.${c.name}`, path: `${c.name}.app` }));
  installed.push({ bundleId: 'com.example.nowhere', path: 'Nowhere.app' });
  await onDesktop({ installed }, bundles, async (host) => {
    for (const c of cases) {
      const reply = await host.ask({ id: c.name, op: 'find', bundle: `com.example.${c.name}` });
      assert.deepEqual(reply.result, { running: false, processes: 0, windows: [], trusted: true, capabilities: c.caps }, c.name);
    }
    for (const bundle of ['com.example.nowhere', 'com.example.unknown']) {
      const reply = await host.ask({ id: bundle, op: 'find', bundle });
      assert.deepEqual(reply.result.capabilities, {}, bundle);
    }
    assert.deepEqual(await host.ask({ id: 'x', op: 'find' }), {
      id: 'x', ok: false, code: 'bad_request', error: 'bundle(앱의 번들 id)이 필요하다',
    });
  });
});

test('find of a running application lists its windows and, with activity, its load and the memory pressure', async () => {
  const scene = {
    applications: [
      FINDER,
      {
        pid: 200, bundleId: 'com.example.mail', name: 'Mail', bundlePath: 'Mail.app',
        windows: [
          // Mail's focused window, but Mail is not in front: no window of it is.
          { number: 21, title: ' Inbox \n', frame: [0, 0, 400, 300], main: true, focused: true, tree: { attributes: { AXSubrole: 'AXStandardWindow' } } },
          { number: 22, title: 'Draft', frame: [10, 10, 400, 300], minimized: true },
        ],
      },
    ],
    processes: [
      { pid: 200, cpu: 25, pageinRate: 640, pageins: 1000 },
      { pid: 201, parent: 200, cpu: 10 },
    ],
    memoryPressure: 2,
  };
  await onDesktop(scene, { 'Mail.app': { resources: { 'Mail.sdef': '' } } }, async (host) => {
    const window = (title, extra) => ({ title, minimized: false, main: false, kind: '', front: false, onCurrentDesktop: true, ...extra });
    const first = await host.ask({ id: 1, op: 'find', bundle: 'com.example.mail', activity: true });
    // A fresh window of 0.25 s: 25 % + 10 % of the child; 640 pages of 16 KiB a second.
    assert.deepEqual(first.result, {
      running: true, processes: 1, hidden: false, front: false, trusted: true, launched: true,
      capabilities: { scriptingDictionary: true, shortcuts: false },
      windows: [
        window('Inbox', { main: true, kind: 'AXStandardWindow' }),
        window('Draft', { minimized: true, onCurrentDesktop: false }),
      ],
      activity: { cpu: 35, paging: 10 },
      memory: 'warning',
    });
    // The child exits and the page-in counter goes back: nothing negative, nothing huge.
    await host.command({ load: { pid: 201, exit: true } });
    await host.command({ load: { pid: 200, pageins: 0 } });
    await host.command({ memoryPressure: 4 });
    const second = await host.ask({ id: 2, op: 'find', bundle: 'com.example.mail', activity: true });
    assert.deepEqual([second.result.activity, second.result.memory], [{ cpu: 0, paging: 0 }, 'critical']);
    // A second later, measured over that second without a fresh window.
    await host.command({ load: { pid: 200, cpu: 50, pageinRate: 96 } });
    await host.command({ silent: 1 });
    await host.command({ memoryPressure: null });
    const third = await host.ask({ id: 3, op: 'find', bundle: 'com.example.mail', activity: true });
    assert.deepEqual([third.result.activity, third.result.memory], [{ cpu: 50, paging: 1.5 }, 'unknown']);
    // Without the permission: no windows, no load.
    await host.command({ revoke: 'accessibility' });
    const blind = await host.ask({ id: 4, op: 'find', bundle: 'com.example.mail', activity: true });
    assert.deepEqual(blind.result, {
      running: true, processes: 1, windows: [], trusted: false, front: false,
      capabilities: { scriptingDictionary: true, shortcuts: false },
    });
    const blindFront = await host.ask({ id: 5, op: 'find', bundle: 'com.example.finder' });
    assert.deepEqual(blindFront.result, { running: true, processes: 1, windows: [], trusted: false, front: true, capabilities: {} });
  });
});

test('signer reports the first instance\'s signature; a stopped application is not running', async () => {
  const scene = {
    applications: [
      FINDER,
      { pid: 300, bundleId: 'com.example.signed', name: 'Signed', signing: { valid: true, team: 'TEAM1', certificates: ['Developer ID Application: Example (TEAM1)', 'Developer ID Certification Authority'] } },
      { pid: 301, bundleId: 'com.example.signed', name: 'Signed Too', active: false, signing: { valid: true, team: 'OTHER' } },
      { pid: 302, bundleId: 'com.example.plain' },
      { pid: 303, bundleId: 'com.example.broken', name: 'Broken', signing: { valid: false, team: 'TEAM2', certificates: ['Someone'] } },
    ],
    installed: [{ bundleId: 'com.example.stopped', path: 'Stopped.app' }],
  };
  await onDesktop(scene, {}, async (host) => {
    const cases = [
      ['com.example.signed', { team: 'TEAM1', signer: 'Developer ID Application: Example (TEAM1)', valid: true, name: 'Signed' }],
      ['com.example.plain', { team: '', signer: '', valid: false, name: '' }],
      ['com.example.broken', { team: 'TEAM2', signer: 'Someone', valid: false, name: 'Broken' }],
    ];
    for (const [bundle, result] of cases) {
      assert.deepEqual((await host.ask({ id: bundle, op: 'signer', bundle })).result, result, bundle);
    }
    assert.deepEqual(await host.ask({ id: 9, op: 'signer', bundle: 'com.example.stopped' }), {
      id: 9, ok: false, code: 'not_running', error: '앱이 실행 중이 아니다',
    });
    // No accessibility needed.
    await host.command({ revoke: 'accessibility' });
    assert.equal((await host.ask({ id: 10, op: 'signer', bundle: 'com.example.signed' })).result.valid, true);
  });
});

test('control-capability gives equal signatures exactly while the capability stays', async () => {
  const scene = {
    applications: [
      {
        ...FINDER,
        windows: [
          { number: 12, title: 'Second', frame: [0, 0, 400, 300], tree: { id: 'second' } },
          { number: 5, title: 'Home', frame: [0, 0, 400, 300], focused: true, tree: { id: 'home', actions: { AXRaise: 0 }, children: [
            { id: 'field', role: 'AXTextField', frame: [10, 10, 100, 20], settable: ['AXValue'], actions: { AXShowMenu: 0, AXConfirm: 0 } },
          ] } },
        ],
      },
    ],
    installed: [{ bundleId: 'com.example.stopped', path: 'Stopped.app' }],
  };
  await onDesktop(scene, {}, async (host) => {
    const ask = async (id, extra = {}) => (await host.ask({ id, op: 'control-capability', bundle: 'com.example.finder', ...extra })).result.signature;
    // Without a ref the window itself is the element.
    const one = await ask(1);
    assert.equal(one, '{"actions":["AXRaise"],"hidden":false,"pid":100,"text":false,"value":false,"window":5,"windows":[5,12]}');
    assert.equal(await ask(2), one);
    // A ref that no read issued falls back to the window.
    assert.equal(await ask(3, { ref: 'e99' }), one);
    const read = await host.ask({ id: 4, op: 'read', bundle: 'com.example.finder' });
    assert.deepEqual(read.result.controls, ['[e1] 입력칸']);
    assert.equal(
      await ask(5, { ref: 'e1' }),
      '{"actions":["AXConfirm","AXShowMenu"],"hidden":false,"pid":100,"text":false,"value":true,"window":5,"windows":[5,12]}',
    );
    await host.command({ remove: 'second' });
    assert.equal(await ask(6), '{"actions":["AXRaise"],"hidden":false,"pid":100,"text":false,"value":false,"window":5,"windows":[5]}');
    const stopped = await host.ask({ id: 7, op: 'control-capability', bundle: 'com.example.stopped' });
    assert.deepEqual(stopped, { id: 7, ok: true, result: { signature: 'app_unavailable' } });
  });
});

// The launch scenes: Finder in front, Notes installed, Mail running in the background, Other
// a second application the user may switch to.
function launchScene({ launch = {}, timeline = [], finder = {}, other = {}, session } = {}) {
  return {
    ...(session === undefined ? {} : { session }),
    applications: [
      { ...FINDER, ...finder },
      { pid: 200, bundleId: 'com.example.mail', name: 'Mail', bundlePath: 'Mail.app' },
      { pid: 300, bundleId: 'com.example.other', name: 'Other', windows: [{ number: 3, title: 'O', frame: [500, 0, 100, 100] }], ...other },
    ],
    installed: [{ bundleId: 'com.example.notes', name: 'Notes', path: 'Notes.app', launch: { delay: 0.5, ...launch } }],
    timeline,
  };
}

const byProgram = (journal) => journal.filter((e) => e.by === 'program').map(({ t, by, ...rest }) => rest);

async function launchOn(sceneOptions, request, check) {
  await onDesktop(launchScene(sceneOptions), {}, async (host) => {
    const reply = await host.ask({ id: 1, op: 'launch', bundle: 'com.example.notes', profile: true, ...request });
    const { journal } = await host.command({ query: 'journal' });
    const stages = reply.ok ? reply.result.timing.stages.map((s) => s.stage) : [];
    await check({ reply, journal, stages, host });
  });
}

const OPENED = { open: { path: 'Notes.app', activates: false } };
function opened(journal) {
  return byProgram(journal).filter((e) => e.open).map((e) => ({ open: { ...e.open, path: e.open.path.replace(/.*\//, '') } }));
}

test('launch opens a stopped application without activating it and gives the front back when it comes forward', async () => {
  await launchOn({ launch: { activates: [0.3] } }, {}, ({ reply, journal, stages }) => {
    assert.deepEqual({ ...reply.result, timing: undefined }, { launched: true, focusRestored: true, timing: undefined });
    assert.deepEqual(opened(journal), [OPENED]);
    assert.deepEqual(byProgram(journal).filter((e) => e.activate), [{ activate: 100 }]);
    assert.deepEqual(stages, ['launch.owner_known', 'launch.focus_restored', 'launch.ended_background']);
    // The op watched one second past the completion at 0.5 s.
    assert.equal(reply.result.timing.totalMs, 1500);
  });
});

test('launch gives the front back every time the application comes forward, and settles after the last', async () => {
  await launchOn({ launch: { activates: [0.3, 1.4] } }, {}, ({ reply, journal, stages }) => {
    assert.equal(reply.result.focusRestored, true);
    assert.deepEqual(byProgram(journal).filter((e) => e.activate), [{ activate: 100 }, { activate: 100 }]);
    assert.deepEqual(stages.filter((s) => s === 'launch.focus_restored').length, 2);
    // The second give-back is seen in the pass that ends at 1.4 s; 0.2 s later the op ends.
    assert.equal(reply.result.timing.totalMs, 1600);
  });
});

test('launch of a running application, and with a URL or a file, opens what it names with the application', async () => {
  const cases = [
    [{}, { launched: true, focusRestored: false }, { open: { path: 'Mail.app', activates: false } }],
    [{ open: 'https://example.com/a?b=1' }, { launched: true, focusRestored: false }, { open: { path: 'Mail.app', activates: false, urls: ['https://example.com/a?b=1'] } }],
    [{ open: '/Users/kim/a b/메모.txt' }, { launched: true, focusRestored: false }, { open: { path: 'Mail.app', activates: false, urls: ['file:///Users/kim/a%20b/%EB%A9%94%EB%AA%A8.txt'] } }],
    // A NUL goes into the URL as it is written, never cutting the file's name short.
    [{ open: '/Users/kim/memo.txt\u0000.app' }, { launched: true, focusRestored: false }, { open: { path: 'Mail.app', activates: false, urls: ['file:///Users/kim/memo.txt%00.app'] } }],
  ];
  for (const [request, result, open] of cases) {
    await onDesktop(launchScene(), {}, async (host) => {
      const reply = await host.ask({ id: 1, op: 'launch', bundle: 'com.example.mail', ...request });
      assert.deepEqual(reply.result, result, JSON.stringify(request));
      assert.deepEqual(opened((await host.command({ query: 'journal' })).journal), [open]);
    });
  }
});

test('launch fails in its own words: not found, an error from the system, no completion within 12 s', async () => {
  await onDesktop(launchScene(), {}, async (host) => {
    assert.deepEqual(await host.ask({ id: 1, op: 'launch', bundle: 'com.example.unknown' }), {
      id: 1, ok: false, code: 'not_found', error: '실행할 앱을 찾지 못했다',
    });
    assert.deepEqual(opened((await host.command({ query: 'journal' })).journal), []);
  });
  await launchOn({ launch: { error: '“Notes” is damaged and can’t be opened.' } }, {}, ({ reply, journal }) => {
    assert.deepEqual({ ...reply, timing: undefined }, {
      id: 1, ok: false, code: 'launch_failed', error: '“Notes” is damaged and can’t be opened.', timing: undefined,
    });
    assert.deepEqual(opened(journal), [OPENED]);
  });
  await launchOn({ launch: { never: true } }, {}, ({ reply, journal }) => {
    assert.equal(reply.code, 'timeout');
    assert.equal(reply.error, '앱 열기의 응답을 기다리는 중이다 — app.inspect로 실행 상태를 확인해라');
    // The process started all the same.
    assert.ok(journal.some((e) => e.launched && e.launched.bundleId === 'com.example.notes'));
  });
});

test('launch gives the front to the application the user switched to, and not at all once the user acted', async () => {
  const comesForward = { activates: [0.3] };
  const cases = [
    // The user switches to Other: the front goes back there.
    { timeline: [{ at: 0.1, activate: 300 }], activations: [{ activate: 300 }], restored: true, mark: 'launch.focus_restored' },
    // A button held, a click since the last look at the owner, Command or Control held: hands off.
    { timeline: [{ at: 0.1, click: { at: [1500, 900], only: 'down' } }], activations: [], restored: false, mark: 'launch.user_down' },
    // A click counts when it comes after the last look at the owner: here in the very pass in
    // which Notes comes forward.
    { timeline: [{ at: 0.3, click: { at: [1500, 900] } }], activations: [], restored: false, mark: 'launch.user_click' },
    { timeline: [{ at: 0.1, key: { code: 55, only: 'down' } }], activations: [], restored: false, mark: 'launch.user_shortcut' },
    { timeline: [{ at: 0.1, key: { code: 59, only: 'down' } }], activations: [], restored: false, mark: 'launch.user_shortcut' },
    // Option and Shift are no shortcut.
    { timeline: [{ at: 0.1, key: { code: 58, only: 'down' } }], activations: [{ activate: 100 }], restored: true, mark: 'launch.focus_restored' },
    // A click before the user switched counts from the switch on.
    { timeline: [{ at: 0.05, click: { at: [1500, 900] } }, { at: 0.1, activate: 300 }], activations: [{ activate: 300 }], restored: true, mark: 'launch.focus_restored' },
    // Nobody sees a locked screen.
    { timeline: [{ at: 0.1, session: 'lock' }], activations: [], restored: false, mark: null },
    // The owner quit before Notes came forward: there is nobody to give the front back to.
    { timeline: [{ at: 0.1, quit: 100 }], activations: [], restored: false, mark: null },
  ];
  for (const c of cases) {
    await launchOn({ launch: comesForward, timeline: c.timeline }, {}, ({ reply, journal, stages }) => {
      const name = JSON.stringify(c.timeline);
      assert.equal(reply.result.focusRestored, c.restored, name);
      assert.deepEqual(byProgram(journal).filter((e) => e.activate), c.activations, name);
      for (const m of ['launch.user_down', 'launch.user_click', 'launch.user_shortcut', 'launch.focus_restored', 'launch.restore_denied']) {
        assert.equal(stages.includes(m), m === c.mark, `${name} ${m}`);
      }
    });
  }
});

test('focusRestored tells the outcome of the last give-back, also when an earlier one worked', async () => {
  // Back to Finder at 0.3; the user switches to Other, which refuses activation; Notes comes
  // forward again at 0.9 and stays, or the user leaves it for Finder at 1.2 without any give-back.
  const cases = [
    { timeline: [], last: 'launch.ended_front' },
    { timeline: [{ at: 1.2, activate: 100 }], last: 'launch.ended_background' },
  ];
  for (const c of cases) {
    const timeline = [{ at: 0.6, activate: 300 }, ...c.timeline];
    await launchOn(
      { launch: { activates: [0.3, 0.9] }, timeline, other: { refusesActivation: true } },
      {},
      ({ reply, journal, stages }) => {
        const name = JSON.stringify(timeline);
        assert.equal(reply.result.focusRestored, false, name);
        assert.deepEqual(byProgram(journal).filter((e) => e.activate), [{ activate: 100 }], name);
        assert.deepEqual(stages.slice(0, 3), ['launch.owner_known', 'launch.focus_restored', 'launch.restore_denied'], name);
        assert.equal(stages.at(-1), c.last, name);
      },
    );
  }
});

test('a give-back counts when the owner is in front at the next look, and not when the target ends in front', async () => {
  const writable = { element: { settable: ['AXFrontmost'] } };
  const cases = [
    // The write brings Finder back; no activation.
    {
      finder: writable,
      stages: ['launch.owner_known', 'launch.focus_restored', 'launch.ended_background'],
      activations: [],
      restored: true,
    },
    // Finder takes the write and stays behind: a failed give-back, then the activation brings it.
    {
      finder: { ...writable, forward: 'activate' },
      stages: ['launch.owner_known', 'launch.restore_denied', 'launch.focus_restored', 'launch.ended_background'],
      activations: [{ activate: 100 }],
      restored: true,
    },
    // Finder takes the write and the activation and comes to nothing: each is tried once.
    {
      finder: { ...writable, forward: 'declines' },
      stages: ['launch.owner_known', 'launch.restore_denied', 'launch.restore_denied', 'launch.ended_front'],
      activations: [{ activate: 100, declined: true }],
      restored: false,
    },
    // Back to Finder at 0.3; Notes comes forward again at 0.9 while Command is held and stays.
    {
      finder: writable,
      launch: { activates: [0.3, 0.9] },
      timeline: [{ at: 0.6, key: { code: 55, only: 'down' } }],
      stages: ['launch.owner_known', 'launch.focus_restored', 'launch.user_shortcut', 'launch.ended_front'],
      activations: [],
      restored: false,
    },
  ];
  for (const c of cases) {
    const scene = { finder: c.finder, launch: c.launch ?? { activates: [0.3] }, timeline: c.timeline ?? [] };
    await launchOn(scene, {}, async ({ reply, journal, stages, host }) => {
      const name = JSON.stringify(scene);
      assert.equal(reply.result.focusRestored, c.restored, name);
      assert.deepEqual(stages, c.stages, name);
      assert.deepEqual(byProgram(journal).filter((e) => e.activate), c.activations, name);
      // One write, and the op watched one second past the completion at 0.5 s.
      assert.equal((await host.command({ query: 'calls', kind: 'set', name: 'AXFrontmost' })).calls, 1, name);
      assert.equal(reply.result.timing.totalMs, 1500, name);
    });
  }
});
