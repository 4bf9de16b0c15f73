// The unit tests are compiled in batches of source files; this check holds the test binary to its
// sources, so that a file left out of every batch, or a test that a batch hides, shows here
// instead of passing unseen. Usage: node unit-list.mjs <unit_tests binary> <folder of its sources>
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const [binary, folder] = process.argv.slice(2);

const plain = new Set(); // Suite.Name of TEST and TEST_F
const parameterised = new Set(); // Suite.Name of TEST_P, listed once per value
for (const file of readdirSync(folder).filter((f) => f.endsWith('.cpp'))) {
  const text = readFileSync(join(folder, file), 'utf8');
  for (const m of text.matchAll(/^\s*(TEST|TEST_F|TEST_P)\(\s*(\w+)\s*,\s*(\w+)\s*\)/gm)) {
    const name = `${m[2]}.${m[3]}`;
    const into = m[1] === 'TEST_P' ? parameterised : plain;
    if (into.has(name)) throw new Error(`${name} is defined twice`);
    into.add(name);
  }
}

// --gtest_list_tests prints "Suite." and under it "  Name", each maybe followed by "  # ...".
const listedPlain = new Set();
const listedParameterised = new Set();
let suite = null;
for (const line of execFileSync(binary, ['--gtest_list_tests'], { encoding: 'utf8' }).split('\n')) {
  const entry = line.replace(/\s+#.*$/, '');
  if (/^\S+\.$/.test(entry)) {
    suite = entry.slice(0, -1);
  } else if (/^ {2}\S/.test(entry) && suite) {
    const name = entry.trim();
    // An instantiated suite is "Prefix/Suite" and a parameterised test "Name/value".
    if (suite.includes('/') && name.includes('/')) {
      listedParameterised.add(`${suite.split('/').pop()}.${name.split('/')[0]}`);
    } else {
      listedPlain.add(`${suite}.${name}`);
    }
  }
}

const missing = [...plain].filter((n) => !listedPlain.has(n));
const unknown = [...listedPlain].filter((n) => !plain.has(n));
const missingParameterised = [...parameterised].filter((n) => !listedParameterised.has(n));
for (const n of missing) console.error(`in the sources, not in the binary: ${n}`);
for (const n of unknown) console.error(`in the binary, not in the sources: ${n}`);
for (const n of missingParameterised) console.error(`parameterised, never instantiated: ${n}`);
if (plain.size === 0 || missing.length || unknown.length || missingParameterised.length) process.exit(1);
console.log(`${plain.size} tests and ${parameterised.size} parameterised tests, as in the sources`);
