'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const asyncHooks = require('node:async_hooks');
const { paths, driver } = require('./helpers.js');

test('the driver reaches only a module that require has loaded', () => {
  assert.throws(() => driver.gesture(paths.gesture), /not loaded/);
  require(paths.gesture);
  assert.equal(typeof driver.gesture(paths.gesture).scroll, 'function');
});

const modules = [
  {
    name: 'tavrin-keys',
    path: paths.keys,
    methods: ['appIdentifier', 'accessGroups', 'create', 'read', 'exists', 'remove', 'ownerAuth'],
  },
  { name: 'tavrin-gesture', path: paths.gesture, methods: ['start', 'swallow', 'stop'] },
];

for (const { name, path, methods } of modules) {
  test(`${name} exports exactly its methods, in order, as plain read-only properties`, () => {
    const mod = require(path);
    assert.deepEqual(Object.getOwnPropertyNames(mod), methods);
    assert.deepEqual(Object.getOwnPropertySymbols(mod), []);
    assert.deepEqual(Object.keys(mod), []);
    for (const method of methods) {
      const descriptor = Object.getOwnPropertyDescriptor(mod, method);
      assert.equal(typeof descriptor.value, 'function', method);
      assert.deepEqual(
        { writable: descriptor.writable, enumerable: descriptor.enumerable, configurable: descriptor.configurable },
        { writable: false, enumerable: false, configurable: false },
        method,
      );
    }
  });

  test(`${name} asks Node for API version 8`, () => {
    require(path);
    assert.equal(driver.moduleApiVersion(path), 8);
  });
}

// async_hooks and the tools built on it know the add-ons' work by these names.
test('the add-ons name their asynchronous resources', async (t) => {
  const keys = require(paths.keys);
  const gesture = require(paths.gesture);
  const cases = [
    { type: 'tavrin-keys.read', act: () => keys.read('service', 'account', '', 'reason').catch(() => {}) },
    { type: 'tavrin-keys.ownerAuth', act: () => keys.ownerAuth('reason') },
    {
      type: 'tavrin-gesture',
      act: () => {
        gesture.start(() => {});
        gesture.stop();
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.type, async () => {
      const types = [];
      const hook = asyncHooks.createHook({
        init(asyncId, type) {
          if (type.startsWith('tavrin')) types.push(type);
        },
      });
      hook.enable();
      let settled;
      try {
        settled = c.act();
      } finally {
        hook.disable();
      }
      await settled;
      assert.deepEqual(types, [c.type]);
    });
  }
});
