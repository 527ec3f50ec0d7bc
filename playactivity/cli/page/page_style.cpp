#include "page_style.h"

#include <algorithm>

#include "page_markup.h"

namespace playactivity_cli {

namespace {

using playactivity::Text;

constexpr char kStyle[] = R"css(
:root{color-scheme:light dark;--bg:#f6f7f9;--card:#fff;--ink:#1d2330;--muted:#586173;--line:#e3e6eb;
--l0:#e4e7ec;--l1:#ace0b9;--l2:#5cbb78;--l3:#2b8c4b;--l4:#145e2e;--bar:#3672d0}
@media (prefers-color-scheme:dark){:root{--bg:#14171c;--card:#1d2128;--ink:#e8ebf0;--muted:#a2abb9;
--line:#2c323c;--l0:#2b313a;--l1:#1d5231;--l2:#2b8548;--l3:#48b866;--l4:#94e6a8;--bar:#5b9bff}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--ink);font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
main{max-width:980px;margin:0 auto;padding:16px}
h1{font-size:1.6em;margin:.4em 0 .1em}
h2{font-size:1.1em;margin:0 0 .6em}
.sub{color:var(--muted);margin:0 0 1em}
section{background:var(--card);border:1px solid var(--line);border-radius:12px;padding:14px 16px;margin:0 0 14px;
min-width:0;overflow-x:auto}
.tiles{display:grid;grid-template-columns:repeat(60,minmax(0,1fr));gap:10px 0;margin:0 -5px 14px;background:none;
border:0;border-radius:0;padding:0;overflow:visible}
.tiles>*{grid-column:span 60;margin:0 5px;min-width:0;background:var(--card);border:1px solid var(--line);
border-radius:12px;padding:12px 14px}
.tiles .label{display:block;color:var(--muted);font-size:.85em}
ul.review{margin:0;padding-left:1.2em;line-height:1.5}ul.review .label{color:var(--muted)}
.tiles>*{container-type:inline-size}
.tiles .value{display:block;font-size:1.5em;font-size:min(1.5em,15cqi);font-weight:650;white-space:nowrap}
data,time,.num{white-space:nowrap;font-variant-numeric:tabular-nums}
svg{display:block;width:100%;height:auto}
svg text{fill:var(--muted);font:12px system-ui,sans-serif}
.cal{display:flex;align-items:flex-start}
.cal .days{flex:none;display:grid;grid-template-rows:repeat(7,16px);padding-top:18px;margin-right:6px;
color:var(--muted);font-size:12px;line-height:13px}
.cal .scroll{flex:1 1 auto;min-width:0;overflow-x:auto;direction:rtl}
.cal svg{direction:ltr;width:auto;max-width:none;margin:0 auto 0 0}
.map .l0{fill:var(--l0)}.map .l1{fill:var(--l1)}.map .l2{fill:var(--l2)}.map .l3{fill:var(--l3)}.map .l4{fill:var(--l4)}
.legend{display:flex;gap:4px;align-items:center;color:var(--muted);font-size:.8em;margin-top:6px;justify-content:flex-end}
.legend i{display:inline-block;width:12px;height:12px;border-radius:2px}
.legend .l0{background:var(--l0)}.legend .l1{background:var(--l1)}.legend .l2{background:var(--l2)}.legend .l3{background:var(--l3)}.legend .l4{background:var(--l4)}
ol.bars{list-style:none;margin:0;padding:0}
ol.bars li{display:grid;grid-template-columns:minmax(0,1fr) auto;gap:2px 10px;margin:0 0 8px}
.name{overflow-wrap:normal;word-break:normal}
ol.bars .name{overflow:hidden;text-overflow:ellipsis}
ol.bars .time{color:var(--muted);font-variant-numeric:tabular-nums;white-space:nowrap}
ol.bars .track{grid-column:1/-1;height:8px;border-radius:4px;background:var(--l0)}
ol.bars .fill{height:8px;border-radius:4px;background:var(--bar)}
.bars-svg rect{fill:var(--bar)}
.axis{display:grid;grid-template-columns:repeat(4,1fr);color:var(--muted);font-size:.8em;margin-top:2px}
.two{display:grid;grid-template-columns:repeat(auto-fit,minmax(280px,1fr));gap:14px}
.two section{margin:0}
.two{margin:0 0 14px}
.wide{overflow-x:auto;margin:0 0 .5em}
table{border-collapse:collapse;width:100%;font-size:.9em}
td,th{text-align:left;padding:4px 6px;border-bottom:1px solid var(--line);white-space:nowrap}
td.name,th.name{white-space:normal;min-width:7em;width:100%}
td.name .system,td .imported{display:block;color:var(--muted);font-size:.85em}
td.when{white-space:normal}
.empty{text-align:center;padding:40px 16px}
.empty p{color:var(--muted)}
.story{display:none}.story:target{display:block}main:has(.story:target)>.report{display:none}
.story .back{margin:0 0 .6em}.story h3{font-size:1em;margin:1em 0 .4em}
td.path{overflow-wrap:anywhere}
pre.lines{margin:0 0 .5em;overflow-x:auto;font:13px/1.5 ui-monospace,"DejaVu Sans Mono",Menlo,Consolas,monospace}
pre.lines b{color:var(--muted);font-weight:600}
a{color:var(--bar)}
footer{color:var(--muted);font-size:.8em;text-align:center;margin:8px 0 24px}
@media (max-width:599px){main{padding:12px}section{padding:12px}.tiles>*{padding:10px 10px}
table{font-size:.85em}td,th{padding:4px}th,td.when data,td .imported{white-space:normal}td.name,th.name{min-width:6em}
.tiles .value{font-size:1.3em;font-size:min(1.3em,15cqi)}}
)css";

// ---- Tiles ----------------------------------------------------------------------------
//
// A grid of tiles is 60 tracks wide (a multiple of every row size used), and
// each tile spans the tracks of its row's share. Its class names its count,
// which the writer knows, so that no row is left with a single tile without
// any script on the page: the rows for each count are laid out here, once for
// a PC's width and once for a phone's.

constexpr int kTileTracks = 60;
constexpr int kTilesPerRowWide = 5;
constexpr int kTilesPerRowNarrow = 2;
constexpr char kNarrowScreen[] = "(max-width:599px)";

// The rows of `count` tiles with at most `perRow` a row, where a row of
// `perRow` + 1 is taken rather than a row of one: as few rows as that allows,
// of equal sizes give or take one, the larger ones last.
struct TileRows {
  int rows = 1;
  int base = 1;    // tiles in each of the first rows
  int larger = 0;  // the last rows that hold one more
};

TileRows tileRows(int count, int perRow) {
  TileRows out;
  out.rows = (count + perRow - 1) / perRow;
  if (count >= 2) out.rows = std::min(out.rows, count / 2);
  out.rows = std::max(out.rows, 1);
  out.base = count / out.rows;
  out.larger = count % out.rows;
  return out;
}

// `.tiles-N>:nth-child(n+F):nth-child(-n+L){grid-column:span S}`: the tiles
// F to L of a grid of N, each a share S of the tracks.
void appendTileSpan(Text& html, int count, int first, int last, int perRow) {
  appendAll(html, ".tiles-", count, ">:nth-child(n+", first, "):nth-child(-n+", last, "){grid-column:span ",
            kTileTracks / perRow, '}');
}

void appendTileRules(Text& html, int perRow) {
  for (int count = 2; count <= kMostTiles; ++count) {
    const TileRows rows = tileRows(count, perRow);
    const int inSmallRows = (rows.rows - rows.larger) * rows.base;
    if (inSmallRows > 0) appendTileSpan(html, count, 1, inSmallRows, rows.base);
    if (rows.larger > 0) appendTileSpan(html, count, inSmallRows + 1, count, rows.base + 1);
  }
}

void appendTileStyle(Text& html) {
  appendTileRules(html, kTilesPerRowWide);
  html += "\n@media ";
  html += kNarrowScreen;
  html += '{';
  appendTileRules(html, kTilesPerRowNarrow);
  html += "}\n";
}

}  // namespace

void appendPageStyle(Text& html) {
  html += kStyle;
  appendTileStyle(html);
}

}  // namespace playactivity_cli
