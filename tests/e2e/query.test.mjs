// Op "query" through the real program: reads of the notes application's dictionary pass, and
// everything else is held back before it leaves the program, within the query's time and event
// budgets; the journal shows what reached each application.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './host.mjs';
import { DICTIONARY, NOTES, events, onNotes } from './notes.mjs';

const failed = (id, code, error, extra = {}) => ({ id, ok: false, code, error, ...extra });
const REFUSAL = { delivery: 'not_sent', uncertain: false, readOnly: true };
const NOT_A_READ = '읽기 이외의 명령을 전달 전에 차단했다 — 변경이 필요하면 app.command를 사용해라';
const NO_PROCESS = '대상 앱의 읽기 명령만 허용한다 — 변경은 app.command를 사용해라';
const TOO_LONG = '조회가 오래 걸렸다 — 범위를 좁혀 다시 읽어라. 앱 변경이나 입력은 하지 않았다';
const QUIT = '조회 대상 앱이 종료됐다 — 실행 상태를 다시 확인해라';
const READS = new Set(['core/getd', 'core/cnte', 'core/doex', 'ascr/gdte']);

const query = (host, id, command, extra = {}) => host.ask({ id, op: 'query', bundle: NOTES, command, ...extra });
const journalOf = async (host) => (await host.command({ query: 'journal' })).journal;

// A command still runs after whatever the query did.
async function commandRuns(host, label) {
  const reply = await host.ask({ id: 'after', op: 'command', bundle: NOTES, command: 'count notes' });
  assert.deepEqual(reply, { id: 'after', ok: true, result: { via: 'command', result: '3', delivery: 'sent' } }, label);
}

test('reads answer read-only, and nothing else reaches either application', async () => {
  await onNotes({}, async (host) => {
    assert.deepEqual(await query(host, 1, 'count windows'), {
      id: 1,
      ok: true,
      result: { delivery: 'not_sent', readOnly: true, result: '2', via: 'query' },
    });
    const reads = [
      ['name of note 2', 'Shopping'],
      ['exists note "Nothing"', 'false'],
      ['name of every note of folder "Work"', '{"Plan", "Budget"}'],
    ];
    for (const [command, result] of reads) {
      assert.deepEqual((await query(host, command, command)).result.result, result, command);
    }
    const before = events(await journalOf(host)).length;
    const refused = [
      ['set name of note 2 to "b"', NOT_A_READ],
      ['make new note with properties {name:"x"}', NOT_A_READ],
      ['delete note 1', NOT_A_READ],
      ['archive note 1 into "Inbox"', NOT_A_READ],
      ['set a to attachment of note 1\nname of a', NOT_A_READ],
      ['set a to source of note 1\nname of a', NO_PROCESS],
    ];
    for (const [command, error] of refused) {
      assert.deepEqual(await query(host, command, command), failed(command, 'query_requires_write', error, REFUSAL), command);
      await commandRuns(host, command);
    }
    // Only reads of the notes application, the commands' own counts apart.
    const sent = events(await journalOf(host)).slice(before);
    assert.deepEqual(sent.filter((e) => e.pid !== 501), []);
    assert.deepEqual(sent.filter((e) => !READS.has(`${e.class}/${e.id}`)), []);
    const rows = (await host.ask({ id: 'r', op: 'query', bundle: NOTES, command: 'name of every note' })).result.result;
    assert.equal(rows, '{"Plan", "Shopping", "Budget"}');
  });
});

test('the budgets: 2048 events, 15 s of a loop that sends nothing, a read answered after 20 s', async () => {
  await onNotes({}, async (host) => {
    const loop = await query(host, 1, 'repeat with i from 1 to 3000\ncount notes\nend repeat');
    assert.deepEqual(loop, failed(1, 'query_timeout', TOO_LONG, REFUSAL));
    // The terminology counts among them.
    assert.equal(events(await journalOf(host)).filter((e) => e.pid === 501).length, 2048);
    await commandRuns(host, 'after 2048 events');
  });
  await onNotes({}, async (host) => {
    assert.deepEqual(await query(host, 1, 'repeat\nend repeat'), failed(1, 'query_timeout', TOO_LONG, REFUSAL));
    await commandRuns(host, 'after the endless loop');
    const { t } = (await journalOf(host)).filter((e) => e.by === 'script').at(-1);
    assert.ok(t >= 15 && t < 15.1, `${t}`);
  });
  await onNotes({ dictionary: { ...DICTIONARY, latency: 20 } }, async (host) => {
    assert.deepEqual(
      await query(host, 1, 'count notes'),
      failed(1, 'query_failed', '앱이 제때 답하지 않았다', { delivery: 'not_sent', uncertain: false }),
    );
    await host.ask({ id: 2, op: 'ping' });
    const journal = await journalOf(host);
    const last = journal.filter((e) => e.by === 'script').at(-1);
    assert.ok(last.t < 0.1, `the read left at ${last.t}`);
  });
});

test('the application quits before, after the default target is set, or during the loop', async () => {
  const cases = [
    [{ on: { scripting: 'sendProcedure' }, quit: 501 }, 'count notes', failed(1, 'not_running', '조회 대상 앱을 다시 확인해라', { delivery: 'not_sent' })],
    [{ on: { scripting: 'defaultTarget' }, quit: 501 }, 'count notes', failed(1, 'not_running', QUIT, REFUSAL)],
    [{ on: { scriptEvent: 501, n: 5 }, after: 0.0001, quit: 501 }, 'repeat 100 times\ncount notes\nend repeat', failed(1, 'not_running', QUIT, REFUSAL)],
  ];
  for (const [item, command, expected] of cases) {
    await onNotes({ timeline: [item] }, async (host) => {
      assert.deepEqual(await query(host, 1, command), expected, JSON.stringify(item));
      assert.ok(events(await journalOf(host)).length <= 5, JSON.stringify(item));
    });
  }
});

test('a sharing stop during the query ends it with the lease\'s own failure', async () => {
  await onNotes({ timeline: [{ on: { scriptEvent: 501, n: 3 }, stopSharing: { window: 11 } }] }, async (host) => {
    assert.equal((await host.ask({ id: 0, op: 'read', bundle: NOTES, sharingLease: 'L1' })).ok, true);
    host.send({ id: 1, op: 'query', bundle: NOTES, command: 'repeat 10 times\ncount notes\nend repeat', sharingLease: 'L1' });
    assert.equal(await host.next(), '{"event":"sharing-stopped","leases":["L1"]}');
    assert.deepEqual(
      JSON.parse(await host.next()),
      failed(1, 'sharing_stopped', '사용자가 앱 공유를 중단했다 — 새 요청 전에는 다시 조작하지 마라', { uncertain: false }),
    );
    assert.equal(events(await journalOf(host)).filter((e) => e.id === 'cnte').length, 2);
    await commandRuns(host, 'after the sharing stop');
  });
});

test('failures of the text, the compiler and the runner', async () => {
  await onNotes({}, async (host) => {
    const cases = [
      [NOTES, 'tell it', failed(1, 'unsupported_script', '앱의 공식 명령만 받는다 — UI 조작은 app 도구의 입력 검사를 거쳐라')],
      [NOTES, ' ', failed(1, 'bad_request', '명령 본문이 비었거나 너무 길다')],
      ['com.example.gone', 'count notes', failed(1, 'not_running', '앱이 실행 중이 아니다 — app.launch 로 켜라')],
      ['com.example.plain', 'count windows', failed(1, 'unsupported_method', '이 앱은 스크립트 사전을 제공하지 않는다 — 접근성 또는 대상 앱 입력을 사용해라')],
      [NOTES, 'count gadgets', failed(1, 'unsupported_method', '모르는 낱말이다: gadgets', { delivery: 'not_sent' })],
      // Not the text before the NUL: the whole text, which the language does not take.
      [NOTES, 'count notes\u0000junk', failed(1, 'unsupported_method', '앱의 스크립트 사전으로 조회를 컴파일하지 못했다', { delivery: 'not_sent' })],
      [NOTES, 'name of note 9', failed(1, 'query_failed', 'name of note 9 을(를) 찾을 수 없다', { delivery: 'not_sent', uncertain: false })],
    ];
    for (const [bundle, command, expected] of cases) {
      assert.deepEqual(await host.ask({ id: 1, op: 'query', bundle, command }), expected, command);
      await commandRuns(host, command);
    }
  });
});

test('a script that builds past a bound fails as its run, as a query and as a command, and the program serves on', async () => {
  const looped = (start, times, step) => `set x to ${start}\nrepeat ${times} times\nset x to ${step}\nend repeat\ncount x`;
  // A value 25 levels deeper each turn; texts and lists doubled; a list of 4 MiB texts.
  const nested = looped('{}', 4000, `${'{'.repeat(25)}x${'}'.repeat(25)}`);
  const large = `${looped('"aaaaaaaa"', 19, 'x & x')}\nset l to {}\nrepeat 2000 times\nset l to l & {x}\nend repeat\ncount l`;
  const cases = [
    [nested, '목록과 레코드가 한도보다 깊이 겹쳤다 — 256겹까지다'],
    [looped('"aaaaaaaa"', 40, 'x & x'), '글자열이 한도를 넘었다 — 한 글자열은 4 MiB까지다'],
    [looped('{"aaaaaaaa"}', 40, 'x & x'), '목록이나 레코드의 항목이 한도를 넘었다 — 100000개까지다'],
    [large, '스크립트가 한 번에 쥔 값이 한도를 넘었다 — 모두 128 MiB까지다'],
  ];
  await onNotes({}, async (host) => {
    for (const [command, error] of cases) {
      assert.deepEqual(await query(host, 1, command), failed(1, 'query_failed', error, { delivery: 'not_sent', uncertain: false }), error);
      await commandRuns(host, error);
    }
    const commanded = await host.ask({ id: 2, op: 'command', bundle: NOTES, command: nested });
    assert.deepEqual(commanded, failed(2, 'command_failed', cases[0][1], { delivery: 'maybe_sent' }));
    await commandRuns(host, 'after the command');
  });
});

test('a result or a quoted value past what a reply may hold fails in a short line, and the program serves on', async () => {
  // 30 copies of 65,536 control characters: 1,966,200 bytes of text form, 11,796,660 in a reply,
  // where each goes out as the six bytes \u0001.
  const copies = `set s to "\u0001"\nrepeat 16 times\nset s to s & s\nend repeat\nset l to {${Array(30).fill('s').join(', ')}}`;
  const ran = { delivery: 'maybe_sent' };
  const read = { delivery: 'not_sent', uncertain: false };
  // The list's literal begins with {" and then one character for each control character.
  const quoted = `수가 와야 한다: {"${'\u0001'.repeat(198)}…`;
  // The application's own messages quote the reference, and the value it cannot take, alike.
  const missing = `name of note "${'\u0001'.repeat(186)}… 을(를) 찾을 수 없다`;
  const refused = `이 값은 넣을 수 없다: {a:"${'\u0001'.repeat(196)}…`;
  const cases = [
    ['command', `${copies}\nl`, 'command_failed', '명령은 실행됐지만 결과가 너무 크다 — 4 MiB까지다, 결과를 줄여라', ran],
    ['query', `${copies}\nl`, 'query_failed', '질의 결과가 너무 크다 — 4 MiB까지다, 결과를 줄여라', read],
    ['command', `${copies}\nl + 1`, 'command_failed', quoted, ran],
    ['query', `${copies}\nl + 1`, 'query_failed', quoted, read],
    ['query', `${copies}\nname of note s`, 'query_failed', missing, read],
    ['command', `${copies}\nset name of note 1 to {a:s}`, 'command_failed', refused, ran],
  ];
  await onNotes({}, async (host) => {
    for (const [op, command, code, error, extra] of cases) {
      host.send({ id: 1, op, bundle: NOTES, command });
      const line = await host.next();
      assert.ok(Buffer.byteLength(line) < 4 << 20, `${op}: a line of ${Buffer.byteLength(line)} bytes`);
      assert.deepEqual(JSON.parse(line), failed(1, code, error, extra), `${op}: ${command.slice(-5)}`);
      await commandRuns(host, `${op}: ${command.slice(-5)}`);
    }
  });
});

test('queries need no accessibility permission and run while the user types in the application', async () => {
  await onNotes({ permissions: { accessibility: false, screenCapture: false } }, async (host) => {
    assert.deepEqual(await host.command({ click: { at: [300, 300] } }), { ok: true });
    assert.deepEqual(await host.command({ key: { code: 0, text: 'a' } }), { ok: true });
    const reply = await query(host, 1, 'count notes');
    assert.deepEqual(reply, { id: 1, ok: true, result: { delivery: 'not_sent', readOnly: true, result: '3', via: 'query' } });
    const busy = await host.ask({ id: 2, op: 'command', bundle: NOTES, command: 'count notes' });
    assert.equal(busy.code, 'user_activity', JSON.stringify(busy));
  });
});

test('the gate stands in front of the component only while the query runs', async () => {
  await onNotes({}, async (host) => {
    await query(host, 1, 'count notes');
    await query(host, 2, 'set name of note 1 to "x"');
    const installed = (await journalOf(host)).filter((e) => e.by === 'language').map((e) => e.installed);
    const one = [
      { procedure: 'send', own: false, result: 0 },
      { procedure: 'active', own: false, result: 0 },
      { procedure: 'send', own: true, result: 0 },
      { procedure: 'active', own: true, result: 0 },
    ];
    assert.deepEqual(installed.slice(-8), [...one, ...one]);
  });
  await onNotes({ scripting: { failures: ['duplicate'] } }, async (host) => {
    assert.deepEqual(await query(host, 1, 'count notes'), failed(1, 'query_failed', '조회 명령을 확인하지 못했다', REFUSAL));
    assert.deepEqual(events(await journalOf(host)), []);
    await commandRuns(host, 'after a copy failed');
  });
});

test('the demo desktop\'s notes application answers a command and a query', async () => {
  const host = start({ control: true, env: { TAVRIN_SCENE: '' } });
  await host.next();
  try {
    const MEMO = 'com.example.memo';
    const found = await host.ask({ id: 1, op: 'find', bundle: MEMO });
    assert.equal(found.result.capabilities.scriptingDictionary, true, JSON.stringify(found));
    const made = await host.ask({ id: 2, op: 'command', bundle: MEMO, command: 'set body of note "장보기" to "우유, 빵"' });
    assert.deepEqual(made, { id: 2, ok: true, result: { via: 'command', result: '우유, 빵', delivery: 'sent' } });
    const read = await host.ask({ id: 3, op: 'query', bundle: MEMO, command: 'body of note "장보기"' });
    assert.deepEqual(read, { id: 3, ok: true, result: { delivery: 'not_sent', readOnly: true, result: '우유, 빵', via: 'query' } });
    const counted = await host.ask({ id: 4, op: 'query', bundle: MEMO, command: 'name of every note of folder "개인"' });
    assert.equal(counted.result.result, '{"장보기", "여행 계획"}');
  } finally {
    await host.finish();
  }
});
