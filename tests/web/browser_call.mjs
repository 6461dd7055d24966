// A browser caller's whole call: contrib/web's page, served from loopback,
// in headless Chromium, calling a door's ws: line.
//   node browser_call.mjs WS_PORT[,WS_PORT...] SCREENSHOT   (the lines, tried in turn)
// Exit codes: 0 the call went through, 1 it did not (what the page showed
// is printed), 77 no Chromium or no playwright-core to run it with.
import { createServer } from "node:http";
import { readFile, access } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import path from "node:path";

const Skip = 77;
const WaitLimitMs = 15000;
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const chromium = "/usr/bin/chromium";
const [wsPorts, screenshot] = process.argv.slice(2);
const lines = wsPorts.split(",").map((p) => "line=ws://127.0.0.1:" + p + "/").join("&");

let playwright;
try {
  playwright = await import("playwright-core");
  await access(chromium);
} catch (e) {
  console.log(`skipped: needs ${chromium} and playwright-core (./dev installs both): ${e.message}`);
  process.exit(Skip);
}

// The page's files, as a sysop would put them on the board's site.
const files = {
  "/": ["contrib/web/index.html", "text/html"],
  "/filtrace-call.js": ["contrib/web/filtrace-call.js", "text/javascript"],
  "/xterm.js": ["node_modules/@xterm/xterm/lib/xterm.js", "text/javascript"],
  "/xterm.css": ["node_modules/@xterm/xterm/css/xterm.css", "text/css"],
};
// No icon: the browser's ask for one is answered with nothing.
const noContent = new Set(["/favicon.ico"]);
const server = createServer(async (request, response) => {
  const file = files[new URL(request.url, "http://x").pathname];
  if (!file) {
    response.writeHead(noContent.has(new URL(request.url, "http://x").pathname) ? 204 : 404).end();
    return;
  }
  response.writeHead(200, { "Content-Type": file[1] });
  response.end(await readFile(path.join(root, file[0])));
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));

const browser = await playwright.chromium.launch({
  executablePath: chromium,
  headless: true,
  args: ["--no-sandbox"],
});
let failed = null;
const page = await browser.newPage({ viewport: { width: 900, height: 560 } });
const logged = [];
page.on("console", (m) => logged.push(m.text()));

const screenText = () =>
  page.evaluate(() => {
    const b = window.filtraceTerm.buffer.active;
    const rows = [];
    for (let y = 0; y < window.filtraceTerm.rows; ++y)
      rows.push(b.getLine(b.viewportY + y).translateToString(true));
    return rows.join("\n");
  });
const state = () => page.evaluate(() => document.getElementById("status").dataset.state);

// Waits for the screen to satisfy test; fails at once when the call has ended
// first (unless the end is what is awaited).
async function waitFor(what, test, endOk = false) {
  const deadline = Date.now() + WaitLimitMs;
  for (;;) {
    const text = await screenText();
    if (test(text)) return text;
    const ended = !endOk && (await state()) === "ended";
    if (ended || Date.now() > deadline)
      throw new Error(`${ended ? "the call ended" : "timed out"} waiting for ${what}; the page:\n${text}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The colour of the cell offset columns after where the text stands, as a
// PC text colour (the terminal numbers them in ANSI's order), bold counted
// as bright.
const colourAt = (text, offset = 0) =>
  page.evaluate(
    ([t, off]) => {
      const pc = [0, 4, 2, 6, 1, 5, 3, 7];
      const b = window.filtraceTerm.buffer.active;
      for (let y = 0; y < window.filtraceTerm.rows; ++y) {
        const line = b.getLine(b.viewportY + y);
        const x = line.translateToString(true).indexOf(t);
        if (x < 0) continue;
        const cell = line.getCell(x + off);
        const ansi = cell.isFgDefault() ? 7 : cell.getFgColor();
        const fg = pc[ansi & 7] + (ansi & 8);
        return fg < 8 && cell.isBold() ? fg + 8 : fg;
      }
      return -1;
    },
    [text, offset],
  );

try {
  await page.goto(`http://127.0.0.1:${server.address().port}/?${lines}`);
  await waitFor("the prompt", (t) => t.includes("to quit:"));
  await page.click("#screen");
  await page.keyboard.type("demo.zip");
  await page.keyboard.press("Enter");
  const report = await waitFor("the more prompt", (t) => t.includes("-- more --"));
  if (!report.includes("Bob Fetcher") || (report.match(/demo\.zip/g) || []).length !== 1)
    throw new Error(`the report, with the name echoed once, is not on the page:\n${report}`);
  const heading = await colourAt("Name/Handle");
  const row = await colourAt("Bob Fetcher");
  const action = await colourAt("Bob Fetcher", 48);
  if (heading !== 3 || row !== 7 || action !== 15)
    throw new Error(`colours: heading ${heading}, row ${row}, cps ${action} (3, 7, 15 expected)`);
  await page.screenshot({ path: screenshot });
  await page.keyboard.type(" ");
  await waitFor("the prompt after the report", (t) => !t.includes("Name/Handle") && t.includes("to quit:"));
  await page.keyboard.press("Enter");
  const last = await waitFor("the end of the call", (t) => t.includes("Filtrace v1.0 for Veldan"), true);
  const deadline = Date.now() + WaitLimitMs;
  while ((await state()) !== "ended" && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  if ((await state()) !== "ended") throw new Error(`the line stayed open after the call:\n${last}`);
  console.log("the call went through; the page at the more prompt is in " + screenshot);
} catch (e) {
  failed = e;
}
await browser.close();
server.close();
if (failed) {
  console.log(failed.message);
  if (logged.length) console.log("the page's console:\n" + logged.join("\n"));
  process.exit(1);
}
