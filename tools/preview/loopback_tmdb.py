"""A loopback stand-in for TMDB for the artwork and home previews: logos, posters and
backdrops drawn here (no outside pictures), served under /t/p/<size>/<name>; and, under /3,
the answers of the API calls the home tab's trending rows make, in TMDB's own JSON: the first
page of /discover/movie and /discover/tv names titles of the generated playlist of
loopback_catalogue.py ("Film N (2021)" and "Dizi N"), each with a poster, a backdrop, a
rating and an overview, and a title's details (/movie/ID, /tv/ID) add its logo and tagline.
Later pages, searches and everything else answer empty. Prints its port."""
import http.server
import json
import struct
import sys
import urllib.parse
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


def backdrop(left, right):
    """A 780 x 439 backdrop: a diagonal blend with a pale band, as a film still might look."""
    def pixel(x, y):
        t = (x / 779 + y / 438) / 2
        lift = 40 if 250 < y + x // 4 < 330 else 0
        return tuple(min(255, int(a + (b - a) * t) + lift) for a, b in zip(left, right)) + (255,)
    return rgba_png(780, 439, pixel)


PICTURES = {
    "dark_logo.png": ("image/png", lettering((18, 18, 22))),
    "gold_logo.png": ("image/png", lettering((236, 178, 46))),
    "dark_logo.svg": ("image/svg+xml", b'<svg xmlns="http://www.w3.org/2000/svg" width="500" height="180">'
                      b'<text x="250" y="130" font-size="120" font-weight="900" text-anchor="middle" '
                      b'font-family="sans-serif" fill="#111">DARK</text></svg>'),
    "poster_a.png": ("image/png", poster((32, 58, 120), (200, 60, 60))),
    "poster_b.png": ("image/png", poster((20, 110, 90), (240, 200, 80))),
    "backdrop_a.png": ("image/png", backdrop((30, 40, 90), (190, 80, 50))),
    "backdrop_b.png": ("image/png", backdrop((15, 80, 70), (200, 170, 60))),
}

# Titles of the generated playlist (loopback_catalogue.py): its movies are the entries whose
# position ends in 6, 7 or 8, its series are "Dizi 0" to "Dizi 1999".
MOVIES = [i for i in range(200) if i % 10 in (6, 7, 8)][:10]
SERIES = list(range(10))


def movie_record(rank):
    i = MOVIES[rank]
    return {"id": 7000 + rank, "media_type": "movie", "title": f"Film {i}", "original_title": f"Film {i}",
            "release_date": "2021-03-12", "vote_average": round(8.6 - rank * 0.3, 1), "vote_count": 900 - rank,
            "popularity": 500.0 - rank, "genre_ids": [28, 18], "original_language": "tr",
            "overview": f"Film {i}: a loopback story told in ten scenes, drawn by the preview host.",
            "poster_path": "/poster_a.png" if rank % 2 == 0 else "/poster_b.png",
            "backdrop_path": "/backdrop_a.png" if rank % 2 == 0 else "/backdrop_b.png"}


def series_record(rank):
    n = SERIES[rank]
    return {"id": 8000 + rank, "media_type": "tv", "name": f"Dizi {n}", "original_name": f"Dizi {n}",
            "first_air_date": "2020-09-01", "vote_average": round(7.9 - rank * 0.2, 1), "vote_count": 400 - rank,
            "popularity": 300.0 - rank, "genre_ids": [18], "original_language": "tr",
            "overview": f"Dizi {n}: a loopback series of ten episodes.",
            "poster_path": "/poster_b.png" if rank % 2 == 0 else "/poster_a.png",
            "backdrop_path": "/backdrop_b.png" if rank % 2 == 0 else "/backdrop_a.png"}


def details(kind, tmdb_id):
    """A title's details with its logo and tagline, or None for an id this host never named."""
    base, records, count = (7000, movie_record, len(MOVIES)) if kind == "movie" else (8000, series_record, len(SERIES))
    rank = tmdb_id - base
    if not 0 <= rank < count:
        return None
    record = records(rank)
    record["tagline"] = "Every scene drawn on the loopback."
    record["genres"] = [{"id": 18, "name": "Drama"}]
    logo = "/gold_logo.png" if rank % 3 else "/dark_logo.png"
    record["images"] = {"logos": [{"file_path": logo, "iso_639_1": "en", "aspect_ratio": 2.78,
                                   "width": 500, "height": 180, "vote_average": 5.3}],
                        "backdrops": [], "posters": []}
    return record


def api_answer(path, query):
    """The JSON body of an API call under /3, or None (404)."""
    parts = [part for part in path.split("/") if part]
    empty = {"page": 1, "results": [], "total_pages": 0, "total_results": 0}
    if parts[:1] == ["discover"] and len(parts) == 2:
        if query.get("page", ["1"])[0] != "1" or "with_genres" in query:
            return {"page": 2, "results": [], "total_pages": 1, "total_results": 10}
        results = [movie_record(r) for r in range(len(MOVIES))] if parts[1] == "movie" \
            else [series_record(r) for r in range(len(SERIES))]
        return {"page": 1, "results": results, "total_pages": 1, "total_results": len(results)}
    if parts[:1] == ["search"]:
        return empty
    if len(parts) == 2 and parts[0] in ("movie", "tv") and parts[1].isdigit():
        return details(parts[0], int(parts[1]))
    if len(parts) == 3 and parts[0] in ("movie", "tv") and parts[1].isdigit() and parts[2] == "images":
        record = details(parts[0], int(parts[1]))
        return record and dict(record["images"], id=record["id"])
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/3/"):
            answer = api_answer(url.path[2:], urllib.parse.parse_qs(url.query))
            body = json.dumps(answer).encode() if answer is not None else b'{"status_code": 34}'
            self.send_response(200 if answer is not None else 404)
            self.send_header("Content-Type", "application/json;charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        name = url.path.rsplit("/", 1)[-1]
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
