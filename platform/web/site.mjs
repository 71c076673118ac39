// Puts the browser version's site together from the compiled module and the art pack:
//
//   index.html             the page (platform/web/index.html with this build's version in it)
//   sw.js                  the service worker, with this build's version and its file list
//   manifest.webmanifest   the installed app: names, icons, full screen, landscape, colours
//   icons/                 made from the start screen's icon picture (icons.cpp, under Node)
//   v/<version>/           everything else of this build, under a name no other build shares:
//     host.js, page.js     the host stand-in and the page's own script
//     index.js, .wasm      the game
//     assets.json          the index of the packs and songs
//     packs/<n>-<name>.bin the art pack split in the order it is needed: pack 0, downloaded
//                          before the first frame, holds the start screen's pictures and every
//                          small file (particles, lists, effects); then the main menu's and the
//                          shared pictures with the fonts, the level map's, each activity's (in
//                          level order), then any other list's, then the pictures of no list
//     music/<song>         the songs (platform/web/songs.txt), fetched one by one when played
//
// The version is a hash of everything the site serves, so that a new build gets new file names
// and a new service worker, and a page never mixes files of two builds. Beside every file that
// compresses well lies its gzip form (NAME.gz), for a host that serves those as they are (nginx's
// gzip_static); a host that compresses by itself does as well.
//
//     node platform/web/site.mjs --module build/web/module --assets build/release/assets \
//       --icons-tool build/web/module/icons.js --out build/web/site [--stamp TEXT]
import { createHash } from 'node:crypto';
import { gzipSync } from 'node:zlib';
import { execFileSync } from 'node:child_process';
import {
  existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync,
} from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const need of ['module', 'assets', 'icons-tool', 'out']) {
  if (!args[need]) {
    console.error(`site: --${need} is missing`);
    process.exit(2);
  }
}
const moduleDir = resolve(args.module), assetDir = resolve(args.assets), out = resolve(args.out);
const fail = (why) => {
  console.error('site: ' + why);
  process.exit(1);
};

// --- The art pack ---------------------------------------------------------------------------
function walk(dir) {
  const files = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = join(dir, entry.name);
    if (entry.isDirectory()) files.push(...walk(full));
    else if (entry.isFile()) files.push(relative(assetDir, full).split(sep).join('/'));
  }
  return files;
}
// The generators' own records (a dot file, manifest.txt, placeholders.txt, tones.txt) are not
// served: the game reads no text file.
const files = walk(assetDir).filter((f) => !f.split('/').pop().startsWith('.') && !f.endsWith('.txt')).sort();
if (!files.length) fail(`no art pack in ${assetDir}`);
const isPicture = (name) => name.toLowerCase().endsWith('.png');
const isFont = (name) => /\.(ttf|otf|ttc)$/i.test(name);

// The songs, by the site's list of names and patterns.
const patterns = readFileSync(join(here, 'songs.txt'), 'utf8').split('\n').map((l) => l.trim())
  .filter((l) => l && !l.startsWith('#'));
const songs = new Set();
for (const pattern of patterns) {
  const re = new RegExp('^' + pattern.split('*').map((p) => p.replace(/[.+?^${}()|[\]\\]/g, '\\$&')).join('.*') + '$');
  const matched = files.filter((f) => re.test(f));
  if (!matched.length) fail(`songs.txt: "${pattern}" names no file of the art pack`);
  matched.forEach((f) => songs.add(f));
}

// The groups in the order they are needed; each a pack of its own. A list not named here comes
// after them, alphabetically.
const ORDER = [
  ['start', ['StartScreen']],
  ['menu', ['MainScreen', 'shared', 'Particle', 'setting_penal', 'ExitPopoupView']],
  ['map', ['LevelScreen']],
  ...['TempleInside', 'ArtiView', 'TempleOutSide', 'Dressup', 'CleaningView', 'LadduView',
    'MantraView', 'BhajanView', 'ThaliView', 'MiniGame'].map((c) => [c, [c]]),
];
const lists = files.filter((f) => f.endsWith('.preload')).map((f) => f.slice(0, -'.preload'.length));
const named = new Set(ORDER.flatMap(([, l]) => l));
const groups = [...ORDER, ...lists.filter((l) => !named.has(l)).sort().map((l) => [l, [l]])];
const packs = groups.map(([name, of]) => ({ name, lists: of, files: [] }));
const packOf = new Map();
const listPack = [];
packs.forEach((pack, i) => {
  for (const list of pack.lists) {
    if (!existsSync(join(assetDir, list + '.preload'))) continue;
    listPack.push([list + '.preload', i]);
    for (const line of readFileSync(join(assetDir, list + '.preload'), 'utf8').split('\n')) {
      const name = line.replace(/\r$/, '');
      if (name && isPicture(name) && files.includes(name) && !packOf.has(name)) packOf.set(name, i);
    }
  }
});
const rest = { name: 'rest', lists: [], files: [] };
for (const name of files) {
  if (songs.has(name)) continue;
  if (isPicture(name)) {
    if (packOf.has(name)) packs[packOf.get(name)].files.push(name);
    else rest.files.push(name);
  } else if (isFont(name)) {
    packs[1].files.push(name);  // read by labels, which no scene before the main menu shows
  } else {
    packs[0].files.push(name);  // read at once by whatever loads it: there before anything runs
  }
}
if (rest.files.length) packs.push(rest);
const used = packs.filter((p, i) => i === 0 || p.files.length);

// --- The version folder -----------------------------------------------------------------------
rmSync(out, { recursive: true, force: true });
const staging = join(out, 'v', 'next');
mkdirSync(join(staging, 'packs'), { recursive: true });
mkdirSync(join(staging, 'music'), { recursive: true });
const hash = createHash('sha256');
const served = [];  // [path under the version folder, bytes] of what the service worker keeps
const put = (path, bytes, keep = true) => {
  writeFileSync(join(staging, path), bytes);
  hash.update(path + '\0').update(bytes);
  if (keep) served.push([path, bytes.length]);
};
for (const f of ['host.js', 'page.js']) put(f, readFileSync(join(here, f)));
for (const f of ['index.js', 'index.wasm']) put(f, readFileSync(join(moduleDir, f)));

// assets.json: each pack's url, bytes and files ([name, bytes], and for a picture after pack 0 the
// hex of its IHDR chunk's data, which the game takes its size from until it lands), the songs
// ([name, url, bytes]) and which pack each preload list's pictures are in. The page writes the
// game's index of the later files from it (WebAssets.h).
const packIndex = used.map((pack, n) => {
  const url = `packs/${n}-${pack.name}.bin`;
  const parts = pack.files.map((name) => readFileSync(join(assetDir, name)));
  put(url, Buffer.concat(parts));
  const entries = pack.files.map((name, k) => {
    const bytes = parts[k];
    if (n === 0 || !isPicture(name)) return [name, bytes.length];
    // The signature and IHDR chunk every PNG starts with.
    const sig = '89504e470d0a1a0a0000000d49484452';
    if (bytes.length < 33 || bytes.subarray(0, 16).toString('hex') !== sig) fail(`${name} is not a PNG file`);
    return [name, bytes.length, bytes.subarray(16, 29).toString('hex')];
  });
  return { name: pack.name, url, bytes: parts.reduce((s, b) => s + b.length, 0), files: entries };
});
const songIndex = [...songs].sort().map((name) => {
  const bytes = readFileSync(join(assetDir, name));
  put('music/' + name, bytes, false);
  return [name, 'music/' + encodeURIComponent(name), bytes.length];
});
const listIndex = listPack.map(([list, n]) => [list, used.indexOf(packs[n])]).filter(([, p]) => p > 0);
const index = { packs: packIndex, songs: songIndex, lists: listIndex };
put('assets.json', Buffer.from(JSON.stringify(index)));

// --- Icons and the manifest -----------------------------------------------------------------
mkdirSync(join(out, 'icons'), { recursive: true });
const icon = join(assetDir, 'StartScreen_Icon.png'), scene = join(assetDir, 'StartScreen_BG.png');
const colour = execFileSync('node', ['--no-experimental-fetch', resolve(args['icons-tool']), icon, scene,
  join(out, 'icons')], { encoding: 'utf8' }).trim().split('\n').pop();
if (!/^#[0-9a-f]{6}$/.test(colour)) fail(`the icon tool gave no colour (${colour})`);
const icons = ['icon-192.png', 'icon-512.png', 'icon-maskable-512.png'];
for (const f of icons) hash.update(readFileSync(join(out, 'icons', f)));
const manifest = {
  name: 'Velmorati', short_name: 'Velmorati',
  description: 'A gentle devotional game for children: the temple, the aarti, the bhajans and more.',
  id: './', start_url: './', scope: './', display: 'fullscreen', orientation: 'landscape',
  background_color: colour, theme_color: colour,
  icons: [
    { src: 'icons/icon-192.png', sizes: '192x192', type: 'image/png', purpose: 'any' },
    { src: 'icons/icon-512.png', sizes: '512x512', type: 'image/png', purpose: 'any' },
    { src: 'icons/icon-maskable-512.png', sizes: '512x512', type: 'image/png', purpose: 'maskable' },
  ],
};
const manifestText = JSON.stringify(manifest, null, 1) + '\n';
hash.update(manifestText);

const pageTemplate = readFileSync(join(here, 'index.html'), 'utf8');
const workerTemplate = readFileSync(join(here, 'sw.js'), 'utf8');
hash.update(pageTemplate).update(workerTemplate).update(args.stamp || '');
const version = hash.digest('hex').slice(0, 12);
const base = `v/${version}/`;
renameSync(staging, join(out, 'v', version));

writeFileSync(join(out, 'manifest.webmanifest'), manifestText);
const page = pageTemplate.replaceAll('{{VERSION}}', version).replaceAll('{{THEME}}', colour)
  .replaceAll('{{WASM_BYTES}}', String(served.find(([p]) => p === 'index.wasm')[1]))
  .replaceAll('{{PACK0_BYTES}}', String(packIndex[0].bytes));
writeFileSync(join(out, 'index.html'), page);
const keep = ['./', 'manifest.webmanifest', ...icons.map((f) => 'icons/' + f),
  ...served.map(([p]) => base + p.split('/').map(encodeURIComponent).join('/'))];
writeFileSync(join(out, 'sw.js'), workerTemplate.replace('{{VERSION}}', version)
  .replace('{{FILES}}', JSON.stringify(keep, null, 1)));

// --- Compressed copies ----------------------------------------------------------------------------
function compressAll(dir) {
  let saved = 0;
  for (const name of walkAll(dir)) {
    if (name.endsWith('.gz') || /\.(png|mp3)$/i.test(name)) continue;
    const bytes = readFileSync(name);
    const packed = gzipSync(bytes, { level: 9 });
    if (packed.length > bytes.length * 0.9) continue;
    writeFileSync(name + '.gz', packed);
    saved += bytes.length - packed.length;
  }
  return saved;
}
function walkAll(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walkAll(join(dir, e.name)) : [join(dir, e.name)]);
}
compressAll(out);
const gzSize = (path) => {
  try {
    return readFileSync(join(out, path + '.gz')).length;
  } catch {
    return readFileSync(join(out, path)).length;
  }
};

// --- What a first visit downloads --------------------------------------------------------------
const first = Buffer.byteLength(page) + served.filter(([p]) =>
  ['host.js', 'page.js', 'index.js', 'index.wasm', 'assets.json', packIndex[0].url].includes(p))
  .reduce((s, [, b]) => s + b, 0);
const firstGzip = gzSize('index.html') + ['host.js', 'page.js', 'index.js', 'index.wasm', 'assets.json', packIndex[0].url]
  .reduce((s, p) => s + gzSize(base + p), 0);
const laterBytes = packIndex.slice(1).reduce((s, p) => s + p.bytes, 0);
const songBytes = songIndex.reduce((s, [, , b]) => s + b, 0);
const summary = { version, firstFrameBytes: first, firstFrameBytesGzip: firstGzip, packs: packIndex.map((p) => [p.name, p.bytes]),
  laterBytes, songs: songIndex.length, songBytes };
writeFileSync(join(out, '..', 'site-summary.json'), JSON.stringify(summary, null, 1) + '\n');
const mb = (b) => (b / 1e6).toFixed(2) + ' MB';
console.log(`site: version ${version}: ${mb(first)} before the first frame (${mb(firstGzip)} compressed; pack 0 ${mb(packIndex[0].bytes)}), ` +
  `${mb(laterBytes)} in ${packIndex.length - 1} later packs, ${songIndex.length} songs ${mb(songBytes)} fetched when played`);
