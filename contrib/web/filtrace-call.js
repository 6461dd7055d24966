// A call to the board from the page: an 80x25 terminal in the PC's colours
// on the first free one of the board's ws: lines (lines set to ,utf8: the
// screens' CP437 glyphs arrive as UTF-8). The caller's keys go as text
// frames; the door's bytes come in binary frames.
(function () {
  "use strict";
  const screen = document.getElementById("screen");
  const status = document.getElementById("status");
  // The board's lines: data-line's addresses, or each ?line= of the page's
  // address.
  const asked = new URLSearchParams(window.location.search).getAll("line");
  const addresses = asked.length ? asked : screen.dataset.line.split(/\s+/).filter(Boolean);

  // The PC's sixteen text colours.
  const theme = {
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55",
    brightYellow: "#ffff55", brightBlue: "#5555ff", brightMagenta: "#ff55ff",
    brightCyan: "#55ffff", brightWhite: "#ffffff",
  };
  const term = new Terminal({
    cols: 80, rows: 25, theme: theme, scrollback: 0,
    fontFamily: "monospace", fontSize: 16, drawBoldTextInBrightColors: true,
  });
  term.open(screen);
  window.filtraceTerm = term;

  function show(state, text) {
    status.dataset.state = state;
    status.textContent = text;
  }

  // Each line in turn: a line whose node is in a call refuses at once, as
  // does a port with no door; the first that takes the call is the call.
  let line = null;
  function call(next) {
    if (next >= addresses.length) {
      show("ended", addresses.length > 1 ? "Every line is busy: call again later." : "The board did not answer.");
      return;
    }
    let opened = false;
    show("connecting", "Calling the board...");
    line = new WebSocket(addresses[next]);
    line.binaryType = "arraybuffer";
    line.onopen = function () {
      opened = true;
      show("open", "Connected.");
      term.focus();
    };
    line.onmessage = function (event) {
      term.write(typeof event.data === "string" ? event.data : new Uint8Array(event.data));
    };
    line.onclose = function () {
      if (!opened) {
        call(next + 1);
        return;
      }
      show("ended", "The call has ended.");
      term.options.disableStdin = true;
    };
  }
  call(0);
  term.onData(function (keys) {
    if (line && line.readyState === WebSocket.OPEN) line.send(keys);
  });
})();
