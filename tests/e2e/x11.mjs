// The few X11 requests the tests make as a window manager or the user would:
// finding the program's top-level window and moving or resizing it. Speaks
// the X protocol over the display's local socket (the test displays need no
// authorisation).
import { execFileSync } from 'node:child_process';
import net from 'node:net';

// The program's top-level window on `display` and its geometry, from xwininfo.
export function topLevelWindow(display) {
  const tree = execFileSync('xwininfo', ['-display', display, '-root', '-tree'], { encoding: 'utf8' });
  // Qt's hidden leader window carries the same name; the real one has the window's size.
  for (const [, id, width, height, x, y] of tree.matchAll(/^\s*(0x[0-9a-f]+) "Tenurist": \("tenurist" "Tenurist"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm)) {
    if (Number(width) > 100) return { id: Number.parseInt(id, 16), width: Number(width), height: Number(height), x: Number(x), y: Number(y) };
  }
  throw new Error(`no Tenurist window on ${display}:\n${tree}`);
}

// The window's place on the root window and its size, as the X server has them.
export function windowGeometry(display, id) {
  const info = execFileSync('xwininfo', ['-display', display, '-id', String(id)], { encoding: 'utf8' });
  const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

function request(display, body) {
  const socketPath = `/tmp/.X11-unix/X${display.replace(/^:/, '').split('.')[0]}`;
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(socketPath);
    let received = Buffer.alloc(0);
    let stage = 'setup';
    socket.on('error', reject);
    socket.on('connect', () => {
      // Little-endian, protocol 11.0, no authorisation.
      const setup = Buffer.alloc(12);
      setup.write('l', 0, 'latin1');
      setup.writeUInt16LE(11, 2);
      socket.write(setup);
    });
    socket.on('data', (chunk) => {
      received = Buffer.concat([received, chunk]);
      if (stage === 'setup') {
        if (received.length < 8) return;
        const total = 8 + received.readUInt16LE(6) * 4;
        if (received.length < total) return;
        if (received[0] !== 1) return reject(new Error(`the X server refused the connection on ${display}`));
        received = received.subarray(total);
        stage = 'reply';
        // The request, then GetInputFocus, whose reply says the request was handled.
        const roundTrip = Buffer.alloc(4);
        roundTrip.writeUInt8(43, 0);
        roundTrip.writeUInt16LE(1, 2);
        socket.write(Buffer.concat([body, roundTrip]));
      }
      if (stage === 'reply' && received.length >= 32) {
        socket.end();
        if (received[0] === 0) reject(new Error(`X error ${received[1]} for the request`));
        else resolve();
      }
    });
  });
}

// ConfigureWindow: moves and resizes the window.
export function moveResizeWindow(display, id, { x, y, width, height }) {
  const body = Buffer.alloc(28);
  body.writeUInt8(12, 0);
  body.writeUInt16LE(7, 2);  // length in 4-byte units
  body.writeUInt32LE(id, 4);
  body.writeUInt16LE(0x1 | 0x2 | 0x4 | 0x8, 8);
  body.writeInt32LE(x, 12);
  body.writeInt32LE(y, 16);
  body.writeUInt32LE(width, 20);
  body.writeUInt32LE(height, 24);
  return request(display, body);
}
