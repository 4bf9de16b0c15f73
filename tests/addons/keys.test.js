'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { paths, loadKeys } = require('./helpers.js');

const { keys, control } = loadKeys();

const APP_ID = 'ABCDE12345.tavrin.host';
const GROUP = 'ABCDE12345.tavrin.shared';
const OTHER_GROUP = 'ABCDE12345.tavrin.other';
const SERVICE = 'tavrin.saved-passwords';
const ACCOUNT = 'lock';
const REASON = '저장된 암호를 열려면 확인이 필요합니다';
const LABEL = 'Tavrin saved passwords lock';

const ALLOW = 0;
const CANCEL = -128;
const FAIL = -25293;

function grant() {
  control.setEntitlement('com.apple.application-identifier', APP_ID);
  control.setEntitlement('keychain-access-groups', [GROUP, OTHER_GROUP]);
}

function keychainError(status, text, code) {
  return (error) => {
    assert.ok(error instanceof Error);
    assert.equal(error.message, `${text} (OSStatus ${status})`);
    assert.equal(error.code, code);
    assert.equal(error.status, status);
    return true;
  };
}

function thrown(fn) {
  try {
    fn();
  } catch (error) {
    return error;
  }
  assert.fail('expected a throw');
}

async function readAllowed(service = SERVICE, account = ACCOUNT, group = GROUP) {
  control.scriptPresence(ALLOW);
  return keys.read(service, account, group, REASON);
}

// Lets Node turn until the stand-in agent has shown `line`.
async function promptShown(line) {
  while (!control.prompts().includes(line)) await new Promise(setImmediate);
}

test.beforeEach(() => control.reset());

// ---- entitlements ------------------------------------------------------------------------------

test('appIdentifier and accessGroups report the host entitlements', async (t) => {
  const cases = [
    { name: 'none configured', set: {}, appIdentifier: null, accessGroups: [] },
    {
      name: 'string identifier, groups with non-string members skipped in order',
      set: { 'com.apple.application-identifier': APP_ID, 'keychain-access-groups': [GROUP, 7, null, OTHER_GROUP, {}] },
      appIdentifier: APP_ID,
      accessGroups: [GROUP, OTHER_GROUP],
    },
    {
      name: 'values of other types',
      set: { 'com.apple.application-identifier': 12, 'keychain-access-groups': GROUP },
      appIdentifier: null,
      accessGroups: [],
    },
    {
      name: 'identifier as an array is not a string',
      set: { 'com.apple.application-identifier': [APP_ID] },
      appIdentifier: null,
      accessGroups: [],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      control.reset();
      for (const [name, value] of Object.entries(c.set)) control.setEntitlement(name, value);
      assert.equal(keys.appIdentifier(), c.appIdentifier);
      assert.deepEqual(keys.accessGroups(), c.accessGroups);
      assert.ok(Array.isArray(keys.accessGroups()));
    });
  }
});

// ---- argument faults ---------------------------------------------------------------------------

test('argument faults throw a TypeError before the keychain or the user is asked', async (t) => {
  const few = '인자가 모자란다';
  const target = '서비스 · 계정 · 그룹은 글이어야 한다';
  const readText = '서비스 · 계정 · 그룹 · 까닭은 글이어야 한다';
  const reason = '까닭은 글이어야 한다';
  const cases = [
    ['create', [], few],
    ['create', [SERVICE, ACCOUNT], few],
    ['create', [1], few],
    ['exists', [SERVICE], few],
    ['remove', [], few],
    ['read', [SERVICE, ACCOUNT, GROUP], few],
    ['ownerAuth', [], few],
    ['create', [1, ACCOUNT, GROUP], target],
    ['create', [SERVICE, null, GROUP], target],
    ['create', [SERVICE, ACCOUNT, undefined], target],
    ['exists', [SERVICE, ACCOUNT, 0], target],
    ['remove', [{}, ACCOUNT, GROUP], target],
    ['read', [SERVICE, ACCOUNT, GROUP, 5], readText],
    ['read', [Buffer.from(SERVICE), ACCOUNT, GROUP, REASON], readText],
    ['read', [SERVICE, ACCOUNT, null, REASON], readText],
    ['ownerAuth', [42], reason],
    ['ownerAuth', [undefined], reason],
  ];
  for (const [method, args, message] of cases) {
    await t.test(`${method}(${args.map((a) => typeof a).join(', ')})`, () => {
      control.reset();
      grant();
      control.scriptPresence(ALLOW);
      control.scriptOwner(1);
      const error = thrown(() => keys[method](...args));
      assert.equal(error.constructor, TypeError);
      assert.equal(error.message, message);
      assert.equal(Object.hasOwn(error, 'code'), false);
      assert.equal(Object.hasOwn(error, 'status'), false);
      assert.deepEqual(control.calls(), []);
      assert.deepEqual(control.prompts(), []);
    });
  }
});

// ---- create --------------------------------------------------------------------------------------

test('create stores a fresh 32-byte key behind user presence and hands the host a copy', async () => {
  grant();
  const key = keys.create(SERVICE, ACCOUNT, GROUP);
  assert.ok(Buffer.isBuffer(key));
  assert.equal(key.length, 32);
  assert.deepEqual(control.items(), [
    [SERVICE, ACCOUNT, GROUP, LABEL, 'whenUnlockedThisDeviceOnly,userPresence'].join('\t'),
  ]);
  assert.deepEqual(await readAllowed(), key);
  // The host owns its copy: changing it leaves the stored key alone.
  const copy = Buffer.from(key);
  key.fill(0);
  assert.deepEqual(await readAllowed(), copy);
});

test('create twice leaves one item holding the second key', async () => {
  grant();
  const first = keys.create(SERVICE, ACCOUNT, GROUP);
  const second = keys.create(SERVICE, ACCOUNT, GROUP);
  assert.notDeepEqual(first, second);
  assert.equal(control.items().length, 1);
  assert.deepEqual(await readAllowed(), second);
});

test('items differ by service, account and group', async () => {
  grant();
  const a = keys.create(SERVICE, ACCOUNT, GROUP);
  const b = keys.create(SERVICE, ACCOUNT, OTHER_GROUP);
  const c = keys.create(SERVICE, 'other-account', GROUP);
  assert.equal(control.items().length, 3);
  assert.deepEqual(await readAllowed(SERVICE, ACCOUNT, GROUP), a);
  assert.deepEqual(await readAllowed(SERVICE, ACCOUNT, OTHER_GROUP), b);
  assert.deepEqual(await readAllowed(SERVICE, 'other-account', GROUP), c);
  // A NUL is part of the name, not its end: an item of its own, and the first keeps its key.
  const d = keys.create(`${SERVICE}\u0000x`, ACCOUNT, GROUP);
  assert.notDeepEqual(d, a);
  assert.deepEqual(await readAllowed(`${SERVICE}\u0000x`, ACCOUNT, GROUP), d);
  assert.deepEqual(await readAllowed(SERVICE, ACCOUNT, GROUP), a);
  assert.equal(keys.exists(`${SERVICE}\u0000`, ACCOUNT, GROUP), false);
});

test('a failed create throws its keychain error and keeps the key that was there', async (t) => {
  const cases = [
    {
      name: 'access control cannot be made',
      arrange: () => control.failNext('accessControl', -4),
      error: [-50, '사람 확인 조건을 못 만들었다', 'failed'],
    },
    {
      name: 'no random bytes',
      arrange: () => control.failRandom(true),
      error: [-2070, '열쇠를 못 만들었다', 'failed'],
    },
    {
      name: 'adding the new item fails',
      arrange: () => control.failNext('replace', -61),
      error: [-61, '키체인에 열쇠를 못 넣었다', 'failed'],
    },
    {
      name: 'the device is locked',
      arrange: () => control.lock(true),
      after: () => control.lock(false),
      error: [-25308, '키체인에 열쇠를 못 넣었다', 'locked'],
    },
    {
      name: 'the group is not entitled',
      group: 'ABCDE12345.not.mine',
      arrange: () => {},
      error: [-34018, '키체인에 열쇠를 못 넣었다', 'unsupported'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      control.reset();
      grant();
      const old = keys.create(SERVICE, ACCOUNT, GROUP);
      c.arrange();
      const [status, text, code] = c.error;
      assert.throws(() => keys.create(SERVICE, ACCOUNT, c.group ?? GROUP), keychainError(status, text, code));
      c.after?.();
      assert.equal(keys.exists(SERVICE, ACCOUNT, GROUP), true);
      assert.deepEqual(await readAllowed(), old);
    });
  }
});

test('create without keychain entitlements is unsupported', () => {
  assert.throws(
    () => keys.create(SERVICE, ACCOUNT, ''),
    keychainError(-34018, '키체인에 열쇠를 못 넣었다', 'unsupported'),
  );
  assert.deepEqual(control.items(), []);
});

// ---- read ----------------------------------------------------------------------------------------

test('read asks for presence with the reason and resolves with the key', async () => {
  grant();
  const key = keys.create(SERVICE, ACCOUNT, GROUP);
  control.scriptPresence(ALLOW);
  const pending = keys.read(SERVICE, ACCOUNT, GROUP, REASON);
  assert.ok(pending instanceof Promise);
  const got = await pending;
  assert.ok(Buffer.isBuffer(got));
  assert.deepEqual(got, key);
  assert.deepEqual(control.prompts(), [`presence: ${REASON}`]);
});

test('read rejects with the keychain error of what went wrong', async (t) => {
  const cases = [
    { name: 'the user cancels', arrange: () => control.scriptPresence(CANCEL), status: -128, code: 'canceled' },
    { name: 'the check fails', arrange: () => control.scriptPresence(FAIL), status: -25293, code: 'denied' },
    { name: 'nobody answers the prompt', arrange: () => {}, status: -128, code: 'canceled' },
    {
      name: 'the item is missing',
      arrange: () => keys.remove(SERVICE, ACCOUNT, GROUP),
      status: -25300,
      code: 'gone',
      prompted: false,
    },
    { name: 'the device is locked', arrange: () => control.lock(true), status: -25308, code: 'locked', prompted: false },
    {
      name: 'the keychain answers without data',
      arrange: () => control.failNext('copy', 0),
      status: -26275,
      code: 'failed',
      prompted: false,
    },
    {
      name: 'the keychain is not available',
      arrange: () => control.failNext('copy', -25291),
      status: -25291,
      code: 'unsupported',
      prompted: false,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      control.reset();
      grant();
      keys.create(SERVICE, ACCOUNT, GROUP);
      c.arrange();
      await assert.rejects(keys.read(SERVICE, ACCOUNT, GROUP, REASON), keychainError(c.status, '열쇠를 못 꺼냈다', c.code));
      assert.deepEqual(control.prompts(), c.prompted === false ? [] : [`presence: ${REASON}`]);
    });
  }
});

test('read answers from the keychain as it is once the user has answered', { timeout: 30_000 }, async (t) => {
  const cases = [
    {
      name: 'the item is removed while the prompt is up',
      meanwhile: () => assert.equal(keys.remove(SERVICE, ACCOUNT, GROUP), true),
      check: (pending) => assert.rejects(pending, keychainError(-25300, '열쇠를 못 꺼냈다', 'gone')),
    },
    {
      name: 'the item is replaced while the prompt is up',
      meanwhile: () => keys.create(SERVICE, ACCOUNT, GROUP),
      check: async (pending, fresh, old) => {
        const got = await pending;
        assert.deepEqual(got, fresh);
        assert.notDeepEqual(got, old);
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      control.reset();
      grant();
      const old = keys.create(SERVICE, ACCOUNT, GROUP);
      control.scriptPresence(ALLOW);
      control.holdAnswers(true);
      let pending;
      let fresh;
      try {
        pending = keys.read(SERVICE, ACCOUNT, GROUP, REASON);
        await promptShown(`presence: ${REASON}`);
        fresh = c.meanwhile();
      } finally {
        control.holdAnswers(false);
      }
      await c.check(pending, fresh, old);
    });
  }
});

test('read rejects with a plain error when its job cannot be queued, and only that read', async () => {
  grant();
  const key = keys.create(SERVICE, ACCOUNT, GROUP);
  control.scriptPresence(ALLOW);
  control.refuseNextJob();
  await assert.rejects(keys.read(SERVICE, ACCOUNT, GROUP, REASON), (error) => {
    assert.equal(error.constructor, Error);
    assert.equal(error.message, '메모리가 모자란다');
    assert.equal(Object.hasOwn(error, 'code'), false);
    return true;
  });
  assert.deepEqual(control.prompts(), []);
  assert.deepEqual(await keys.read(SERVICE, ACCOUNT, GROUP, REASON), key);
});

test('read without keychain entitlements rejects as unsupported', async () => {
  await assert.rejects(
    keys.read(SERVICE, ACCOUNT, '', REASON),
    keychainError(-34018, '열쇠를 못 꺼냈다', 'unsupported'),
  );
});

test('reads in flight at the same time each get their own answer', async () => {
  grant();
  const key = keys.create(SERVICE, ACCOUNT, GROUP);
  control.scriptPresence(ALLOW);
  control.scriptPresence(CANCEL);
  control.scriptPresence(ALLOW);
  const results = await Promise.allSettled([1, 2, 3].map((n) => keys.read(SERVICE, ACCOUNT, GROUP, `reason ${n}`)));
  const fulfilled = results.filter((r) => r.status === 'fulfilled');
  const rejected = results.filter((r) => r.status === 'rejected');
  assert.equal(fulfilled.length, 2);
  assert.equal(rejected.length, 1);
  for (const r of fulfilled) assert.deepEqual(r.value, key);
  assert.equal(rejected[0].reason.code, 'canceled');
  assert.deepEqual(control.prompts().sort(), ['presence: reason 1', 'presence: reason 2', 'presence: reason 3']);
});

// ---- exists ----------------------------------------------------------------------------------------

test('exists tells whether the item is there without ever prompting', async (t) => {
  const cases = [
    { name: 'present', create: true, locked: false, expected: true },
    { name: 'present on a locked device', create: true, locked: true, expected: true },
    { name: 'missing', create: false, locked: false, expected: false },
    { name: 'missing on a locked device', create: false, locked: true, expected: false },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      control.reset();
      grant();
      if (c.create) keys.create(SERVICE, ACCOUNT, GROUP);
      control.lock(c.locked);
      assert.equal(keys.exists(SERVICE, ACCOUNT, GROUP), c.expected);
      assert.deepEqual(control.prompts(), []);
      const asked = control.calls().filter((line) => line.startsWith('findAttributes '));
      assert.deepEqual(asked, [`findAttributes service=${SERVICE} account=${ACCOUNT} group=${GROUP} interaction=no`]);
    });
  }
});

test('exists answers false for other keychain failures', () => {
  grant();
  keys.create(SERVICE, ACCOUNT, GROUP);
  control.failNext('attributes', -25291);
  assert.equal(keys.exists(SERVICE, ACCOUNT, GROUP), false);
});

test('exists without the keychain entitlement throws unsupported', () => {
  assert.throws(() => keys.exists(SERVICE, ACCOUNT, ''), keychainError(-34018, '키체인 권한이 없다', 'unsupported'));
});

// ---- remove ----------------------------------------------------------------------------------------

test('remove answers true once, then false', () => {
  grant();
  keys.create(SERVICE, ACCOUNT, GROUP);
  assert.equal(keys.remove(SERVICE, ACCOUNT, GROUP), true);
  assert.equal(keys.remove(SERVICE, ACCOUNT, GROUP), false);
  assert.equal(keys.remove(SERVICE, ACCOUNT, GROUP), false);
  assert.equal(keys.exists(SERVICE, ACCOUNT, GROUP), false);
  assert.equal(keys.remove('never.made', ACCOUNT, GROUP), false);
});

test('remove throws the keychain error of any other failure', async (t) => {
  const cases = [
    { name: 'no entitlement', entitled: false, status: -34018, code: 'unsupported' },
    { name: 'interaction not allowed', entitled: true, fail: -25308, status: -25308, code: 'locked' },
    { name: 'other failure', entitled: true, fail: -61, status: -61, code: 'failed' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      control.reset();
      if (c.entitled) grant();
      if (c.fail !== undefined) control.failNext('remove', c.fail);
      assert.throws(() => keys.remove(SERVICE, ACCOUNT, GROUP), keychainError(c.status, '열쇠를 못 지웠다', c.code));
    });
  }
});

// ---- groups ----------------------------------------------------------------------------------------

test('an empty group leaves the access group out of every query', async () => {
  grant();
  const key = keys.create(SERVICE, ACCOUNT, '');
  assert.deepEqual(await readAllowed(SERVICE, ACCOUNT, ''), key);
  assert.equal(keys.exists(SERVICE, ACCOUNT, ''), true);
  assert.equal(keys.remove(SERVICE, ACCOUNT, ''), true);
  const calls = control.calls().filter((line) => line !== 'accessControl');
  assert.equal(calls.length, 4);
  for (const line of calls) assert.match(line, / group=\(any\)( |$)/);
});

test('an item made without a group lands in the default group and any-group queries find it', async () => {
  grant();
  const key = keys.create(SERVICE, ACCOUNT, '');
  assert.deepEqual(control.items().map((line) => line.split('\t')[2]), [GROUP]);
  assert.equal(keys.exists(SERVICE, ACCOUNT, GROUP), true);
  assert.equal(keys.exists(SERVICE, ACCOUNT, OTHER_GROUP), false);
  // A later create without a group replaces items of every group.
  keys.create(SERVICE, ACCOUNT, OTHER_GROUP);
  const last = keys.create(SERVICE, ACCOUNT, '');
  assert.notDeepEqual(last, key);
  assert.equal(control.items().length, 1);
});

// ---- ownerAuth -------------------------------------------------------------------------------------

test('ownerAuth resolves with null, true or false and never rejects', async (t) => {
  const cases = [
    { name: 'no owner check on the device', script: [-1], expected: null, prompted: false },
    { name: 'nothing scripted', script: [], expected: null, prompted: false },
    { name: 'the owner passes', script: [1], expected: true, prompted: true },
    { name: 'the owner fails or cancels', script: [0], expected: false, prompted: true },
    { name: 'its job cannot be queued', script: [1], refuse: true, expected: null, prompted: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      control.reset();
      for (const answer of c.script) control.scriptOwner(answer);
      if (c.refuse) control.refuseNextJob();
      const pending = keys.ownerAuth(REASON);
      assert.ok(pending instanceof Promise);
      assert.equal(await pending, c.expected);
      assert.deepEqual(control.prompts(), c.prompted ? [`owner: ${REASON}`] : []);
      assert.deepEqual(control.calls(), []);
    });
  }
});

// ---- the error shape -------------------------------------------------------------------------------

test('keychain errors carry the code of their status', () => {
  const table = [
    [-34018, 'unsupported'],
    [-25291, 'unsupported'],
    [-25308, 'locked'],
    [-25300, 'gone'],
    [-25293, 'denied'],
    [-128, 'canceled'],
    [-25299, 'failed'],
    [-50, 'failed'],
    [0, 'failed'],
    [2147483647, 'failed'],
    [-2147483648, 'failed'],
  ];
  for (const [status, code] of table) {
    const error = control.makeError(status, '열쇠를 못 꺼냈다');
    assert.equal(error.constructor, Error);
    assert.equal(error.code, code, `status ${status}`);
    assert.equal(error.status, status);
    assert.equal(error.message, `열쇠를 못 꺼냈다 (OSStatus ${status})`);
  }
});

test('a message longer than 199 bytes is cut on a character boundary', async (t) => {
  const full = (text, status) => `${text} (OSStatus ${status})`;
  const cases = [
    { name: 'ascii', text: 'a'.repeat(300), bytes: 199 },
    { name: 'three-byte characters ending on the limit', text: 'x' + '가'.repeat(100), bytes: 199 },
    { name: 'three-byte character across the limit by one', text: 'xx' + '가'.repeat(100), bytes: 197 },
    { name: 'three-byte character across the limit by two', text: '가'.repeat(100), bytes: 198 },
    { name: 'four-byte characters', text: 'x' + '🔑'.repeat(60), bytes: 197 },
    { name: 'suffix cut inside', text: 'b'.repeat(190), bytes: 199 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const message = control.makeError(-25300, c.text).message;
      assert.equal(Buffer.byteLength(message), c.bytes);
      assert.ok(!message.includes('\uFFFD'));
      assert.ok(full(c.text, -25300).startsWith(message));
    });
  }
  await t.test('short messages are whole', () => {
    assert.equal(control.makeError(-25300, '가나다').message, '가나다 (OSStatus -25300)');
  });
});

// ---- key hygiene -------------------------------------------------------------------------------------

test('every native copy of a key is wiped before it is freed', async () => {
  grant();
  const before = control.secretCounters();
  keys.create(SERVICE, ACCOUNT, GROUP);
  keys.create(SERVICE, ACCOUNT, GROUP);
  await readAllowed();
  control.scriptPresence(CANCEL);
  await assert.rejects(keys.read(SERVICE, ACCOUNT, GROUP, REASON));
  control.failNext('replace', -61);
  assert.throws(() => keys.create(SERVICE, ACCOUNT, GROUP));
  keys.remove(SERVICE, ACCOUNT, GROUP);
  const after = control.secretCounters();
  // Each create frees its own buffer (and, on success, the item it replaced); a read frees the
  // copy it handed over; remove frees the stored item.
  assert.ok(after.freed - before.freed >= 7, `freed ${after.freed - before.freed}`);
  assert.equal(after.made - before.made, after.freed - before.freed);
  // Counts every buffer freed so far in this process with a byte left in it: a clear() that
  // frees without wiping fails here.
  assert.equal(after.unwiped, 0);
});

test('the stand-ins log calls and prompts only while recording is on', async () => {
  grant();
  control.record(false);
  try {
    const key = keys.create(SERVICE, ACCOUNT, GROUP);
    assert.deepEqual(await readAllowed(), key);
    assert.equal(keys.exists(SERVICE, ACCOUNT, GROUP), true);
    control.scriptOwner(1);
    assert.equal(await keys.ownerAuth(REASON), true);
    assert.equal(keys.remove(SERVICE, ACCOUNT, GROUP), true);
    assert.deepEqual(control.calls(), []);
    assert.deepEqual(control.prompts(), []);
  } finally {
    control.record(true);
  }
  assert.equal(keys.exists(SERVICE, ACCOUNT, GROUP), false);
  control.scriptOwner(0);
  assert.equal(await keys.ownerAuth(REASON), false);
  assert.deepEqual(control.calls(), [`findAttributes service=${SERVICE} account=${ACCOUNT} group=${GROUP} interaction=no`]);
  assert.deepEqual(control.prompts(), [`owner: ${REASON}`]);
});

test('no key byte reaches standard output or standard error', async () => {
  const script = `
    const fs = require('node:fs');
    const keys = require(process.env.TAVRIN_KEYS_ADDON);
    const control = require(process.env.TAVRIN_ADDON_DRIVER).keys(process.env.TAVRIN_KEYS_ADDON);
    control.setEntitlement('keychain-access-groups', ['G']);
    (async () => {
      const made = keys.create('s', 'a', 'G');
      control.scriptPresence(0);
      const read = await keys.read('s', 'a', 'G', 'r');
      control.scriptPresence(-128);
      await keys.read('s', 'a', 'G', 'r').catch(() => {});
      control.failNext('replace', -61);
      try { keys.create('s', 'a', 'G'); } catch {}
      keys.remove('s', 'a', 'G');
      fs.writeSync(3, made.toString('hex') + ' ' + read.toString('hex'));
    })();
  `;
  const env = { ...process.env, TAVRIN_KEYS_ADDON: paths.keys, TAVRIN_ADDON_DRIVER: paths.driver };
  const child = spawn(process.execPath, ['-e', script], {
    env,
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    timeout: 30_000, // only a guard against a hang
  });
  const collect = (stream) => {
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    return new Promise((resolve) => stream.on('end', () => resolve(Buffer.concat(chunks))));
  };
  const [stdout, stderr, side] = await Promise.all([collect(child.stdout), collect(child.stderr), collect(child.stdio[3])]);
  const code = await new Promise((resolve) => (child.exitCode !== null ? resolve(child.exitCode) : child.on('exit', resolve)));
  assert.equal(code, 0);
  const [made, read] = side.toString().split(' ');
  assert.match(made, /^[0-9a-f]{64}$/);
  assert.equal(read, made);
  assert.equal(stdout.length, 0);
  assert.equal(stderr.length, 0);
});
