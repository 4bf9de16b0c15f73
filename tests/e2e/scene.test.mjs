// What a scene fixes about the running program itself: under the virtual clock its process id, so
// that a run's bytes are the same on every machine; under the real clock the real one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run, start, linesOf } from './host.mjs';

test('the ready line carries the scene\'s process id under the virtual clock, the real one under the real clock', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-scene-'));
  try {
    const path = join(dir, 'pids.json');
    writeFileSync(path, JSON.stringify({ version: 1, selfPid: 4242, parentPid: 77 }));
    const fixed = await run({ env: { TAVRIN_SCENE: path } });
    assert.equal(fixed.code, 0);
    assert.deepEqual(linesOf(fixed.stdout), ['{"pid":4242,"ready":true,"screen":true,"trusted":true,"version":1}']);

    const real = start({ env: { TAVRIN_SCENE: path, TAVRIN_CLOCK: 'real' } });
    assert.equal(JSON.parse(await real.next()).pid, real.child.pid);
    assert.equal((await real.finish()).code, 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
