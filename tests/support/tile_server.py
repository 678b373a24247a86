#!/usr/bin/env python3
"""A map tile server on 127.0.0.1 for the map page's tests and benchmark.

Usage: tile_server.py LOG_FILE [PORT]. Listens on 127.0.0.1 (PORT, or one the system picks),
prints "port N" on its standard output once it listens, and serves generated PNG tiles at

    /<mode>/<road x>/<road y>/<z>/<x>/<y>.png

Each tile is 256 x 256 pixels of the ground colour #C8DCB4 with two "roads" of colour #404040,
6 pixels wide at the tile's zoom: a north-south one along the world x coordinate <road x> and an
east-west one along the world y coordinate <road y> (Web Mercator, 0..1 from the west and north
edges of the world); "-" for either leaves that road out.

<mode> chooses the answer:
    ok       the tile
    404      404 Not Found
    500      500 Internal Server Error
    garbage  200, image/png, bytes that are no PNG
    huge     200, image/png, a 50 MB body
    hang     accepts the request and never answers
    live     as the last "mode NAME" line read from standard input says (ok at first)

Every request is appended to LOG_FILE as one line "<path>\\t<User-Agent>\\t<Host>" before it is
answered (a CONNECT or HEAD request with its method before the path, and refused): so the server
also serves as a proxy that lets nothing through and tells what tried. A "stop" line on
standard input, or its end, stops the server."""
import struct
import sys
import threading
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TILE = 256
GROUND = (0xC8, 0xDC, 0xB4)
ROAD = (0x40, 0x40, 0x40)
HALF_WIDTH = 3

live_mode = ["ok"]
log_lock = threading.Lock()
never = threading.Event()


def png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def tile(road_x, road_y, z, x, y):
    n = 2 ** z
    ground, road = bytes(GROUND), bytes(ROAD)
    column = None if road_x is None else (road_x * n - x) * TILE
    row = None if road_y is None else (road_y * n - y) * TILE
    line = bytearray(ground * TILE)
    if column is not None:
        for px in range(TILE):
            if abs(px + 0.5 - column) <= HALF_WIDTH:
                line[px * 3:px * 3 + 3] = road
    line = bytes(line)
    rows = []
    for py in range(TILE):
        if row is not None and abs(py + 0.5 - row) <= HALF_WIDTH:
            rows.append(road * TILE)
        else:
            rows.append(line)
    return png(TILE, TILE, rows)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, what):
        with log_lock:
            with open(self.server.log_path, "a") as log:
                log.write("%s\t%s\t%s\n" % (what, self.headers.get("User-Agent", ""),
                                            self.headers.get("Host", "")))

    def do_CONNECT(self):
        # A client that takes this server for its proxy: logged, and refused.
        self.record("CONNECT " + self.path)
        self.answer(502, b"no way out")

    def do_HEAD(self):
        self.record("HEAD " + self.path)
        self.answer(404, b"")

    def do_GET(self):
        self.record(self.path)
        parts = self.path.split("?")[0].strip("/").split("/")
        try:
            mode, road_x, road_y, z, x = parts[0], parts[1], parts[2], int(parts[3]), int(parts[4])
            y = int(parts[5].split(".")[0])
            road_x = None if road_x == "-" else float(road_x)
            road_y = None if road_y == "-" else float(road_y)
        except (IndexError, ValueError):
            return self.answer(404, b"no such tile")
        if mode == "live":
            mode = live_mode[0]
        if mode == "ok":
            return self.answer(200, tile(road_x, road_y, z, x, y), "image/png")
        if mode in ("404", "500"):
            return self.answer(int(mode), b"no tile here")
        if mode == "garbage":
            return self.answer(200, bytes((i * 37 + 11) % 256 for i in range(5000)), "image/png")
        if mode == "huge":
            size = 50 * 1024 * 1024
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            block = b"\x89PNG" + b"\x00" * 65532
            try:
                for _ in range(size // len(block)):
                    self.wfile.write(block)
            except OSError:
                pass  # the client gave up, as it should
            return None
        if mode == "hang":
            never.wait()
            return None
        return self.answer(404, b"no such mode")

    def answer(self, status, body, kind="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "max-age=86400")
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass


def main():
    log_path = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    open(log_path, "a").close()
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    # Clients that give up on an answer (as they should on a huge one) are no error here.
    server.handle_error = lambda request, address: None
    server.log_path = log_path
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("port %d" % server.server_address[1], flush=True)
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["mode"] and len(words) == 2:
            live_mode[0] = words[1]
            print("mode %s" % words[1], flush=True)
        elif words[:1] == ["stop"]:
            break
    server.shutdown()


if __name__ == "__main__":
    main()
