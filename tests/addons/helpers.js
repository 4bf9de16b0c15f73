'use strict';
// Paths of the built add-ons and the test driver come from the environment that ctest sets.
const fs = require('node:fs');

function builtFile(variable) {
  const value = process.env[variable];
  if (!value) throw new Error(`${variable} is not set; run these suites through ctest`);
  // The driver finds an add-on by the very path it was loaded from.
  return fs.realpathSync(value);
}

const paths = {
  keys: builtFile('TAVRIN_KEYS_ADDON'),
  gesture: builtFile('TAVRIN_GESTURE_ADDON'),
  driver: builtFile('TAVRIN_ADDON_DRIVER'),
};

const driver = require(paths.driver);

// The delivered module as the host loads it, and the controls of its stand-ins.
function loadKeys() {
  const keys = require(paths.keys);
  const control = driver.keys(paths.keys);
  // The stand-ins keep no log of calls and prompts until asked to.
  control.record(true);
  return { keys, control };
}

function loadGesture() {
  const gesture = require(paths.gesture);
  return { gesture, control: driver.gesture(paths.gesture) };
}

// Lets Node run what the add-ons queued for the JavaScript thread before this point. Two check
// phases apart there is always one whole poll phase, where queued native calls are delivered,
// whichever phase the caller is in now.
const turn = () => new Promise((resolve) => setImmediate(() => setImmediate(resolve)));

module.exports = { paths, driver, loadKeys, loadGesture, turn };
