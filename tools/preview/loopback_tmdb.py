"""A loopback stand-in for TMDB's image service for the artwork previews: logos and posters
drawn here (no outside pictures), served under /t/p/<size>/<name>. Prints its port."""
import http.server
import struct
import sys
import zlib

from loopback import serve


def rgba_png(width, height, pixel):
    """A PNG of `pixel(x, y) -> (r, g, b, a)`."""
    rows = []
    for y in range(height):
        row = bytearray(b"\x00")
        for x in range(width):
            row += bytes(pixel(x, y))
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def lettering(ink):
    """Block letters "HEAT" on transparency, 500 x 180."""
    strokes = [(20, 20, 30, 140), (90, 20, 30, 140), (20, 75, 100, 28),         # H
               (150, 20, 30, 140), (150, 20, 90, 28), (150, 75, 75, 28), (150, 132, 90, 28),  # E
               (260, 20, 30, 140), (330, 20, 30, 140), (260, 20, 100, 28), (260, 80, 100, 28),  # A
               (385, 20, 100, 28), (420, 20, 30, 140)]                        # T

    def pixel(x, y):
        for sx, sy, w, h in strokes:
            if sx <= x < sx + w and sy <= y < sy + h:
                return ink + (255,)
        return (0, 0, 0, 0)
    return rgba_png(500, 180, pixel)


def poster(top, bottom):
    def pixel(x, y):
        t = y / 359
        return tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)
    return rgba_png(240, 360, pixel)


PICTURES = {
    "dark_logo.png": ("image/png", lettering((18, 18, 22))),
    "gold_logo.png": ("image/png", lettering((236, 178, 46))),
    "dark_logo.svg": ("image/svg+xml", b'<svg xmlns="http://www.w3.org/2000/svg" width="500" height="180">'
                      b'<text x="250" y="130" font-size="120" font-weight="900" text-anchor="middle" '
                      b'font-family="sans-serif" fill="#111">DARK</text></svg>'),
    "poster_a.png": ("image/png", poster((32, 58, 120), (200, 60, 60))),
    "poster_b.png": ("image/png", poster((20, 110, 90), (240, 200, 80))),
}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = self.path.rsplit("/", 1)[-1]
        if not self.path.startswith("/t/p/") or name not in PICTURES:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        kind, body = PICTURES[name]
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    serve(Handler)
