/*
 * Holds the whole station page as one raw string and hands it out. In the browser the script opens
 * /events: a state event rebuilds the tiles and the header, a station event redraws the header
 * alone, and a slot event changes the tile at its index. Tiles are found by their position in the
 * array the last whole state filled, so an index outside it makes the page fetch /api/state
 * instead. Layout derives the type unit from the tile size, and each tile's text is then fitted by
 * measuring it, so a tile is fitted again after its text changes.
 */
#include "tools/flash/station/page/page_html.h"

namespace {

// The tiles fill the screen for the number of slots there are, as large as they can be (three
// slots on a 1920x1080 screen are a third of it each; 32 are 8 columns of 4 there), and the
// type grows with them; a phone gets one column and scrolls down only. A tile's large area
// shows the board in the slot now; a reason that does not fit is set smaller, then the tile
// grows: nothing is cut.
const char kPage[] = R"PAGE(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>生产工位</title>
<style>
* { box-sizing: border-box; }
html, body { margin: 0; background: #1b1f24; color: #e8eaed;
  font-family: "Noto Sans CJK SC", "Microsoft YaHei", "PingFang SC", sans-serif; }
header { padding: 8px 12px 6px; background: #262b31; border-bottom: 1px solid #3a4048; }
.title { display: flex; flex-wrap: wrap; align-items: baseline; gap: 4px 16px; }
h1 { margin: 0; font-size: clamp(22px, 1.6vw, 32px); overflow-wrap: anywhere; }
#link { font-size: 15px; padding: 1px 10px; border-radius: 10px; background: #2e7d32; }
body[data-link="down"] #link { background: #b71c1c; }
#ended { font-size: clamp(18px, 1.3vw, 26px); font-weight: 700; color: #ffcc80; }
.facts { display: flex; flex-wrap: wrap; gap: 4px 18px; margin-top: 4px;
  font-size: clamp(14px, 0.9vw, 18px); color: #b8bec6; }
.facts span { overflow-wrap: anywhere; }
.facts b, .facts code { color: #e8eaed; font-weight: 600; }
code { font-family: "DejaVu Sans Mono", Consolas, monospace; }
#factory[data-ok="no"] { color: #ff8a80; }
.banner { padding: 6px 12px; background: #b71c1c; color: #fff; font-size: clamp(18px, 1.4vw, 28px);
  font-weight: 700; overflow-wrap: anywhere; }
.banner.refused { background: #ffa000; color: #1b1f24; }
main { --u: 16px; display: grid; gap: 8px; padding: 8px;
  grid-template-columns: repeat(auto-fill, minmax(228px, 1fr)); grid-auto-rows: minmax(228px, auto); }
.tile { display: flex; flex-direction: column; gap: calc(var(--u) * 0.25); min-width: 0;
  padding: calc(var(--u) * 0.45) calc(var(--u) * 0.55); overflow: hidden; background: #262b31;
  border: 2px solid #3a4048; border-radius: 6px; line-height: 1.3;
  font-size: max(12px, calc(var(--u) * 0.7)); }
.tile .top { display: flex; justify-content: space-between; align-items: baseline;
  gap: calc(var(--u) * 0.5); font-size: var(--u); }
.tile .name { font-weight: 700; overflow: hidden; text-overflow: ellipsis;
  white-space: nowrap; direction: rtl; text-align: left; }
.tile .port { color: #b8bec6; white-space: nowrap; }
.tile .port[data-same] { visibility: hidden; }
/* The large area: what it holds never shrinks; past its box it is set smaller (the script),
   and past that the tile grows. */
.tile .big { flex: 1 1 0; min-height: calc(var(--u) * 4); display: flex; flex-direction: column;
  align-items: center; justify-content: safe center; gap: calc(var(--u) * 0.3); overflow: hidden;
  padding: calc(var(--u) * 0.35) calc(var(--u) * 0.5); border-radius: 4px; text-align: center;
  background: #333a42; color: #aab1ba; }
.tile .big > * { flex: none; max-width: 100%; }
.tile .headline { display: flex; flex-wrap: wrap; justify-content: center; gap: 0 0.35em;
  font-size: calc(var(--u) * 2.4); font-weight: 700; line-height: 1.1; }
.tile[data-ground="bad"] .headline, .tile[data-ground="refused"] .headline {
  font-size: calc(var(--u) * 2); }
.tile .word, .tile .reason { overflow-wrap: anywhere; }
.tile .bar { width: 100%; height: calc(var(--u) * 0.6); background: rgba(0, 0, 0, 0.3);
  border-radius: calc(var(--u) * 0.3); overflow: hidden; }
.tile .fill { height: 100%; width: 0; background: #fff; }
.tile .reason { font-weight: 600; line-height: 1.25; }
.tile .percent:empty, .tile .reason:empty, .tile .bar[hidden] { display: none; }
.tile[data-ground="busy"] .big { background: #1565c0; color: #fff; }
.tile[data-ground="good"] .big { background: #2e7d32; color: #fff; }
.tile[data-ground="bad"] .big { background: #c62828; color: #fff; }
.tile[data-ground="refused"] { border-color: #ffa000; }
.tile[data-ground="refused"] .big { background: #ffa000; color: #1b1f24; }
.tile .info, .tile .foot { display: flex; justify-content: space-between;
  gap: calc(var(--u) * 0.5); min-height: 1.3em; color: #b8bec6; white-space: nowrap; }
.tile .state { overflow: hidden; text-overflow: ellipsis; }
.tile .device, .tile .last { flex: none; }
.tile .last { font-weight: 700; }
.tile .last[data-ground="good"] { color: #81c784; }
.tile .last[data-ground="bad"] { color: #ff8a80; }
.tile .counts { overflow: hidden; text-overflow: ellipsis; margin-left: auto; }
</style>
</head>
<body data-link="down">
<header>
  <div class="title"><h1 id="station"></h1><span id="link">连接中</span><span id="ended"></span></div>
  <div class="facts">
    <span>固件 <b id="file"></b></span>
    <span>映像 <b id="size"></b> 字节</span>
    <span>SHA-256 <code id="sha"></code></span>
    <span>CRC16 <code id="crc"></code></span>
    <span id="file-facts" hidden>文件 <b id="file-size"></b> 字节，SHA-256 <code id="file-sha"></code></span>
    <span>型号 <b id="model"></b></span>
    <span>波特率 <b id="baud"></b></span>
    <span>记录 <code id="journal"></code></span>
    <span id="factory"></span>
  </div>
</header>
<div id="held" class="banner" hidden></div>
<div id="unusable" class="banner refused" hidden>所有槽位都不可用：工位无法升级任何设备，原因见各槽位</div>
<div id="cut" class="banner" hidden>与工位的连接已断开，正在重新连接…</div>
<main id="slots"></main>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
const put = (el, value) => { el.textContent = value == null ? "" : String(value); };
let tiles = [];
let unit = 16;     // the tiles' type unit, px: the tiles' size sets it

function part(tile, cls, tag) {
  const el = document.createElement(tag || "div");
  el.className = cls;
  tile.appendChild(el);
  return el;
}

function makeTile() {
  const tile = document.createElement("section");
  tile.className = "tile";
  const top = part(tile, "top");
  const el = { tile: tile, name: part(top, "name", "span"), port: part(top, "port", "span") };
  // A long name (a hub's path) is cut at its start: its end says which socket it is.
  el.nameText = part(el.name, "", "bdi");
  const big = part(tile, "big");
  el.big = big;
  el.headline = part(big, "headline");
  el.word = part(el.headline, "word", "span");
  el.percent = part(el.headline, "percent", "span");
  el.bar = part(big, "bar");
  el.fill = part(el.bar, "fill");
  el.reason = part(big, "reason");
  const info = part(tile, "info");
  el.state = part(info, "state", "span");
  el.device = part(info, "device", "span");
  const foot = part(tile, "foot");
  el.last = part(foot, "last", "span");
  el.counts = part(foot, "counts", "span");
  return el;
}

// The large area's words whole, as large as the tile lets them be: the reason is set smaller
// step by step down to a size still read from a distance, then the large word, and past that
// the tile grows.
function fitBig(el) {
  const big = el.big, reason = el.reason, headline = el.headline;
  // Fitted again only when what it holds or the tile's size changes (a percent only by its
  // length): a busy slot's tile changes ten times a second.
  const key = () => [el.tile.dataset.ground, el.word.textContent, el.percent.textContent.length,
                     reason.textContent, unit, el.tile.clientWidth, el.tile.clientHeight].join("|");
  if (el.fitted === key()) return;
  big.style.minHeight = "";
  headline.style.fontSize = "";
  const over = () => big.scrollHeight > big.clientHeight + 1;
  let size = Math.round(unit * 1.2);
  const least = Math.min(size, 14);
  reason.style.fontSize = size + "px";
  while (over() && size > least) {
    size = Math.max(least, Math.floor(size * 0.9));
    reason.style.fontSize = size + "px";
  }
  let word = parseFloat(getComputedStyle(headline).fontSize);
  const smallest = Math.max(18, unit * 1.2);
  while (over() && word > smallest) {
    word = Math.max(smallest, Math.floor(word * 0.9));
    headline.style.fontSize = word + "px";
  }
  if (over()) big.style.minHeight = big.scrollHeight + "px";
  el.fitted = key();
}

function showTile(t) {
  const el = tiles[t.index];
  if (!el) { reload(); return; }
  const now = t.now;
  el.tile.dataset.slot = t.name;
  el.tile.dataset.state = t.state;
  el.tile.dataset.ground = now.ground;
  put(el.nameText, t.name);
  el.name.title = t.name;
  put(el.port, t.port);
  // A slot named by its COM name needs it once.
  if (t.port === t.name) el.port.dataset.same = ""; else delete el.port.dataset.same;
  put(el.word, now.word);
  put(el.percent, now.percent == null ? "" : now.percent + "%");
  el.bar.hidden = now.percent == null;
  el.fill.style.width = (now.percent || 0) + "%";
  put(el.reason, now.reason);
  el.reason.title = now.reason || "";
  // The station's words for the state, where they add to the large word.
  put(el.state, t.state === "refused" || t.state_text === now.word ? "" : t.state_text);
  el.state.title = t.state_text;
  put(el.device, [t.model, t.version].filter((x) => x).join(" "));
  // An earlier board's result, small, while the large area shows the board there now.
  const earlier = t.last && (now.ground === "waiting" || now.ground === "busy" ||
                             now.ground === "refused");
  put(el.last, earlier ? "上次：" + t.last.result_word : "");
  el.last.dataset.ground = earlier ? t.last.ground : "";
  el.last.title = earlier && t.last.reason ? t.last.reason : "";
  put(el.counts, "共" + t.attempts + " 成功" + t.upgraded + " 失败" + t.failed +
      (t.yield_text == null ? "" : " 良率 " + t.yield_text));
  fitBig(el);
  showUnusable();
}

// Every slot refused: a station that can upgrade nothing says so above its tiles.
function showUnusable() {
  const all = tiles.length > 0 && tiles.every((el) => el.tile.dataset.ground === "refused");
  if ($("unusable").hidden === all) {
    $("unusable").hidden = !all;
    layout();
  }
}

function showStation(s) {
  document.title = s.name + " · 生产工位";
  put($("station"), s.name);
  put($("file"), s.file);
  // What the device receives; the file's own facts follow when they differ (a HEX file).
  const image = s.image_sha256 || s.file_sha256;
  put($("size"), s.image_sha256 ? s.image_size : s.file_size);
  put($("sha"), image.slice(0, 12));
  $("sha").title = image;
  put($("crc"), s.file_crc16);
  $("file-facts").hidden = image === s.file_sha256;
  put($("file-size"), s.file_size);
  put($("file-sha"), s.file_sha256_12);
  $("file-sha").title = s.file_sha256;
  put($("model"), s.model || (s.block_size + " 字节块"));
  put($("baud"), s.baud);
  put($("journal"), s.journal);
  const f = s.factory_db;
  const factory = $("factory");
  if (!f) {
    put(factory, "");
  } else if (f.line) {
    factory.dataset.ok = "no";
    put(factory, f.line);
  } else {
    factory.dataset.ok = f.connected ? "yes" : "no";
    put(factory, "工厂数据库" + (f.connected ? "已连接" : "连接中") +
        (f.waiting ? "，" + f.waiting + " 条记录待上传" : "") +
        (f.refused ? "，" + f.refused + " 条记录被拒绝" : "") + "（" + f.address + "）");
  }
  put($("held"), s.held ? "记录无法写入，工位暂停：" + s.held : "");
  $("held").hidden = !s.held;
  put($("ended"), s.ended ? "工位已结束" : "");
  layout();
}

function showAll(state) {
  const main = $("slots");
  main.textContent = "";
  tiles = state.slots.map(() => makeTile());
  tiles.forEach((el) => main.appendChild(el.tile));
  showStation(state.station);
  state.slots.forEach(showTile);
  showUnusable();
  layout();
}

// A change for a tile the page does not have: the whole state is read anew.
let reloading = false;
function reload() {
  if (reloading) return;
  reloading = true;
  fetch("/api/state").then((r) => r.json()).then(showAll).catch(() => {})
    .finally(() => { reloading = false; });
}

// The columns that make the tiles largest on this screen, with a tile a little wider than
// tall at best; the type unit follows the tile's size.
function layout() {
  const main = $("slots");
  const n = tiles.length;
  if (n === 0) return;
  const gap = 8;
  // A phone: one column, each tile as tall as it needs.
  if (innerWidth < 600) {
    unit = 16;
    main.style.gridTemplateColumns = "minmax(0, 1fr)";
    main.style.gridAutoRows = "minmax(200px, auto)";
  } else {
    const across = main.clientWidth - 2 * gap;
    const down = innerHeight - main.getBoundingClientRect().top - window.scrollY - 2 * gap;
    let best = -1, columns = 1, width = 0, height = 0;
    for (let c = 1; c <= n; ++c) {
      const r = Math.ceil(n / c);
      const w = (across - (c - 1) * gap) / c, h = (down - (r - 1) * gap) / r;
      const score = Math.min(w, h * 1.2);
      if (score > best) { best = score; columns = c; width = w; height = h; }
    }
    height = Math.max(Math.floor(height), 120);
    unit = Math.max(10, Math.min(40, Math.floor(Math.min(width / 15, height / 12))));
    main.style.gridTemplateColumns = "repeat(" + columns + ", minmax(0, 1fr))";
    main.style.gridAutoRows = "minmax(" + height + "px, auto)";
  }
  main.style.setProperty("--u", unit + "px");
  tiles.forEach(fitBig);
}
addEventListener("resize", layout);

function linked(up) {
  document.body.dataset.link = up ? "up" : "down";
  put($("link"), up ? "实时" : "已断开");
  if ($("cut").hidden !== up) {
    $("cut").hidden = up;
    layout();
  }
}

// The browser takes the feed up again by itself after a cut; a feed refused outright is
// opened anew. A feed that ends and is taken up again at once (a server that answers each
// piece on its own) is no cut: the page says so only when it stays away.
let away = null;
function follow() {
  const source = new EventSource("/events");
  source.onopen = () => { clearTimeout(away); away = null; linked(true); };
  source.addEventListener("state", (e) => showAll(JSON.parse(e.data)));
  source.addEventListener("station", (e) => showStation(JSON.parse(e.data)));
  source.addEventListener("slot", (e) => showTile(JSON.parse(e.data)));
  source.onerror = () => {
    if (source.readyState === EventSource.CLOSED) {
      source.close();
      setTimeout(follow, 2000);
    }
    if (away === null)
      away = setTimeout(() => {
        away = null;
        if (source.readyState !== EventSource.OPEN) linked(false);
      }, 1500);
  };
}
follow();
</script>
</body>
</html>
)PAGE";

} // namespace

// The script reads the JSON by key and nothing checks the two against each other at build time.
// The ground in a slot's "now" object selects the CSS colours, so a value without a rule leaves
// the large area grey; when it is "refused" on every tile, the banner above them appears. A null
// percent hides the bar, while 0 shows "0%" with an empty one. A null reason becomes empty text,
// which the style hides. The document must not contain a closing parenthesis followed by PAGE and
// a double quote, since that ends the raw string.
const char *PageHtml() {
    // Static storage: the pointer stays valid for the whole run and is not the caller's to free.
    // As an example of the sizes the script picks, take three slots, 1904px across and 914px down.
    // One column scores 359, two score 543 and three score 629, so three win with tiles about
    // 629px wide. The unit would be 41 and is capped at 40. A reason then starts at 48px and
    // shrinks by tenths to 14px at the least; only after that does the headline shrink, down to
    // 48px, and only then does the tile grow.
    return kPage;
}
