// The notes scene the scripting suites share: a notes application whose dictionary is bound to
// its windows and table rows, a files application it refers into, and a plain one without a
// dictionary; the program on it with a control channel.
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start } from './host.mjs';

const row = (y, name, folder, tags) => ({
  role: 'AXRow',
  frame: [150, y, 450, 24],
  attributes: { tags: { array: tags } },
  children: [
    { role: 'AXStaticText', frame: [150, y, 200, 24], attributes: { AXValue: name } },
    { role: 'AXStaticText', frame: [350, y, 250, 24], attributes: { AXValue: folder } },
  ],
});

export const DICTIONARY = {
  classes: [
    { name: 'window', plural: 'windows', code: 'cwin', windows: true, properties: [{ name: 'name', code: 'pnam', attribute: 'AXTitle' }] },
    {
      name: 'note',
      plural: 'notes',
      code: 'note',
      rows: 'notes',
      properties: [
        { name: 'name', code: 'pnam', attribute: 'AXValue', child: 0 },
        { name: 'folder', code: 'fldr', attribute: 'AXValue', child: 1 },
        { name: 'tags', code: 'tags', attribute: 'tags' },
        { name: 'attachment', code: 'atch', refers: { pid: 502, class: 'cwin', term: 'window', index: 1 } },
        { name: 'source', code: 'srce', refers: { remote: 'eppc://far/notes', class: 'cwin', term: 'window', index: 1 } },
      ],
    },
    { name: 'folder', plural: 'folders', code: 'cfol', rows: 'folders', properties: [{ name: 'name', code: 'pnam', attribute: 'AXValue', child: 0 }], elements: [{ class: 'note', match: 'folder' }] },
  ],
  commands: [
    { name: 'archive', code: 'NoteArch', parameters: [{ name: 'into', code: 'arIn' }], sets: { folder: 'into' }, result: true },
    { name: 'sync', code: 'NoteSync', error: { number: 1002, message: '동기화 서버에 닿지 못했다' } },
  ],
};

export function notesScene({ dictionary = DICTIONARY, timeline, permissions, scripting } = {}) {
  return {
    ...(permissions ? { permissions } : {}),
    ...(scripting ? { scripting } : {}),
    applications: [
      {
        pid: 501,
        bundleId: 'com.example.notes',
        name: '메모',
        bundlePath: 'Notes.app',
        active: true,
        windows: [
          {
            number: 11,
            title: '메모',
            frame: [0, 0, 600, 400],
            main: true,
            focused: true,
            tree: {
              children: [
                {
                  id: 'folders',
                  role: 'AXTable',
                  frame: [0, 0, 150, 400],
                  children: ['Inbox', 'Work'].map((name, k) => ({
                    role: 'AXRow',
                    frame: [0, k * 24, 150, 24],
                    children: [{ role: 'AXStaticText', frame: [0, k * 24, 150, 24], attributes: { AXValue: name } }],
                  })),
                },
                {
                  id: 'notes',
                  role: 'AXTable',
                  frame: [150, 0, 450, 400],
                  children: [row(0, 'Plan', 'Work', [1]), row(24, 'Shopping', 'Inbox', []), row(48, 'Budget', 'Work', [2, 3])],
                },
              ],
            },
          },
          { number: 12, title: '보관함', frame: [40, 40, 400, 300] },
        ],
        ...(dictionary ? { dictionary } : {}),
      },
      {
        pid: 502,
        bundleId: 'com.example.files',
        name: '파일',
        bundlePath: 'Files.app',
        windows: [{ number: 21, title: '문서', frame: [700, 0, 300, 300] }],
        dictionary: { classes: [{ name: 'window', plural: 'windows', code: 'cwin', windows: true, properties: [{ name: 'name', code: 'pnam', attribute: 'AXTitle' }] }] },
      },
      { pid: 503, bundleId: 'com.example.plain', name: '평범', bundlePath: 'Plain.app', windows: [{ number: 31, title: '평범', frame: [0, 500, 300, 200] }] },
    ],
    ...(timeline ? { timeline } : {}),
  };
}

// The scene's bundles on disk (the notes and files applications declare a dictionary, the plain
// one none), the program on it with a control channel, and cleaning up.
export async function onNotes(options, body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrin-commands-'));
  try {
    for (const [name, sdef] of [['Notes.app', true], ['Files.app', true], ['Plain.app', false]]) {
      const resources = join(dir, name, 'Contents', 'Resources');
      mkdirSync(resources, { recursive: true });
      if (sdef) writeFileSync(join(resources, `${name.replace('.app', '')}.sdef`), '');
    }
    const path = join(dir, 'scene.json');
    writeFileSync(path, JSON.stringify({ version: 1, bundles: dir, ...notesScene(options) }));
    const host = start({ control: true, env: { TAVRIN_SCENE: path } });
    await host.next();
    try {
      await body(host);
    } finally {
      await host.finish();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export const NOTES = 'com.example.notes';
export const events = (journal) => journal.filter((e) => e.by === 'script').map((e) => e.event).filter(Boolean);
