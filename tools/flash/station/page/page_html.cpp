#include "tools/flash/station/page/page_html.h"

namespace {

// 32 tiles fit a 1920x1080 screen: 8 columns of 4 rows under a header of two lines; a phone
// gets one column and scrolls.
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
.title { display: flex; align-items: baseline; gap: 16px; }
h1 { margin: 0; font-size: 24px; }
#link { font-size: 15px; padding: 1px 10px; border-radius: 10px; background: #2e7d32; }
body[data-link="down"] #link { background: #b71c1c; }
.facts { display: flex; flex-wrap: wrap; gap: 4px 18px; margin-top: 4px; font-size: 14px;
  color: #b8bec6; }
.facts b, .facts code { color: #e8eaed; font-weight: 600; }
code { font-family: "DejaVu Sans Mono", Consolas, monospace; }
#factory[data-ok="no"], #held { color: #ff8a80; }
.banner { padding: 6px 12px; background: #b71c1c; color: #fff; font-size: 16px; }
main { display: grid; gap: 8px; padding: 8px;
  grid-template-columns: repeat(auto-fill, minmax(228px, 1fr)); grid-auto-rows: 228px; }
.tile { display: flex; flex-direction: column; gap: 3px; padding: 8px 10px; overflow: hidden;
  background: #262b31; border: 1px solid #3a4048; border-radius: 6px; font-size: 14px; }
.tile .top { display: flex; justify-content: space-between; gap: 6px; }
.tile .name { font-weight: 700; font-size: 16px; overflow: hidden; text-overflow: ellipsis;
  white-space: nowrap; direction: rtl; text-align: left; }
.tile .port { color: #b8bec6; white-space: nowrap; }
.tile .state { font-size: 16px; }
.tile .bar { height: 10px; background: #3a4048; border-radius: 5px; overflow: hidden;
  visibility: hidden; }
.tile[data-state="writing"] .bar { visibility: visible; }
.tile .fill { height: 100%; width: 0; background: #42a5f5; }
.tile .device { color: #b8bec6; min-height: 1.3em; }
.tile .result { flex: 1; min-height: 44px; display: flex; align-items: center; justify-content: center;
  font-size: 36px; font-weight: 700; border-radius: 4px; background: #333a42; color: #b8bec6; }
.tile[data-ground="good"] .result { background: #2e7d32; color: #fff; }
.tile[data-ground="bad"] .result { background: #c62828; color: #fff; }
.tile .reason { flex-shrink: 0; font-size: 12px; color: #ffcdd2; max-height: 3.9em;
  overflow: hidden; }
.tile .counts { color: #b8bec6; }
@media (max-width: 600px) { main { grid-auto-rows: auto; } .tile .result { min-height: 72px; } }
</style>
</head>
<body data-link="down">
<header>
  <div class="title"><h1 id="station"></h1><span id="link">连接中</span><span id="ended"></span></div>
  <div class="facts">
    <span>固件 <b id="file"></b>（<span id="size"></span> 字节）</span>
    <span>SHA-256 <code id="sha"></code></span>
    <span>CRC16 <code id="crc"></code></span>
    <span>型号 <b id="model"></b></span>
    <span>波特率 <b id="baud"></b></span>
    <span>记录 <code id="journal"></code></span>
    <span id="factory"></span>
    <span id="held"></span>
  </div>
</header>
<div id="cut" class="banner" hidden>与工位的连接已断开，正在重新连接…</div>
<main id="slots"></main>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
const put = (el, value) => { el.textContent = value == null ? "" : String(value); };
let tiles = [];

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
  el.state = part(tile, "state");
  el.fill = part(part(tile, "bar"), "fill");
  el.device = part(tile, "device");
  el.result = part(tile, "result");
  el.reason = part(tile, "reason");
  el.counts = part(tile, "counts");
  return el;
}

function showTile(t) {
  const el = tiles[t.index];
  if (!el) return;
  el.tile.dataset.slot = t.name;
  el.tile.dataset.state = t.state;
  el.tile.dataset.ground = t.ground;
  put(el.nameText, t.name);
  el.name.title = t.name;
  put(el.port, t.port);
  put(el.state, t.state_text);
  el.fill.style.width = t.percent + "%";
  put(el.device, [t.model, t.version].filter((x) => x).join(" "));
  put(el.result, t.result_word || "—");
  put(el.reason, t.ground === "bad" ? t.reason : "");
  put(el.counts, "共" + t.attempts + " 成功" + t.upgraded + " 失败" + t.failed +
      (t.yield == null ? "" : " 良率 " + t.yield + "%"));
}

function showStation(s) {
  document.title = s.name + " · 生产工位";
  put($("station"), s.name);
  put($("file"), s.file);
  put($("size"), s.file_size);
  put($("sha"), s.file_sha256_12);
  $("sha").title = s.file_sha256;
  put($("crc"), s.file_crc16);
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
  put($("ended"), s.ended ? "工位已结束" : "");
}

function showAll(state) {
  const main = $("slots");
  main.textContent = "";
  tiles = state.slots.map(() => makeTile());
  tiles.forEach((el) => main.appendChild(el.tile));
  showStation(state.station);
  state.slots.forEach(showTile);
}

function linked(up) {
  document.body.dataset.link = up ? "up" : "down";
  put($("link"), up ? "实时" : "已断开");
  $("cut").hidden = up;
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

const char *PageHtml() {
    return kPage;
}
