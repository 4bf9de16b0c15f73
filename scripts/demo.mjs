// The demo: speaks to tavrin-mac on the built-in demo desk the way the host does, under the real
// clock, and shows each request with a shortened reply; then a short watch-mode recording. Pictures
// go into a fresh folder whose paths are printed. Exits 1 when a reply is not what the demo expects.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { WATCH, converse, shorten, watchProblems, watchScene } from './demo-conversation.mjs';

const binary = process.argv[2];
const dir = mkdtempSync(join(tmpdir(), 'tavrin-demo-'));
const started = Date.now();
let troubles = 0;

const MARKS = { say: '\n# ', host: 'host   ', event: 'event  ', reply: 'reply  ', show: '       ', problem: '!!     ' };
function tell(kind, text) {
  if (kind === 'problem') ++troubles;
  console.log(MARKS[kind] + text);
}

// The request loop.
const child = spawn(binary, [], { env: { ...process.env, TAVRIN_CLOCK: 'real' }, stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
const host = {
  send: (request) => child.stdin.write(JSON.stringify(request) + '\n'),
  next: async () => {
    const { value, done } = await lines.next();
    if (done) throw new Error('tavrin-mac ended its output');
    return value;
  },
};
console.log(`ready  ${await host.next()}`);
await converse(host, dir, tell);
child.stdin.end();
const [code] = await once(child, 'exit');
console.log(`\nend of input: tavrin-mac exited with status ${code}`);

// Watch mode on the same desk, the user played by a timeline.
const here = dirname(fileURLToPath(import.meta.url));
const scene = join(dir, 'watch-scene.json');
writeFileSync(scene, JSON.stringify(watchScene(JSON.parse(readFileSync(join(here, '../scenes/demo.json'), 'utf8')))));
const pictures = join(dir, 'watch');
mkdirSync(pictures);
const start = JSON.stringify({ ...WATCH, dir: pictures });
tell('say', `Watch mode: tavrin-mac --watch '${start}' while the user types a name, ticks a box and saves (a timeline plays the user)`);
const watcher = spawn(binary, ['--watch', start], {
  env: { ...process.env, TAVRIN_CLOCK: 'real', TAVRIN_SCENE: scene },
  stdio: ['ignore', 'pipe', 'inherit'],
});
const records = [];
for await (const line of createInterface({ input: watcher.stdout })) {
  const record = JSON.parse(line);
  records.push(record);
  if (record.view) record.view = `<listing of ${record.view.controls.length} controls>`;
  console.log(`record ${JSON.stringify(shorten(record))}`);
}
const [watchCode] = await once(watcher, 'exit');
for (const p of watchProblems(records, pictures)) tell('problem', p);
tell('show', `watch mode exited with status ${watchCode}; its pictures are in ${pictures}`);

console.log(`\n${troubles ? `${troubles} problems` : 'every reply as expected'}, in ${((Date.now() - started) / 1000).toFixed(1)} s; pictures in ${dir}`);
process.exit(troubles || code || watchCode ? 1 : 0);
