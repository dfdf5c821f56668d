// The catalog's pages; see catalog_pages.h.
#include "tools/vektool/catalog_pages.h"

#include <cstdio>

#include "tools/vektool/svg_preview.h"

namespace {

const char kStyle[] = R"(
body{font-family:DejaVu Sans,Arial,sans-serif;margin:0;background:#f4f4f2;color:#222}
header{background:#2b3a42;color:#fff;padding:12px 20px;display:flex;flex-wrap:wrap;gap:16px;align-items:center}
header h1{font-size:20px;margin:0 16px 0 0}
header input,header select{font-size:15px;padding:4px 8px}
header .count{font-size:14px;opacity:.85}
main{display:grid;grid-template-columns:repeat(auto-fill,minmax(190px,1fr));gap:12px;padding:16px}
.card{background:#fff;border:1px solid #d5d5d0;border-radius:6px;padding:8px;font-size:12px;line-height:1.45}
.card[hidden]{display:none}
.card a{color:inherit;text-decoration:none}
.card img,.card .lock{width:100%;aspect-ratio:1;display:block;border:1px solid #eee;border-radius:3px;background:#fff}
.name{font-weight:bold;font-size:13px;word-break:break-all;margin-top:4px}
.lock{display:flex;align-items:center;justify-content:center}
.lock svg{width:40%;height:40%}
.missing{color:#a33}
.block main{display:block;max-width:900px}
.block img.large{width:min(640px,100%);border:1px solid #ccc;background:#fff}
table{border-collapse:collapse;margin:8px 0}
td,th{padding:3px 10px;border-bottom:1px solid #ddd;text-align:left;font-size:14px}
.swatch{display:inline-block;width:14px;height:14px;border:1px solid #888;vertical-align:middle;margin-right:6px}
code{background:#e8e8e4;padding:4px 8px;border-radius:3px;font-size:14px;user-select:all}
)";

const char kLock[] =
    "<svg viewBox=\"0 0 24 24\" role=\"img\" aria-label=\"protected\"><rect x=\"4\" y=\"10\" width=\"16\" "
    "height=\"12\" "
    "rx=\"2\" fill=\"#6b5b2a\"/><path d=\"M8 10V7a4 4 0 0 1 8 0v3\" fill=\"none\" stroke=\"#6b5b2a\" "
    "stroke-width=\"2.5\"/></svg>";

// The host's wildcard rules: # digit, @ letter, . neither, ? any one
// character, * any run, [..] a set ([~..] its complement), ` quotes the next
// character, ~ in front negates a pattern and , separates patterns.
const char kScript[] = R"(
(function () {
  function parse(p, i) {
    var items = [], negate = false;
    if (p[i] === '~') { negate = true; i++; }
    while (i < p.length && p[i] !== ',') {
      var c = p[i], it = {k: 'c', c: c};
      if (c === '`') { it.c = i + 1 < p.length ? p[i + 1] : '`'; i += i + 1 < p.length ? 2 : 1; }
      else if (c === '#') { it = {k: 'd'}; i++; }
      else if (c === '@') { it = {k: 'a'}; i++; }
      else if (c === '.') { it = {k: 'n'}; i++; }
      else if (c === '?') { it = {k: '?'}; i++; }
      else if (c === '*') { it = {k: '*'}; i++; }
      else if (c === '[') {
        var j = i + 1, set = {k: 's', neg: false, r: []}, first = true, closed = false;
        if (p[j] === '~') { set.neg = true; j++; }
        while (j < p.length) {
          var m = p[j];
          if (m === ']' && !first) { closed = true; break; }
          if (m === '`' && j + 1 < p.length) m = p[++j];
          if (j + 2 < p.length && p[j + 1] === '-' && p[j + 2] !== ']') {
            var hi = p[j + 2], skip = 2;
            if (hi === '`' && j + 3 < p.length) { hi = p[j + 3]; skip = 3; }
            set.r.push([m, hi]); j += skip + 1;
          } else { set.r.push([m, m]); j++; }
          first = false;
        }
        if (closed) { it = set; i = j + 1; } else { it = {k: 'c', c: '['}; i++; }
      } else { i++; }
      items.push(it);
    }
    return {items: items, negate: negate, end: i};
  }
  function isDigit(t) { return t >= '0' && t <= '9'; }
  function isAlpha(t) { return (t >= 'a' && t <= 'z') || (t >= 'A' && t <= 'Z'); }
  function one(it, t) {
    switch (it.k) {
      case 'c': return it.c === t;
      case 'd': return isDigit(t);
      case 'a': return isAlpha(t);
      case 'n': return !isDigit(t) && !isAlpha(t);
      case 's':
        var inside = false;
        for (var q = 0; q < it.r.length; q++) if (t >= it.r[q][0] && t <= it.r[q][1]) inside = true;
        return inside !== it.neg;
      default: return true;
    }
  }
  function matchItems(text, items) {
    var n = items.length, reach = new Array(n + 1).fill(false), j;
    reach[0] = true;
    for (j = 0; j < n && items[j].k === '*'; j++) reach[j + 1] = true;
    for (var x = 0; x < text.length; x++) {
      var t = text[x], next = new Array(n + 1).fill(false);
      for (j = 0; j < n; j++) {
        if (!reach[j]) continue;
        if (items[j].k === '*') { next[j] = true; next[j + 1] = true; }
        else if (one(items[j], t)) next[j + 1] = true;
      }
      for (j = 0; j < n; j++) if (next[j] && items[j].k === '*') next[j + 1] = true;
      reach = next;
    }
    return reach[n];
  }
  function wildcardMatch(text, pattern) {
    var i = 0;
    for (;;) {
      var alt = parse(pattern, i);
      if (matchItems(text, alt.items) !== alt.negate) return true;
      if (alt.end >= pattern.length) return false;
      i = alt.end + 1;
    }
  }
  window.vekWildcardMatch = wildcardMatch;
  var cards = Array.prototype.slice.call(document.querySelectorAll('.card'));
  var search = document.getElementById('search'), sort = document.getElementById('sort');
  var count = document.getElementById('count'), grid = document.getElementById('cards');
  function filter() {
    // Names are stored upper-cased, and so are the patterns typed.
    var pattern = search.value.trim().toUpperCase() || '*', shown = 0;
    cards.forEach(function (c) {
      var ok = wildcardMatch(c.getAttribute('data-block'), pattern);
      c.hidden = !ok;
      if (ok) shown++;
    });
    count.textContent = shown + ' of ' + cards.length + ' blocks';
  }
  function order() {
    var key = sort.value;
    cards.sort(function (a, b) {
      if (key === 'size') return (+b.dataset.size) - (+a.dataset.size) || (a.dataset.block < b.dataset.block ? -1 : 1);
      if (key === 'date') return (+b.dataset.order) - (+a.dataset.order);
      return a.dataset.block < b.dataset.block ? -1 : a.dataset.block > b.dataset.block ? 1 : 0;
    });
    cards.forEach(function (c) { grid.appendChild(c); });
  }
  search.addEventListener('input', filter);
  sort.addEventListener('change', order);
  filter();
})();
)";

std::string e(const std::string& s) { return xmlEscape(s); }

std::string bytes(uint64_t n) {
  char text[32];
  if (n < 10000)
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(n));
  else
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(n) / 1024.0);
  return text;
}

// A LISP string: quotes and backslashes escaped.
std::string lispString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string head(const std::string& title, const std::string& bodyClass) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         e(title) + "</title>\n<style>" + kStyle + "</style></head>\n<body class=\"" + bodyClass + "\">\n";
}

}  // namespace

std::string catalogIndexPage(const CatalogInfo& info, const std::vector<CatalogEntry>& entries) {
  std::string o = head(info.libraryName + " - block catalog", "index");
  o += "<header><h1>" + e(info.libraryName) +
       "</h1>\n"
       "<input id=\"search\" type=\"search\" placeholder=\"Name: * ? # @ [..] ~ ,\" autofocus "
       "aria-label=\"Filter blocks by name\">\n"
       "<label>Sort by <select id=\"sort\"><option value=\"name\">name</option><option value=\"size\">size</option>"
       "<option value=\"date\">date</option></select></label>\n"
       "<span class=\"count\" id=\"count\">" +
       std::to_string(entries.size()) +
       " blocks</span>"
       "<span class=\"count\">" +
       e(info.libraryFile) + ", " + bytes(info.librarySize) +
       "</span></header>\n"
       "<main id=\"cards\">\n";
  for (const CatalogEntry& c : entries) {
    o += "<div class=\"card\" data-block=\"" + e(c.name) + "\" data-size=\"" + std::to_string(c.storedSize) +
         "\" data-order=\"" + std::to_string(c.order) + "\"><a href=\"blocks/" + e(c.file) + ".html\">";
    if (c.isProtected)
      o += "<div class=\"lock\">" + std::string(kLock) + "</div>";
    else if (c.drawn)
      o += "<img src=\"previews/" + e(c.file) + ".svg\" alt=\"" + e(c.name) + "\" loading=\"lazy\">";
    else
      o += "<div class=\"lock missing\">no preview</div>";
    o += "<div class=\"name\">" + e(c.name) + "</div></a>";
    if (c.isProtected) {
      o += "<div>protected</div>";
    } else {
      o += "<div>" + std::to_string(c.entities) + " entities</div>";
    }
    o += "<div>" + bytes(c.storedSize) + " stored, " + bytes(c.originalSize) + " original</div>";
    o += "<div>" + e(c.date) + "</div>";
    if (!c.prototype.empty()) o += "<div>prototype " + e(c.prototype) + "</div>";
    o += "</div>\n";
  }
  o += "</main>\n<script>" + std::string(kScript) + "</script>\n</body></html>\n";
  return o;
}

std::string catalogBlockPage(const CatalogInfo& info, const CatalogEntry& c) {
  std::string o = head(c.name + " - " + info.libraryName, "block");
  o += "<header><h1>" + e(c.name) + "</h1><a href=\"../index.html\" style=\"color:#fff\">all blocks of " +
       e(info.libraryName) + "</a></header>\n<main>\n";
  if (c.isProtected) {
    o += "<div class=\"lock\" style=\"width:200px;height:200px\">" + std::string(kLock) +
         "</div>\n<p>This block is protected by a password; its content is not shown.</p>\n";
  } else if (c.drawn) {
    o += "<img class=\"large\" src=\"../previews/" + e(c.file) + ".svg\" alt=\"" + e(c.name) + "\">\n";
  } else {
    o += "<p class=\"missing\">No preview: " + e(c.problem) + "</p>\n";
  }
  o += "<p>Insert it with <code>(vekdef " + e(lispString(info.libraryName)) + " " + e(lispString(c.name)) +
       ")</code></p>\n";
  o += "<table><tr><th>stored</th><td>" + bytes(c.storedSize) + "</td></tr><tr><th>original</th><td>" +
       bytes(c.originalSize) + "</td></tr><tr><th>date</th><td>" + e(c.date) + "</td></tr>";
  if (!c.isProtected) o += "<tr><th>entities</th><td>" + std::to_string(c.entities) + "</td></tr>";
  if (!c.prototype.empty()) o += "<tr><th>prototype</th><td>" + e(c.prototype) + "</td></tr>";
  if (c.drawn) {
    char ext[160];
    std::snprintf(ext, sizeof ext, "%g, %g to %g, %g", c.extents[0], c.extents[1], c.extents[2], c.extents[3]);
    o += "<tr><th>extents</th><td>" + std::string(ext) + "</td></tr>";
  }
  if (!c.undrawn.empty()) {
    std::string list;
    for (const std::string& u : c.undrawn) list += (list.empty() ? "" : ", ") + u;
    o += "<tr><th>not drawn</th><td>" + e(list) + "</td></tr>";
  }
  o += "</table>\n";
  auto section = [&](const char* title, const std::vector<std::pair<std::string, std::string>>& items, int kind) {
    if (items.empty()) return;
    o += "<h2>" + std::string(title) + "</h2>\n<table>";
    for (const auto& [name, value] : items) {
      o += "<tr><td>";
      if (kind == 0 && !value.empty())
        o += "<a href=\"" + e(value) + ".html\">" + e(name) + "</a>";
      else if (kind == 1)
        o += "<span class=\"swatch\" style=\"background:" + e(value) + "\"></span>" + e(name);
      else
        o += e(name);
      o += "</td>";
      if (kind == 2) o += "<td>" + e(value) + "</td>";
      o += "</tr>";
    }
    o += "</table>\n";
  };
  section("Nested blocks", c.nested, 0);
  section("Layers", c.layers, 1);
  section("Linetypes", c.linetypes, 2);
  section("Text styles", c.styles, 2);
  o += "</main>\n</body></html>\n";
  return o;
}
