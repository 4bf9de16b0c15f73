// Window pictures and screen text through the real program, as the host meets them: the JPEG of
// "shot" at the size its rules give, a tree's change in the next picture, the element under a
// point of that picture, and screen-text lines with refs that hold from read to read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start } from './host.mjs';

async function withProgram(scene, body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-pictures-'));
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify(scene));
  const host = start({ env: { TAVRIN_SCENE: path }, control: true });
  try {
    await host.next();
    await body(host);
  } finally {
    await host.finish();
    rmSync(dir, { recursive: true, force: true });
  }
}

// The size a JPEG says it has in its frame header, read marker by marker.
function jpegSize(bytes) {
  assert.equal(bytes[0], 0xff);
  assert.equal(bytes[1], 0xd8, 'starts as a JPEG');
  let at = 2;
  while (at + 9 < bytes.length) {
    assert.equal(bytes[at], 0xff);
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xc3) {
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    at += 2 + length;
  }
  throw new Error('no frame header');
}

// Window 11 is 784 × 600 points on a display of scale 2, 1568 × 1200 pixels. No child lies in the
// top 28 points, so the window has a title bar with its title.
const MAIL = {
  version: 1,
  recognizer: 'drawn',
  displays: [{ id: 1, frame: [0, 0, 1600, 1000], scale: 2 }],
  applications: [
    {
      pid: 501,
      bundleId: 'com.example.mail',
      active: true,
      windows: [
        {
          number: 11,
          title: 'Inbox',
          frame: [0, 0, 784, 600],
          focused: true,
          tree: {
            id: 'inbox',
            children: [
              { id: 'status', role: 'AXStaticText', frame: [20, 60, 300, 24], attributes: { AXValue: 'Ready' } },
              { id: 'send', role: 'AXButton', title: 'Send', frame: [400, 60, 100, 24] },
            ],
          },
          paint: [{ text: 'Drawn by the app', frame: [20, 200, 300, 24] }],
        },
      ],
    },
  ],
};

test('shot returns a JPEG of the size its rules give', async () => {
  await withProgram(MAIL, async (host) => {
    const cases = [
      [{}, 1280, 980],
      [{ width: 100 }, 200, 153],
      [{ width: '5000' }, 1568, 1200],
      [{ width: 'nan' }, 1280, 980],
    ];
    for (const [extra, width, height] of cases) {
      const reply = await host.ask({ id: 1, op: 'shot', bundle: 'com.example.mail', ...extra });
      assert.equal(reply.ok, true, JSON.stringify(reply));
      assert.equal(reply.result.width, width);
      assert.equal(reply.result.height, height);
      assert.deepEqual(jpegSize(Buffer.from(reply.result.jpeg, 'base64')), { width, height });
      assert.equal(reply.result.window, 'Inbox');
      assert.equal(reply.result.windowId, 11);
    }
  });
});

test('a change of the tree shows in the next picture', async () => {
  await withProgram(MAIL, async (host) => {
    const first = await host.ask({ op: 'shot', bundle: 'com.example.mail' });
    const again = await host.ask({ op: 'shot', bundle: 'com.example.mail' });
    assert.equal(again.result.jpeg, first.result.jpeg, 'an unchanged window gives the same picture');
    assert.deepEqual(
      await host.command({ set: { element: 'status', attribute: 'AXValue', value: 'Everything was sent' } }),
      { ok: true },
    );
    const changed = await host.ask({ op: 'shot', bundle: 'com.example.mail' });
    assert.notEqual(changed.result.jpeg, first.result.jpeg);
    const read = await host.ask({ op: 'read', bundle: 'com.example.mail', ocr: true, find: 'sent' });
    assert.deepEqual(read.result.controls, ['[o2] Everything was sent']);
  });
});

test('at names the element under a point of the last picture and refuses a changed shape', async () => {
  await withProgram(MAIL, async (host) => {
    const shot = await host.ask({ op: 'shot', bundle: 'com.example.mail', width: 784 });
    const { width: shotW, height: shotH } = shot.result;
    assert.deepEqual([shotW, shotH], [784, 600]);
    const at = await host.ask({ op: 'at', bundle: 'com.example.mail', x: 450, y: 72, shotW, shotH });
    assert.equal(at.ok, true, JSON.stringify(at));
    assert.equal(at.result.label, 'Send');
    assert.equal(at.result.role, '버튼');
    assert.match(at.result.ref, /^e\d+$/);
    // The same button in a read carries the same ref.
    const listing = await host.ask({ op: 'read', bundle: 'com.example.mail' });
    assert.ok(listing.result.controls.includes(`[${at.result.ref}] 버튼 「Send」`), JSON.stringify(listing));

    await host.command({ set: { element: 'inbox', attribute: 'AXSize', value: { size: [784, 640] } } });
    const stale = await host.ask({ id: 7, op: 'at', bundle: 'com.example.mail', x: 450, y: 72, shotW, shotH });
    assert.deepEqual(stale, {
      id: 7,
      ok: false,
      code: 'stale_shot',
      error: '그림을 찍은 뒤 창 크기가 바뀌었다 — app.shot 을 다시 찍고 그 좌표로 해라',
    });
    const outside = await host.ask({ op: 'at', bundle: 'com.example.mail', x: 784, y: 0, shotW: 784.9, shotH: 'inf' });
    assert.equal(outside.error, '그 창의 app.shot 을 먼저 찍어라 — 자리는 그 그림의 좌표다');
  });
});

test('read with ocr lists screen-text lines with refs that hold from read to read', async () => {
  await withProgram(MAIL, async (host) => {
    const expected = ['[o1] Inbox', '[o2] Ready', '[o3] Send', '[o4] Drawn by the app'];
    const first = await host.ask({ op: 'read', bundle: 'com.example.mail', ocr: true });
    assert.equal(first.ok, true, JSON.stringify(first));
    assert.deepEqual(first.result.controls, expected);
    assert.equal(first.result.via, 'ocr');
    assert.equal(first.result.text, 'Inbox\nReady\nSend\nDrawn by the app');
    // Moved, not resized: the same refs.
    await host.command({ set: { element: 'inbox', attribute: 'AXPosition', value: { point: [40, 30] } } });
    const moved = await host.ask({ op: 'read', bundle: 'com.example.mail', ocr: true });
    assert.deepEqual(moved.result.controls, expected);
    // Resized: every line a new number.
    await host.command({ set: { element: 'inbox', attribute: 'AXSize', value: { size: [790, 600] } } });
    const resized = await host.ask({ op: 'read', bundle: 'com.example.mail', ocr: true });
    assert.deepEqual(resized.result.controls, ['[o5] Inbox', '[o6] Ready', '[o7] Send', '[o8] Drawn by the app']);
  });
});
