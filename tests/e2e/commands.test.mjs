// Op "command" through the real program: commands in a notes application's dictionary, bound to
// its windows and table rows, with the journal showing every event sent, and each way a command
// is refused or fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './host.mjs';
import { DICTIONARY, NOTES, events, onNotes } from './notes.mjs';


test('scripts of the dictionary run and answer in the language\'s text form', async () => {
  await onNotes({}, async (host) => {
    const cases = [
      ['name of every window', '{"메모", "보관함"}'],
      ['count notes', '3'],
      ['exists note "Plan"', 'true'],
      ['exists note "Nothing"', 'false'],
      ['name of note 2 of folder "Work"', 'Budget'],
      ['tags of note 3', '{2, 3}'],
      ['set x to 0\nrepeat with i from 1 to 3000\nset x to x + i\nend repeat\nreturn x', '4501500'],
      ['return {name:"a", n:1.5, ok:false}', '{name:"a", n:1.5, ok:false}'],
      ['note 1', 'note "Plan"'],
      ['set name of note 2 to "b"', 'b'],
      ['archive note 1 into "Inbox"', 'true'],
      ['count notes of folder "Inbox"', '2'],
      ['return', ''],
    ];
    for (const [command, result] of cases) {
      const reply = await host.ask({ id: command, op: 'command', bundle: NOTES, command });
      assert.deepEqual(reply, { id: command, ok: true, result: { via: 'command', result, delivery: 'sent' } }, command);
    }
  });
});

const failed = (id, code, error, extra = {}) => ({ id, ok: false, code, error, ...extra });
const REFUSED = '앱의 공식 명령만 받는다 — UI 조작은 app 도구의 입력 검사를 거쳐라';
const NOT_COMPILED = '앱의 스크립트 사전으로 명령을 컴파일하지 못했다';
const UNKNOWN = '명령의 결과를 확인하지 못했다';

test('a made note shows in the next read, and a forbidden word inside a literal is only text', async () => {
  await onNotes({}, async (host) => {
    const command = 'make new note with properties {name:"quit \\"b\\" tell", tags:{1, 2}}';
    const made = await host.ask({ id: 1, op: 'command', bundle: NOTES, command });
    assert.deepEqual(made, { id: 1, ok: true, result: { via: 'command', result: 'note "quit \\"b\\" tell"', delivery: 'sent' } });
    const read = await host.ask({ id: 2, op: 'read', bundle: NOTES });
    assert.equal(read.ok, true, JSON.stringify(read));
    assert.match(read.result.text ?? JSON.stringify(read.result), /quit "b" tell/);
    const count = await host.ask({ id: 3, op: 'command', bundle: NOTES, command: 'count notes' });
    assert.equal(count.result.result, '4');
    const tags = await host.ask({ id: 4, op: 'command', bundle: NOTES, command: 'tags of note 4' });
    assert.equal(tags.result.result, '{1, 2}');
    const gone = await host.ask({ id: 5, op: 'command', bundle: NOTES, command: 'delete note 2\nname of every note' });
    assert.equal(gone.result.result, '{"Plan", "Budget", "quit \\"b\\" tell"}');
  });
});

test('texts are refused before the application is looked up', async () => {
  await onNotes({}, async (host) => {
    const cases = [
      ['', 'bad_request', '명령 본문이 비었거나 너무 길다'],
      [' \n\t ', 'bad_request', '명령 본문이 비었거나 너무 길다'],
      ['"' + 'x'.repeat(47999) + '"', 'bad_request', '명령 본문이 비었거나 너무 길다'],
      ['tell me', 'unsupported_script', REFUSED],
      ['count windows of application "x"', 'unsupported_script', REFUSED],
      ['name of current\n application', 'unsupported_script', REFUSED],
      ['run it', 'unsupported_script', REFUSED],
      ['do x', 'unsupported_script', REFUSED],
      ['load x', 'unsupported_script', REFUSED],
      ['QUIT', 'unsupported_script', REFUSED],
      ['frontmost', 'unsupported_script', REFUSED],
      ['key\ncode 36', 'unsupported_script', REFUSED],
      ['click note 1', 'unsupported_script', REFUSED],
      ['pasteboard', 'unsupported_script', REFUSED],
      ['count notes -- note', 'unsupported_script', REFUSED],
      ['count notes (* x *)', 'unsupported_script', REFUSED],
      ['count notes *)', 'unsupported_script', REFUSED],
      ['count ¬\nnotes', 'unsupported_script', REFUSED],
      ['name of note "open', 'unsupported_script', REFUSED],
      ['«event coreclos»', 'unsupported_script', REFUSED],
    ];
    for (const bundle of [NOTES, 'com.example.gone']) {
      for (const [command, code, error] of cases) {
        const reply = await host.ask({ id: command, op: 'command', bundle, command });
        assert.deepEqual(reply, failed(command, code, error), `${bundle}: ${command}`);
      }
    }
    const exact = '"' + '가'.repeat(15999) + '"';
    assert.equal(Buffer.byteLength(exact), 47999);
    assert.equal((await host.ask({ id: 'edge', op: 'command', bundle: NOTES, command: exact + ' ' })).ok, true);
    assert.deepEqual(await host.ask({ id: 0, op: 'command', command: 'count notes' }), failed(0, 'bad_request', 'bundle(앱의 번들 id)이 필요하다'));
  });
});

test('an application that is not running, has no dictionary, or cannot compile the command', async () => {
  await onNotes({}, async (host) => {
    const cases = [
      ['com.example.gone', 'count notes', 'not_running', '앱이 실행 중이 아니다 — app.launch 로 켜라'],
      ['com.example.plain', 'count windows', 'unsupported_method', '이 앱은 스크립트 사전을 제공하지 않는다 — 접근성 또는 대상 앱 입력을 사용해라'],
      [NOTES, 'count gadgets', 'unsupported_method', NOT_COMPILED],
      [NOTES, 'count notes\nend\ncount windows', 'unsupported_method', NOT_COMPILED],
      [NOTES, 'name of note', 'unsupported_method', NOT_COMPILED],
      [NOTES, 'count notes\u0000', 'bad_request', '명령을 만들지 못했다'],
    ];
    for (const [bundle, command, code, error] of cases) {
      const reply = await host.ask({ id: command, op: 'command', bundle, command });
      assert.deepEqual(reply, failed(command, code, error), command);
    }
    // Nothing that failed before running sent more than the terminology.
    const { journal } = await host.command({ query: 'journal' });
    assert.deepEqual([...new Set(events(journal).map((e) => `${e.class}/${e.id}`))], ['ascr/gdte']);
  });
});

test('failures while running: the application\'s own, and an event for another application held back', async () => {
  await onNotes({}, async (host) => {
    const own = await host.ask({ id: 1, op: 'command', bundle: NOTES, command: 'sync' });
    assert.deepEqual(own, failed(1, 'command_failed', '동기화 서버에 닿지 못했다', { delivery: 'maybe_sent' }));
    const done = await host.ask({ id: 9, op: 'command', bundle: NOTES, command: 'count notes', actionId: 'a0' });
    assert.equal(done.result.delivery, 'sent', JSON.stringify(done));
    assert.equal(done.result.actionId, 'a0');
    const missing = await host.ask({ id: 2, op: 'command', bundle: NOTES, command: 'name of note 9', actionId: 'a1' });
    assert.equal(missing.code, 'command_failed');
    assert.equal(missing.uncertain, true);
    assert.equal(missing.delivery, 'maybe_sent');
    const other = await host.ask({ id: 3, op: 'command', bundle: NOTES, command: 'set a to attachment of note 1\nname of a' });
    assert.equal(other.code, 'command_failed');
    assert.equal(other.delivery, 'maybe_sent');
    const { journal } = await host.command({ query: 'journal' });
    const sent = events(journal);
    assert.deepEqual(sent.filter((e) => e.pid === 502), []);
    assert.deepEqual(
      sent.filter((e) => e.class !== 'ascr').map((e) => [e.pid, `${e.class}/${e.id}`]),
      [[501, 'Note/Sync'], [501, 'core/cnte'], [501, 'core/getd'], [501, 'core/getd']],
    );
  });
});

test('an endless loop and a slow application end at the 15 s deadline, a slow terminology while compiling', async () => {
  const slow = { ...DICTIONARY, latency: 20 };
  const cases = [
    [{}, 'repeat\nend repeat', 'command_failed', UNKNOWN],
    [{}, 'repeat\ncount notes\nend repeat', 'command_failed', UNKNOWN],
    [{ dictionary: slow }, 'count notes', 'command_failed', UNKNOWN],
    [{ dictionary: { ...slow, terminologyLatency: 16 } }, 'count notes', 'unsupported_method', NOT_COMPILED],
  ];
  for (const [options, command, code, error] of cases) {
    await onNotes(options, async (host) => {
      const reply = await host.ask({ id: 1, op: 'command', bundle: NOTES, command });
      assert.deepEqual(reply, failed(1, code, error, code === 'command_failed' ? { delivery: 'maybe_sent' } : {}), command);
      // The next request starts once the first has given up: 15 s after it began.
      await host.ask({ id: 2, op: 'command', bundle: NOTES, command: 'return 1' });
      const journal = (await host.command({ query: "journal" })).journal;
      const { t } = journal.filter((e) => e.by === "script").at(-1);
      assert.ok(t >= 15 && t < 15.1, `${command}: ${t}`);
    });
  }
});

test('commands run without the accessibility permission, and wait for the user to rest', async () => {
  await onNotes({ permissions: { accessibility: false, screenCapture: false } }, async (host) => {
    const first = await host.ask({ id: 1, op: 'command', bundle: NOTES, command: 'count windows' });
    assert.deepEqual(first, { id: 1, ok: true, result: { via: 'command', result: '2', delivery: 'sent' } });
    assert.deepEqual(await host.command({ click: { at: [300, 300] } }), { ok: true });
    assert.deepEqual(await host.command({ silent: 1 }), { ok: true });
    const busy = await host.ask({ id: 2, op: 'command', bundle: NOTES, command: 'set name of note 1 to "x"' });
    assert.equal(busy.code, 'user_activity', JSON.stringify(busy));
    const { journal } = await host.command({ query: 'journal' });
    assert.deepEqual(events(journal).filter((e) => e.id === 'setd'), []);
  });
});

test('a make loop past the demo notes application\'s budget fails with its error, and the program serves on', async () => {
  const host = start({ env: { TAVRIN_SCENE: '' } });
  await host.next();
  const loop = (doublings) =>
    `set s to "x"\nrepeat ${doublings} times\nset s to s & s\nend repeat\n` +
    'repeat 100000 times\nmake new note with properties {name:"n", body:s}\nend repeat';
  // A body of 4 MiB is past what one value may take: no note is made. One of 1 MiB is taken until
  // the application's 64 MiB are full: 63 notes besides the desk's 3.
  const cases = [
    [22, '값이 너무 커서 앱이 담지 못했다 — 값 하나에 1 MiB까지다', '3'],
    [20, '앱의 메모리가 가득 차 더 담지 못했다 — 앱 하나에 64 MiB까지다, 필요 없는 것을 지우고 다시 해라', '66'],
  ];
  for (const [doublings, error, count] of cases) {
    const reply = await host.ask({ id: doublings, op: 'command', bundle: 'com.example.memo', command: loop(doublings) });
    assert.deepEqual(reply, failed(doublings, 'command_failed', error, { delivery: 'maybe_sent' }));
    const counted = await host.ask({ id: 'count', op: 'command', bundle: 'com.example.memo', command: 'count notes' });
    assert.deepEqual(counted, { id: 'count', ok: true, result: { via: 'command', result: count, delivery: 'sent' } });
  }
  assert.deepEqual(await host.ask({ id: 'ping', op: 'ping' }), { id: 'ping', ok: true, result: { screen: true, trusted: true, version: 1 } });
  assert.equal((await host.finish()).code, 0);
});
