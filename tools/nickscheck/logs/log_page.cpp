// The HTML page of `nickscheck log --html FILE`. Everything the page shows comes from the report's
// JSON, which stands in the page as data and is put into the page's elements as text only: a
// nickname or host name is a stranger's text and never becomes markup. Chart.js, taken from
// Debian's libjs-chart.js when nickscheck is built, stands in the page as well, so the page opens
// without a network and nickscheck.exe can write it on a machine that has no copy of Chart.js.
#include "tools/nickscheck/logs/chart_js.h"
#include "tools/nickscheck/logs/log_report.h"

namespace seatkeeper::nickscheck {

namespace {

using nlohmann::ordered_json;

// Ends inside an open script element, so the text appended next is run as JavaScript until kBody
// closes that element. The charset declaration stands before the title and styles because browsers
// look for it only near the start, and nicknames in the data need it to be read as UTF-8. Class
// names here are a contract with kScript, which builds some of them from data: "concern-" plus
// "error" or "warning" finds a rule, while "concern-harmless" has none and stays plain. The fixed
// height and relative position of .chart give Chart.js its size, since the script turns the aspect
// ratio off.
constexpr const char* kHead = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Seatkeeper: what happened on the server</title>
<style>
body { font-family: system-ui, sans-serif; margin: 1.5em; color: #222; }
h2 { margin-top: 1.6em; }
table { border-collapse: collapse; margin: 0.4em 0 1.2em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; vertical-align: top; }
td.count { text-align: right; }
tr.origin td { color: #555; }
tr.origin td.what { padding-left: 2em; }
.chart { position: relative; height: 380px; max-width: 1100px; }
.concern-error { color: #b00020; font-weight: bold; }
.concern-warning { color: #8a5a00; font-weight: bold; }
code, .line { font-family: ui-monospace, monospace; }
.failure { border-left: 4px solid #ccc; padding: 0.1em 0.8em; margin: 0.8em 0; }
.failure p { margin: 0.3em 0; }
.serious { border: 2px solid #b00020; border-left-width: 8px; background: #fdecee; }
.serious .line { font-weight: bold; }
.todo h3 { margin: 0.3em 0; }
pre.add { background: #f4f4f4; padding: 0.3em 0.6em; margin: 0.3em 0 0.6em; overflow-x: auto; }
</style>
<script>
)page";

// Closes the Chart.js script element and leaves the JSON data element open at its end. The ids are
// looked up by kScript; if one is renamed here alone, the lookup gives null, the script stops
// there and the sections after it stay empty. The failures container must stay without even a
// space between its tags: the script counts its child nodes, and a text node would keep the
// "Nothing: no failure needs you" note from appearing. The application/json type makes the browser
// keep the data as text instead of running it.
constexpr const char* kBody = R"page(</script>
</head>
<body>
<h1>What happened on the server</h1>
<p id="summary"></p>
<h2>What to do</h2>
<div id="failures"></div>
<h2 id="per-day-heading">Lines of the plug-in per day</h2>
<div class="chart"><canvas id="per-day" role="img" aria-label="Lines of the plug-in per day, by kind"></canvas></div>
<h2>Nicknames: refusals, kicks, reserved slots taken and temporary slots</h2>
<div id="nicknames"></div>
<h2>Days</h2>
<div id="days"></div>
<h2>Lines that are not the plug-in's (the server's own, or damaged)</h2>
<div id="unknown"></div>
<script type="application/json" id="report">)page";

// The delimiter "page" is needed because the script itself contains a closing parenthesis followed
// by a quote, which would end a plain raw string. Up to 62 days are drawn singly; from 63 on, each
// goes to its Monday: 2009-01-18, a Sunday, has getUTCDay 0, moves back (0 + 6) % 7 = 6 days and
// counts in "week of 2009-01-12". A day is compared with the last week only, so days must arrive
// in order. Colours follow a kind's position among all kinds, so they hold from report to report,
// but kinds 15 apart share one. origin() compares literal JSON names, which must match jsonName.
constexpr const char* kScript = R"page(</script>
<script>
(function () {
  "use strict";
  const page = JSON.parse(document.getElementById("report").textContent);
  const report = page.report;
  const labels = {};
  page.kinds.forEach(function (kind) { labels[kind.kind] = kind.label; });

  // Controls a reader cannot see but that act on the text (C1 controls, line and paragraph
  // separators, bidirectional controls) are shown as escapes, never obeyed.
  const hidden = /[\u0080-\u009F\u2028\u2029\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;
  function visible(text) {
    return String(text).replace(hidden, function (c) {
      return "\\u" + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0");
    });
  }
  function element(tag, text, className) {
    const made = document.createElement(tag);
    if (text !== undefined && text !== null) made.textContent = visible(text);
    if (className) made.className = className;
    return made;
  }
  // The report's own wording marks names of commands and files with backticks: they are shown
  // as code, never as the backticks themselves.
  function worded(tag, text, className) {
    const made = element(tag, null, className);
    String(text).split("`").forEach(function (part, index) {
      if (index % 2 === 1) made.appendChild(element("code", part));
      else made.appendChild(document.createTextNode(visible(part)));
    });
    return made;
  }
  function table(headings, rows) {
    const made = element("table");
    const head = made.createTHead().insertRow();
    headings.forEach(function (heading) { head.appendChild(element("th", heading)); });
    const body = made.createTBody();
    rows.forEach(function (row) {
      const line = body.insertRow();
      if (row.className) line.className = row.className;
      row.cells.forEach(function (cell) {
        line.appendChild(element("td", cell.text, cell.className));
      });
    });
    return made;
  }
  function note(where, text) { document.getElementById(where).appendChild(element("p", text)); }
  function origin(kind, from) {
    if (from.address === null) return "no serial line before it";
    let text = "from " + from.address;
    if (kind === "seat-used-host-name") text += " (RDNS: " + from.hostName + ")";
    if (from.how !== undefined) return text + ", " + from.how;
    if (kind === "disallowed-host-name") text += " (RDNS: " + (from.hostName === null ? "None" : from.hostName) + ")";
    if (kind === "disallowed-serial" || kind === "kicked") text += " with serial " + from.serial;
    return text;
  }
  function counted(seen, what, className) {
    return { className: className, cells: [
      { text: seen.count, className: "count" }, { text: seen.first }, { text: seen.last },
      { text: what, className: "what" }] };
  }

  const files = report.files;
  document.getElementById("summary").textContent = files.length === 0
    ? "No daily logs (korvathlog_M-D-YYYY.txt) in " + report.source + "."
    : files.length + (files.length === 1 ? " daily log, " : " daily logs, ") + files[0].date +
      " to " + files[files.length - 1].date + ": " + report.totals.lines +
      " lines of the plug-in, " + report.totals.unknown + " unknown.";

  const colours = ["#c0392b", "#e67e22", "#d4ac0d", "#8e44ad", "#6c3483", "#27ae60", "#7dcea0",
    "#1e8449", "#2e86c1", "#117864", "#76d7c4", "#922b21", "#5d6d7e", "#b03a2e", "#a04000"];
  // More than two months of days are drawn by week (from Monday), so that each bar stays
  // readable: a year is 53 bars, not 366.
  let bars = report.days;
  if (report.days.length > 62) {
    document.getElementById("per-day-heading").textContent = "Lines of the plug-in per week";
    const weeks = [];
    report.days.forEach(function (day) {
      const date = new Date(day.date + "T00:00:00Z");
      date.setUTCDate(date.getUTCDate() - (date.getUTCDay() + 6) % 7);
      const monday = "week of " + date.toISOString().slice(0, 10);
      let week = weeks.length ? weeks[weeks.length - 1] : null;
      if (!week || week.date !== monday) {
        week = { date: monday, counts: {} };
        weeks.push(week);
      }
      Object.keys(day.counts).forEach(function (key) {
        week.counts[key] = (week.counts[key] || 0) + day.counts[key];
      });
    });
    bars = weeks;
  }
  const datasets = [];
  page.kinds.forEach(function (kind, index) {
    if (report.totals.counts[kind.kind] === 0) return;
    datasets.push({ label: kind.label, backgroundColor: colours[index % colours.length],
      data: bars.map(function (bar) { return bar.counts[kind.kind]; }) });
  });
  if (report.totals.unknown > 0) {
    datasets.push({ label: "unknown lines", backgroundColor: "#aab7b8",
      data: bars.map(function (bar) { return bar.counts.unknown; }) });
  }
  new Chart(document.getElementById("per-day"), {
    type: "bar",
    data: { labels: bars.map(function (bar) { return bar.date; }), datasets: datasets },
    options: { animation: false, responsive: true, maintainAspectRatio: false,
      scales: { x: { stacked: true }, y: { stacked: true, beginAtZero: true, ticks: { precision: 0 } } } }
  });

  const nicknames = document.getElementById("nicknames");
  if (report.nicknames.length === 0) note("nicknames", "No line names a nickname.");
  report.nicknames.forEach(function (nickname) {
    nicknames.appendChild(element("h3", nickname.nickname + ": " + nickname.refusals +
      (nickname.refusals === 1 ? " refusal or kick" : " refusals and kicks") +
      (nickname.seats === 0 ? "" : ", " + nickname.seats +
        (nickname.seats === 1 ? " reserved slot taken" : " reserved slots taken"))));
    const rows = [];
    nickname.kinds.forEach(function (kind) {
      rows.push(counted(kind, labels[kind.kind]));
      // From many addresses, the rows are the /24 networks; a network of one origin shows it.
      if (kind.networks) {
        kind.networks.forEach(function (network) {
          rows.push(network.origin
            ? counted(network.origin, origin(kind.kind, network.origin), "origin")
            : counted(network, "from " + network.network + ": " + network.addresses +
                (network.addresses === 1 ? " address" : " addresses"), "origin"));
        });
      } else {
        (kind.origins || []).forEach(function (from) {
          rows.push(counted(from, origin(kind.kind, from), "origin"));
        });
      }
    });
    nicknames.appendChild(table(["count", "first", "last", "what"], rows));
    if (nickname.seatDays.length > 0) {
      nicknames.appendChild(element("p", "Reserved slots taken per day:"));
      nicknames.appendChild(table(["day", "slots taken"], nickname.seatDays.map(function (day) {
        return { cells: [{ text: day.date }, { text: day.count, className: "count" }] };
      })));
    }
  });

  const dayRows = report.days.map(function (day) {
    const parts = [];
    page.kinds.forEach(function (kind) {
      if (day.counts[kind.kind] > 0) parts.push(kind.label + " " + day.counts[kind.kind]);
    });
    if (day.counts.unknown > 0) parts.push("unknown lines " + day.counts.unknown);
    return { cells: [{ text: day.date }, { text: parts.length ? parts.join(", ") : "no lines" }] };
  });
  document.getElementById("days").appendChild(table(["day", "lines"], dayRows));

  // What to do: the serious failures first, each in a red box (the list could not be opened, so
  // nobody is reserved or banned); then per nickname the findings with the line to add to
  // Nicks.cfg; then the other failures.
  const toDo = document.getElementById("failures");
  const order = { error: 0, warning: 1, harmless: 2 };
  const failures = report.failures.slice().sort(function (a, b) {
    return order[a.concern] - order[b.concern];
  });
  function failureBox(failure) {
    const box = element("div", null, "failure" + (failure.concern === "error" ? " serious" : ""));
    box.appendChild(element("p", (failure.concern === "error" ? "Serious: " : "") + failure.line,
      "line"));
    box.appendChild(element("p", failure.count + (failure.count === 1 ? " time" : " times") +
      ", last " + failure.last + "; " + failure.concern, "concern-" + failure.concern));
    if (failure.listLastRead !== null) {
      box.appendChild(element("p", "Since: the plug-in has read Nicks.cfg since (the last time " +
        "at " + failure.listLastRead + "): the reserved list and the bans were back; nothing to do."));
    } else {
      box.appendChild(worded("p", "What to do: " + failure.action));
    }
    box.appendChild(worded("p", "What it means: " + failure.meaning));
    toDo.appendChild(box);
  }
  failures.filter(function (failure) { return failure.concern === "error"; }).forEach(failureBox);
  report.toDo.forEach(function (nickname) {
    const box = element("div", null, "failure todo");
    box.appendChild(element("h3", nickname.nickname));
    nickname.items.forEach(function (item) {
      box.appendChild(element("p", item.message, "concern-" + item.severity));
      if (item.fix !== null) box.appendChild(worded("p", "What to do: " + item.fix));
      // The line itself, to copy into Nicks.cfg.
      if (item.add !== null) {
        const line = element("pre", null, "add");
        line.appendChild(element("code", item.add.line));
        box.appendChild(line);
      }
    });
    toDo.appendChild(box);
  });
  if (report.nickList !== null && report.nickList.reason !== null) {
    note("failures", "Nothing is said per nickname: " + report.nickList.reason);
  }
  failures.filter(function (failure) { return failure.concern !== "error"; }).forEach(failureBox);
  if (toDo.childNodes.length === 0) {
    note("failures", "Nothing: no failure needs you, and no nickname's refusals ask for a change.");
  }

  if (report.unknown.length === 0) note("unknown", "None.");
  report.unknown.forEach(function (inFile) {
    const rows = inFile.examples.map(function (example) {
      return { cells: [{ text: example.line, className: "count" }, { text: example.text, className: "line" }] };
    });
    const box = document.getElementById("unknown");
    box.appendChild(element("h3", inFile.file + ": " + inFile.count +
      (inFile.count === 1 ? " line" : " lines")));
    const shown = inFile.lines.slice(0, 50).join(", ");
    box.appendChild(element("p", "Lines " + shown + (inFile.lines.length > 50 ? ", ..." : "")));
    if (rows.length) box.appendChild(table(["line", "text"], rows));
  });
})();
</script>
</body>
</html>
)page";

}  // namespace

// Joins three fixed pieces of markup with two generated ones: head, Chart.js, body, data, script.
// No piece is a whole document, since the head and the body each end inside a script element that
// the next fixed piece closes, so neither the order nor the number of pieces can change alone. No
// count or nickname is turned into markup here; the browser builds the tables and boxes from the
// data when the page is opened. The result is returned as a string, and writing it to a file is
// left to the caller.
std::string LogPage(const LogSummary& summary, const LogAdvice& advice) {
    // Starts as an explicit array, so that it would be written as [] and not null even with no
    // kinds; the script calls forEach on it without a check.
    ordered_json kinds = ordered_json::array();
    // The order of LogKinds() carries through to the page: it sets the stacking of the bars, the
    // colour of each kind and the order of the words in a day's row. The inner braces are two
    // pairs that each begin with a string, which nlohmann::json takes as one object, such as
    // {"kind": "disallowed-address", "label": "disallowed address"}. The script looks labels up by
    // "kind", so these names must be the ones the report uses as keys of its counts.
    for (const LogKindEntry& entry : LogKinds())
        kinds.push_back({{"kind", entry.jsonName}, {"label", entry.label}});
    // The same brace rule makes this an object with two members, read by the script as page.kinds
    // and page.report. The kinds travel beside the report because the report's counts are keyed by
    // JSON name, while headings and legends need the label.
    const ordered_json page = {{"kinds", kinds}, {"report", LogJson(summary, advice)}};
    // From here on the appends follow the order in which the browser parses the page.
    std::string out = kHead;
    // Lands in the script element that kHead left open, so the library must not contain a closing
    // script tag. It runs before the page's own script, which needs the global Chart to exist.
    out += ChartJs();
    out += kBody;
    out += JsonForScript(page);
    // Comes last because its code runs as soon as it is parsed, without waiting for a load event:
    // the data, the canvas and the empty containers must already stand before it.
    out += kScript;
    return out;
}

}  // namespace seatkeeper::nickscheck
