// Picture files through the real program: "labels" reading a PNG and a JPEG the test writes, every
// failure of it, and "board" laying out PNG files as one sheet of the size its rules give. The
// recogniser is Tesseract, as outside tests.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { start } from './host.mjs';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), 8 + data.length);
  return out;
}

// An RGB PNG of width × height whose pixel (x, y) is colour(x, y) = [r, g, b].
function png(width, height, colour) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 2; // RGB
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y++) {
    const at = y * (1 + width * 3);
    for (let x = 0; x < width; x++) {
      const [r, g, b] = colour(x, y);
      rows[at + 1 + x * 3] = r;
      rows[at + 2 + x * 3] = g;
      rows[at + 3 + x * 3] = b;
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function jpegSize(bytes) {
  assert.equal(bytes[0], 0xff);
  assert.equal(bytes[1], 0xd8, 'starts as a JPEG');
  let at = 2;
  while (at + 9 < bytes.length) {
    const marker = bytes[at + 1];
    if (marker >= 0xc0 && marker <= 0xc3) {
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    at += 2 + bytes.readUInt16BE(at + 2);
  }
  throw new Error('no frame header');
}

// A window with large, plain text, so the real recogniser reads it surely.
const SCENE = {
  version: 1,
  displays: [{ id: 1, frame: [0, 0, 1200, 800], scale: 2 }],
  applications: [
    {
      pid: 501,
      bundleId: 'com.example.notes',
      active: true,
      windows: [
        {
          number: 11,
          title: 'Notes',
          frame: [0, 0, 600, 300],
          focused: true,
          tree: { id: 'notes', children: [] },
          paint: [
            { text: 'INVOICE', frame: [40, 60, 400, 60], size: 40 },
            { text: 'TOTAL', frame: [40, 180, 300, 60], size: 40 },
          ],
        },
      ],
    },
  ],
};

async function withProgram(body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-frames-'));
  const scene = join(dir, 'scene.json');
  writeFileSync(scene, JSON.stringify(SCENE));
  const host = start({ env: { TAVRIN_SCENE: scene, OMP_THREAD_LIMIT: '1' } });
  try {
    await host.next();
    await body(host, dir);
  } finally {
    await host.finish();
    rmSync(dir, { recursive: true, force: true });
  }
}

test('labels reads the texts of a JPEG with boxes and finds none in a blank PNG', async () => {
  await withProgram(async (host, dir) => {
    const shot = await host.ask({ op: 'shot', bundle: 'com.example.notes', width: 1200 });
    assert.equal(shot.ok, true, JSON.stringify(shot));
    const jpeg = join(dir, 'notes.jpg');
    writeFileSync(jpeg, Buffer.from(shot.result.jpeg, 'base64'));
    const read = await host.ask({ op: 'labels', path: jpeg });
    assert.equal(read.ok, true, JSON.stringify(read));
    const texts = read.result.labels.map((l) => l.text.replace(/\s/g, '').toUpperCase());
    // The title bar's small title may be read too; the two large words surely, in reading order.
    const at = texts.indexOf('INVOICE');
    assert.ok(at >= 0 && texts.indexOf('TOTAL') > at, JSON.stringify(texts));
    const invoice = read.result.labels[at];
    const total = read.result.labels[texts.indexOf('TOTAL')];
    // Boxes are fractions of the 600 × 300 point window, three decimals at most.
    for (const { box } of read.result.labels) {
      assert.equal(box.length, 4);
      for (const v of box) assert.equal(Math.round(v * 1000) / 1000, v);
    }
    assert.ok(invoice.box[0] > 0.05 && invoice.box[0] < 0.1, JSON.stringify(invoice));
    assert.ok(invoice.box[1] > 0.2 && invoice.box[1] < 0.4, JSON.stringify(invoice));
    assert.ok(total.box[1] > 0.6 && total.box[1] < 0.8, JSON.stringify(total));

    const blank = join(dir, 'blank.png');
    writeFileSync(blank, png(300, 200, () => [255, 255, 255]));
    assert.deepEqual(await host.ask({ id: 2, op: 'labels', path: blank }), { id: 2, ok: true, result: { labels: [] } });
  });
});

test('labels fails on what is no picture it may read', async () => {
  await withProgram(async (host, dir) => {
    const whole = png(64, 64, (x) => [x * 4, 0, 0]);
    const cut = join(dir, 'cut.png');
    writeFileSync(cut, whole.subarray(0, whole.length - 30));
    const text = join(dir, 'notes.txt');
    writeFileSync(text, 'not a picture\n');
    // A header that claims 60000 × 60000 pixels over a few bytes of data.
    const header = Buffer.alloc(13);
    header.writeUInt32BE(60000, 0);
    header.writeUInt32BE(60000, 4);
    header[8] = 8;
    header[9] = 2;
    const bomb = join(dir, 'bomb.png');
    writeFileSync(
      bomb,
      Buffer.concat([whole.subarray(0, 8), chunk('IHDR', header), chunk('IDAT', deflateSync(Buffer.alloc(1000))), chunk('IEND', Buffer.alloc(0))]),
    );
    // A readable picture up to the NUL: a path holding one names no file at all.
    const ok = join(dir, 'ok.png');
    writeFileSync(ok, whole);
    const cases = [
      [{}, 'bad_request', 'path 가 필요하다'],
      [{ path: join(dir, 'missing.png') }, 'failed', '그림을 못 읽었다'],
      [{ path: text }, 'failed', '그림을 못 읽었다'],
      [{ path: cut }, 'failed', '그림을 못 읽었다'],
      [{ path: bomb }, 'failed', '그림을 못 읽었다'],
      [{ path: `${ok}\u0000junk` }, 'failed', '그림을 못 읽었다'],
    ];
    for (const [extra, code, error] of cases) {
      assert.deepEqual(await host.ask({ id: 3, op: 'labels', ...extra }), { id: 3, ok: false, code, error }, JSON.stringify(extra));
    }
  });
});

test('board lays picture files out as one sheet and fails in its own words', async () => {
  await withProgram(async (host, dir) => {
    const files = [];
    for (let i = 0; i < 4; i++) {
      const path = join(dir, `step${i}.png`);
      writeFileSync(path, png(160, 100, () => [40 * i, 100, 200]));
      files.push(path);
    }
    // Four pictures of ratio 0.625 (area 187.5): in 4 columns 1250 × 230; a missing file drops out,
    // and so does a path holding a NUL, though a picture lies where it would be cut.
    const cells = files.map((path, i) => ({ path, n: i + 1, label: `step ${i + 1}` }));
    const dropped = [{ path: join(dir, 'gone.png'), n: 9 }, { path: `${files[0]}\u0000.png`, n: 10 }];
    const four = await host.ask({ op: 'board', cells: [...cells, ...dropped] });
    assert.equal(four.ok, true, JSON.stringify(four).slice(0, 300));
    assert.deepEqual(jpegSize(Buffer.from(four.result.jpeg, 'base64')), { width: 1250, height: 230 });
    const two = await host.ask({ op: 'board', cells, cols: '2' });
    assert.deepEqual(jpegSize(Buffer.from(two.result.jpeg, 'base64')), { width: 630, height: 2 * 219.5 + 10 });
    const cases = [
      [{}, 'bad_request', 'cells 가 필요하다'],
      [{ cells: [] }, 'bad_request', 'cells 가 필요하다'],
      [{ cells: ['a'] }, 'bad_request', 'cells 가 필요하다'],
      [{ cells: [{ path: join(dir, 'gone.png') }] }, 'failed', '줄거리 그림을 만들지 못했다'],
      [{ cells: [{ path: `${files[0]}\u0000` }] }, 'failed', '줄거리 그림을 만들지 못했다'],
    ];
    for (const [extra, code, error] of cases) {
      assert.deepEqual(await host.ask({ id: 4, op: 'board', ...extra }), { id: 4, ok: false, code, error }, JSON.stringify(extra));
    }
  });
});
