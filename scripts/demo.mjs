// The demo: speaks to tavrin-mac the way the host does and shows each line that passes.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';

const binary = process.argv[2];
const requests = [
  '{"id":1,"op":"ping"}',
  '{"id":2,"op":"ping","profile":true}',
  '{"id":3,"op":"teleport","bundle":"com.example.memo"}',
  '{"id":4,"op":"ping"',
];

const child = spawn(binary, [], { env: { ...process.env, TAVRIN_CLOCK: 'real' }, stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
const next = async () => (await lines.next()).value;

console.log(`ready  ${await next()}`);
for (const request of requests) {
  child.stdin.write(request + '\n');
  console.log(`\nhost   ${request}`);
  console.log(`reply  ${await next()}`);
}
child.stdin.end();
const [code] = await once(child, 'exit');
console.log(`\nend of input: tavrin-mac exited with status ${code}`);
process.exit(code);
