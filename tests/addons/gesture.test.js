'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const { Worker } = require('node:worker_threads');
const { paths, loadGesture, turn } = require('./helpers.js');

const { gesture, control } = loadGesture();

// Phases as the platform reports them.
const NONE = 0;
const BEGAN = 1;
const CHANGED = 2;
const ENDED = 4;
const MAY_BEGIN = 32;
const MOMENTUM_ENDED = 8;

const WINDOW = { number: 7, x: 0, y: 0, height: 600, flipped: false };

function scroll(phase, momentum, extra = {}) {
  return control.scroll({
    phase,
    momentum,
    dx: 0,
    dy: -4,
    precise: true,
    timestamp: 50,
    x: 10,
    y: 10,
    window: WINDOW,
    ...extra,
  });
}

function started() {
  const seen = [];
  gesture.start((event) => seen.push(event));
  return seen;
}

test.afterEach(() => gesture.stop());

// ---- the object handed to the callback ------------------------------------------------------------

test('each event reaches the callback as a plain object with its fields in order', async () => {
  const calls = [];
  gesture.start(function (...args) {
    calls.push({ self: this, args });
  });
  const consumed = control.scroll({
    phase: BEGAN,
    momentum: NONE,
    dx: 1.5,
    dy: -2.25,
    precise: true,
    timestamp: 12.3456,
    x: 30,
    y: 100,
    window: { ...WINDOW, number: 42 },
  });
  assert.equal(consumed, false);
  await turn();
  assert.equal(calls.length, 1);
  const [{ self, args }] = calls;
  assert.equal(self, undefined);
  assert.equal(args.length, 1);
  const event = args[0];
  assert.equal(Object.getPrototypeOf(event), Object.prototype);
  assert.deepEqual(Object.keys(event), ['phase', 'momentum', 'dx', 'dy', 'x', 'y', 't', 'win', 'precise']);
  assert.deepEqual(event, { phase: 1, momentum: 0, dx: 1.5, dy: -2.25, x: 30, y: 500, t: 12.3456 * 1000, win: 42, precise: true });
});

test('positions are measured in the content view from its top', async (t) => {
  const cases = [
    {
      name: 'view not flipped, 600 high, 100 above its bottom',
      event: { x: 30, y: 100, window: WINDOW },
      expected: { x: 30, y: 500, win: 7 },
    },
    {
      name: 'flipped view, same point',
      event: { x: 30, y: 100, window: { ...WINDOW, flipped: true } },
      expected: { x: 30, y: 500, win: 7 },
    },
    {
      name: 'content view inset in its window',
      event: { x: 50, y: 110, window: { number: 9, x: 20, y: 10, height: 580, flipped: false } },
      expected: { x: 30, y: 480, win: 9 },
    },
    {
      name: 'no window: the location as given and win 0',
      event: { x: 300.5, y: 700.25, window: undefined },
      expected: { x: 300.5, y: 700.25, win: 0 },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      gesture.stop();
      const seen = started();
      const event = { phase: NONE, momentum: NONE, dx: 0, dy: 1, precise: false, timestamp: 1, ...c.event };
      if (c.event.window === undefined) delete event.window;
      control.scroll(event);
      await turn();
      assert.equal(seen.length, 1);
      assert.deepEqual({ x: seen[0].x, y: seen[0].y, win: seen[0].win }, c.expected);
      assert.equal(seen[0].precise, false);
    });
  }
});

// ---- start ----------------------------------------------------------------------------------------

test('start keeps the first callback until stop', async () => {
  const first = [];
  const second = [];
  gesture.start((e) => first.push(e));
  gesture.start((e) => second.push(e));
  assert.equal(control.monitors(), 1);
  scroll(BEGAN, NONE);
  await turn();
  assert.equal(first.length, 1);
  assert.equal(second.length, 0);
});

test('start without a callback does nothing', async (t) => {
  for (const args of [[], [42], [undefined], ['callback']]) {
    await t.test(`start(${args.map((a) => typeof a).join(', ')})`, async () => {
      assert.equal(gesture.start(...args), undefined);
      assert.equal(control.monitors(), 0);
      assert.equal(scroll(BEGAN, NONE), false);
      // A real callback afterwards still takes effect.
      const seen = started();
      scroll(BEGAN, NONE);
      await turn();
      assert.equal(seen.length, 1);
      gesture.stop();
    });
  }
});

// ---- swallowing -----------------------------------------------------------------------------------

// Each step is an event [phase, momentum] with whether it must be consumed, or a call.
const SWALLOW = 'swallow';
const sequences = [
  {
    name: 'swallowing takes the rest of the gesture and its momentum, the momentum end included',
    steps: [
      [MAY_BEGIN, NONE, false],
      [BEGAN, NONE, false],
      [CHANGED, NONE, false],
      SWALLOW,
      [CHANGED, NONE, true],
      [CHANGED, NONE, true],
      [ENDED, NONE, true],
      [NONE, BEGAN, true],
      [NONE, CHANGED, true],
      [NONE, MOMENTUM_ENDED, true],
      [CHANGED, NONE, false],
    ],
  },
  {
    name: 'a may-begin event starts a new gesture that scrolls',
    steps: [SWALLOW, [CHANGED, NONE, true], [MAY_BEGIN, NONE, false], [CHANGED, NONE, false]],
  },
  {
    name: 'a began event starts a new gesture that scrolls',
    steps: [SWALLOW, [CHANGED, NONE, true], [BEGAN, NONE, false], [CHANGED, NONE, false]],
  },
  {
    name: 'a plain wheel event is never consumed and ends the swallowing',
    steps: [SWALLOW, [NONE, NONE, false], [CHANGED, NONE, false], SWALLOW, [NONE, NONE, false], [NONE, NONE, false]],
  },
  {
    name: 'a gesture without momentum stays swallowed until the next one starts',
    steps: [SWALLOW, [ENDED, NONE, true], [NONE, CHANGED, true], [MAY_BEGIN, NONE, false]],
  },
];

for (const { name, steps } of sequences) {
  test(name, async () => {
    const seen = started();
    const sent = [];
    steps.forEach((step, index) => {
      if (step === SWALLOW) {
        gesture.swallow(true);
        return;
      }
      const [phase, momentum, consumed] = step;
      sent.push([phase, momentum]);
      assert.equal(scroll(phase, momentum), consumed, `step ${index}: [${phase}, ${momentum}]`);
    });
    await turn();
    // Consumed or not, every event is reported, in order.
    assert.deepEqual(
      seen.map((e) => [e.phase, e.momentum]),
      sent,
    );
  });
}

test('swallow turns on only for the boolean true', async (t) => {
  const offs = [[], [false], [1], ['true'], [{}], [null], [new Boolean(true)]];
  for (const args of offs) {
    await t.test(`swallow(${args.map((a) => typeof a).join(', ')})`, () => {
      gesture.stop();
      started();
      gesture.swallow(true);
      assert.equal(scroll(CHANGED, NONE), true);
      assert.equal(gesture.swallow(...args), undefined);
      assert.equal(scroll(CHANGED, NONE), false);
    });
  }
});

// ---- stop -----------------------------------------------------------------------------------------

test('stop removes the monitor, stops reports and turns swallowing off', async () => {
  const seen = started();
  gesture.swallow(true);
  assert.equal(scroll(CHANGED, NONE), true);
  await turn();
  assert.equal(gesture.stop(), undefined);
  assert.equal(control.monitors(), 0);
  assert.equal(scroll(CHANGED, NONE), false);
  await turn();
  assert.equal(seen.length, 1);

  // Swallowing stays off when gestures are watched again, and the new callback is the one used.
  const again = started();
  assert.equal(scroll(CHANGED, NONE), false);
  await turn();
  assert.equal(again.length, 1);
  assert.equal(seen.length, 1);
});

// Events dispatched before a stop are already queued for this thread when stop() returns; none of
// them may reach a callback afterwards. Each case tags its events by dy, then one more event is
// dispatched once everything queued has been delivered: only a callback still started gets it.
test('no callback runs for events queued before stop', async (t) => {
  const LATER = 9;
  const cases = [
    {
      name: 'stop',
      run: (log) => {
        gesture.start((e) => log.push(['first', e.dy]));
        scroll(CHANGED, NONE, { dy: 1 });
        scroll(CHANGED, NONE, { dy: 2 });
        gesture.stop();
      },
      expected: [],
    },
    {
      name: 'stop, then start with another callback',
      run: (log) => {
        gesture.start((e) => log.push(['first', e.dy]));
        scroll(CHANGED, NONE, { dy: 1 });
        gesture.stop();
        gesture.start((e) => log.push(['second', e.dy]));
        scroll(CHANGED, NONE, { dy: 2 });
      },
      expected: [['second', 2], ['second', LATER]],
    },
    {
      name: 'stop inside the callback',
      run: (log) => {
        gesture.start((e) => {
          log.push(['first', e.dy]);
          gesture.stop();
        });
        scroll(CHANGED, NONE, { dy: 1 });
        scroll(CHANGED, NONE, { dy: 2 });
        scroll(CHANGED, NONE, { dy: 3 });
      },
      expected: [['first', 1]],
    },
    {
      name: 'stop and start again inside the callback',
      run: (log) => {
        gesture.start((e) => {
          log.push(['first', e.dy]);
          gesture.stop();
          gesture.start((e2) => log.push(['second', e2.dy]));
        });
        scroll(CHANGED, NONE, { dy: 1 });
        scroll(CHANGED, NONE, { dy: 2 });
      },
      expected: [['first', 1], ['second', LATER]],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      gesture.stop();
      await turn();
      const log = [];
      c.run(log);
      await turn();
      scroll(CHANGED, NONE, { dy: LATER });
      await turn();
      assert.deepEqual(log, c.expected);
    });
  }
});

test('stop when not started only turns swallowing off', () => {
  gesture.swallow(true);
  assert.doesNotThrow(() => gesture.stop());
  assert.doesNotThrow(() => gesture.stop());
  started();
  assert.equal(scroll(CHANGED, NONE), false);
});

// ---- process and environment lifetime ----------------------------------------------------------------

function runNode(script) {
  const env = { ...process.env, TAVRIN_GESTURE_ADDON: paths.gesture, TAVRIN_ADDON_DRIVER: paths.driver };
  // The kill is only a guard against a hang; a child that needs it fails the test by its signal.
  const child = spawn(process.execPath, ['-e', script], { env, stdio: ['ignore', 'pipe', 'pipe'], timeout: 30_000 });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => (stdout += chunk));
  child.stderr.on('data', (chunk) => (stderr += chunk));
  return new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal, stdout, stderr })));
}

test('a process that starts gestures and never stops them still exits', async (t) => {
  const scripts = {
    'after reporting an event': `
      const gesture = require(process.env.TAVRIN_GESTURE_ADDON);
      const control = require(process.env.TAVRIN_ADDON_DRIVER).gesture(process.env.TAVRIN_GESTURE_ADDON);
      gesture.start((e) => console.log('phase ' + e.phase));
      control.scroll({ phase: 1, momentum: 0 });
      setImmediate(() => console.log('monitors ' + control.monitors()));
    `,
    'without any event': `
      const gesture = require(process.env.TAVRIN_GESTURE_ADDON);
      gesture.start(() => {});
      console.log('started');
    `,
  };
  const expected = { 'after reporting an event': 'phase 1\nmonitors 1\n', 'without any event': 'started\n' };
  for (const [name, script] of Object.entries(scripts)) {
    await t.test(name, async () => {
      const result = await runNode(script);
      assert.deepEqual(result, { code: 0, signal: null, stdout: expected[name], stderr: '' });
    });
  }
});

test('the monitor goes away with the environment that started it', { timeout: 30_000 }, async () => {
  const worker = new Worker(
    `
      const { parentPort, workerData } = require('node:worker_threads');
      const gesture = require(workerData);
      gesture.start((e) => parentPort.postMessage(e.phase));
      parentPort.postMessage('started');
    `,
    { eval: true, workerData: paths.gesture },
  );
  const messages = [];
  worker.on('message', (m) => messages.push(m));
  const exitCode = await new Promise((resolve) => worker.on('exit', resolve));
  assert.equal(exitCode, 0);
  assert.deepEqual(messages, ['started']);
  assert.equal(control.monitors(), 0);
  assert.equal(scroll(BEGAN, NONE), false);

  // Gestures can be watched here afterwards.
  const seen = started();
  scroll(BEGAN, NONE);
  await turn();
  assert.equal(seen.length, 1);
});

// A cleanup hook left in a worker by its start must not stop a start made later by another thread.
test('a worker that exits leaves a monitor started here after its own in place', { timeout: 30_000 }, async () => {
  const worker = new Worker(
    `
      const { parentPort, workerData } = require('node:worker_threads');
      const gesture = require(workerData);
      gesture.start(() => {});
      parentPort.once('message', () => parentPort.close());
      parentPort.postMessage('started');
    `,
    { eval: true, workerData: paths.gesture },
  );
  assert.deepEqual(await once(worker, 'message'), ['started']);
  assert.equal(control.monitors(), 1);
  gesture.stop();
  const seen = started();
  const exited = once(worker, 'exit');
  worker.postMessage('exit');
  assert.deepEqual(await exited, [0]);
  assert.equal(control.monitors(), 1);
  scroll(BEGAN, NONE);
  await turn();
  assert.equal(seen.length, 1);
});

test('terminating a worker while its events arrive removes its monitor and turns swallowing off', { timeout: 60_000 }, async () => {
  const worker = new Worker(
    `
      const { parentPort, workerData } = require('node:worker_threads');
      const gesture = require(workerData);
      let told = false;
      gesture.start(() => {
        if (!told) parentPort.postMessage('event');
        told = true;
      });
      gesture.swallow(true);
      parentPort.on('message', () => {});  // stays until terminated
      parentPort.postMessage('started');
    `,
    { eval: true, workerData: paths.gesture },
  );
  assert.deepEqual(await once(worker, 'message'), ['started']);
  const reported = once(worker, 'message');
  assert.equal(scroll(CHANGED, NONE), true);
  assert.deepEqual(await reported, ['event']);

  // The worker is torn down on its own thread while this one keeps dispatching events to it.
  let exited = false;
  const exit = once(worker, 'exit').then(([code]) => {
    exited = true;
    return code;
  });
  worker.terminate();
  while (!exited) {
    for (let i = 0; i < 20; i++) scroll(CHANGED, NONE);
    await new Promise(setImmediate);
  }
  assert.equal(await exit, 1);
  assert.equal(control.monitors(), 0);

  const seen = started();
  assert.equal(scroll(CHANGED, NONE), false);
  await turn();
  assert.equal(seen.length, 1);
});
