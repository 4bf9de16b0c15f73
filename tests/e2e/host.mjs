// A host as the desktop application is one: starts tavrin-mac as a child process and speaks its
// line protocol over the child's standard streams.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';

// A failed assertion must not leave a program running that keeps the suite alive.
const children = new Set();
after(() => {
  for (const child of children) child.kill('SIGKILL');
});
function track(child) {
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}

export const BINARY = process.env.TAVRIN_MAC;
if (!BINARY) throw new Error('TAVRIN_MAC must name the tavrin-mac binary');

export function scene(name) {
  return `${process.env.TAVRIN_SCENES}/${name}`;
}

// Starts the program. Options: args, env (merged over a virtual clock), control: a control
// channel into the simulated desktop on descriptor 3, binary: another build of the program, and
// cwd: its working folder.
export function start({ args = [], env = {}, control = false, binary = BINARY, cwd = undefined } = {}) {
  const child = track(
    spawn(binary, args, {
      cwd,
      env: { ...process.env, TAVRIN_CLOCK: 'virtual', ...(control ? { TAVRIN_SIM_CONTROL: '3' } : {}), ...env },
      stdio: control ? ['pipe', 'pipe', 'pipe', 'pipe'] : ['pipe', 'pipe', 'pipe'],
    }),
  );
  const answers = [];
  const answerWaiters = [];
  if (control) {
    let pending = '';
    child.stdio[3].on('data', (chunk) => {
      pending += chunk.toString('utf8');
      for (let i; (i = pending.indexOf('\n')) >= 0; ) {
        const answer = JSON.parse(pending.slice(0, i));
        pending = pending.slice(i + 1);
        if (answerWaiters.length) answerWaiters.shift()(answer);
        else answers.push(answer);
      }
    });
  }
  const lines = [];
  const waiting = [];
  let partial = Buffer.alloc(0);
  let stdoutEnded = false;
  child.stdout.on('data', (chunk) => {
    partial = Buffer.concat([partial, chunk]);
    for (let i; (i = partial.indexOf(10)) >= 0; ) {
      const line = partial.subarray(0, i).toString('utf8');
      partial = partial.subarray(i + 1);
      if (waiting.length) waiting.shift().resolve(line);
      else lines.push(line);
    }
  });
  child.stdout.on('end', () => {
    stdoutEnded = true;
    for (const w of waiting.splice(0)) w.reject(new Error('standard output ended'));
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = once(child, 'exit').then(([code, signal]) => ({ code, signal }));
  const closed = once(child.stdout, 'close').catch(() => {});
  child.stdin.on('error', () => {});

  return {
    child,
    // The next line on standard output.
    next() {
      if (lines.length) return Promise.resolve(lines.shift());
      if (stdoutEnded) return Promise.reject(new Error('standard output ended'));
      return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
    },
    // Writes raw bytes (a string or a Buffer) to the program's standard input.
    write(bytes) {
      child.stdin.write(bytes);
    },
    send(request) {
      child.stdin.write((typeof request === 'string' ? request : JSON.stringify(request)) + '\n');
    },
    async ask(request) {
      this.send(request);
      return JSON.parse(await this.next());
    },
    // Sends a command on the control channel and gives back its answer. It is carried out once
    // the program waits for the host.
    command(command) {
      child.stdio[3].write(JSON.stringify(command) + '\n');
      if (answers.length) return Promise.resolve(answers.shift());
      return new Promise((resolve) => answerWaiters.push(resolve));
    },
    end() {
      child.stdin.end();
    },
    // Everything left on standard output after the program ended, with its exit.
    async finish() {
      child.stdin.end();
      const result = await exited;
      await closed;
      if (control) child.stdio[3].destroy();
      return { ...result, rest: lines.splice(0), partial: partial.toString('utf8'), stderr };
    },
    exited,
    get stderr() {
      return stderr;
    },
  };
}

// Starts the program with a control channel on `desktop` (a scene object, written to a temporary
// file), waits for its ready line, runs `body` with the host, and expects the program to end with
// status 0 once its input ends.
export async function withHost(desktop, body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-scene-'));
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify(desktop));
  try {
    const host = start({ control: true, env: { TAVRIN_SCENE: path } });
    await host.next();
    await body(host);
    const { code } = await host.finish();
    assert.equal(code, 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Runs the program over a fixed input and gives back everything it wrote.
export async function run({ args = [], env = {}, input = '', cwd = undefined } = {}) {
  const child = track(
    spawn(BINARY, args, {
      cwd,
      env: { ...process.env, TAVRIN_CLOCK: 'virtual', ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    }),
  );
  const out = [];
  const err = [];
  child.stdout.on('data', (c) => out.push(c));
  child.stderr.on('data', (c) => err.push(c));
  child.stdin.on('error', () => {});
  const exited = once(child, 'exit');
  const closed = Promise.all([once(child.stdout, 'close'), once(child.stderr, 'close')]).catch(() => {});
  child.stdin.end(input);
  const [code, signal] = await exited;
  await closed;
  return { code, signal, stdout: Buffer.concat(out).toString('utf8'), stderr: Buffer.concat(err).toString('utf8') };
}

export function linesOf(text) {
  return text.split('\n').filter((l, i, all) => !(i === all.length - 1 && l === ''));
}
