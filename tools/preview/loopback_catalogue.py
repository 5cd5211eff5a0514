#!/usr/bin/env python3
"""A loopback host for the dashboard's screenshots: a generated M3U playlist of N entries
(60 % live channels in 2,000 categories, 30 % movies in 600
categories, 10 % series episodes: 2,000 series of up to ten
episodes in 100 categories), channel logos as
small PNG files, a live MPEG-TS stream that repeats one file, and the XMLTV guide that the
playlist's header names, gzip-compressed as providers serve it (hourly programmes of the
first 2,000 live channels, from two hours ago to ten hours ahead; also plain at /guide.xml). Prints the port, then serves until killed. With PACE_SECONDS the
stream waits that long before each repeat after the second, so that it runs at about the pace
of a live channel (a recording of an unpaced stream would fill its size limit in seconds).
One channel is off the air: "Kanal 300 HD" (number 301) answers 404, for the player's error road.
With MOVIE_FILE the movie and episode entries serve that file, with byte ranges, as a film is
served (without it they answer 404).
After the generated entries come the titles of the series road, named as TMDB's recorded
answers of the tests name them: "Game of Thrones" in two seasons (two episodes, then four) and
a movie of the recorded person's credits.

    loopback_catalogue.py ENTRIES TS_FILE [PACE_SECONDS [MOVIE_FILE]]
"""
import gzip
import http.server
import sys
import threading
import time

from loopback import png, send_file, serve

ENTRIES = int(sys.argv[1])
TS_FILE = sys.argv[2]
PACE_SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
MOVIE_FILE = sys.argv[4] if len(sys.argv) > 4 else None


DEAD_CHANNEL = "/live/300.ts"

LOGOS = [png(200, 120, ((i * 53) % 256, (i * 97) % 200 + 40, (i * 31) % 256)) for i in range(64)]


# Category names as providers write them: a kind, then a genre word, numbered after the first
# round, so that the tabs have many rows and the genre chips find categories by keyword.
GENRE_WORDS = ["Aksiyon", "Komedi", "Dram", "Korku", "Bilim Kurgu", "Animasyon", "Belgesel", "Aile",
               "Gerilim", "Romantik", "Macera", "Suç"]


def numbered_group(kind, n):
    word = GENRE_WORDS[n % len(GENRE_WORDS)]
    round_ = n // len(GENRE_WORDS)
    return f"{kind} | {word}" if round_ == 0 else f"{kind} | {word} {round_ + 1}"


def movie_group(i):
    return numbered_group("Filmler", (i // 10) % 600)


def series_group(series):
    # Every episode of a series carries its series' category.
    return numbered_group("Diziler", series % 100)


def playlist(port):
    base = f"http://127.0.0.1:{port}"
    lines = [f'#EXTM3U url-tvg="{base}/guide.xml.gz"']
    for i in range(ENTRIES):
        kind = i % 10
        if kind < 6:
            n = i // 10 * 6 + kind
            group = f"TR | Kanal Grubu {n % 2000:04d}"
            lines.append(f'#EXTINF:-1 tvg-id="ch{n}" tvg-logo="{base}/logo/{n % 64}.png" group-title="{group}",Kanal {n} HD')
            lines.append(f"{base}/live/{n}.ts")
        elif kind < 9:
            lines.append(f'#EXTINF:-1 tvg-logo="{base}/logo/{i % 64}.png" group-title="{movie_group(i)}",Film {i} (2021)')
            lines.append(f"{base}/movie/{i}.mp4")
        else:
            series = i // 10 % 2000
            episode = i // 20000 + 1
            lines.append(f'#EXTINF:-1 group-title="{series_group(series)}",Dizi {series} S01 E{episode:02d}')
            lines.append(f"{base}/series/{i}.mp4")
    lines += road_titles(base)
    return ("\n".join(lines) + "\n").encode()


def road_titles(base):
    """The series road's titles, in the first series and movie categories."""
    lines = []
    for season, episodes in ((1, 2), (2, 4)):
        for episode in range(1, episodes + 1):
            lines.append(f'#EXTINF:-1 group-title="{series_group(0)}",Game of Thrones S{season:02d} E{episode:02d}')
            lines.append(f"{base}/series/got-s{season}e{episode}.mp4")
    lines.append(f'#EXTINF:-1 group-title="{movie_group(0)}",The Lord of the Rings: The Two Towers (2002)')
    lines.append(f"{base}/movie/two-towers.mp4")
    return lines


def guide():
    hour = int(time.time()) // 3600 * 3600
    stamp = lambda t: time.strftime("%Y%m%d%H%M%S +0000", time.gmtime(t))
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<tv>\n']
    for n in range(2000):
        parts.append(f'<channel id="ch{n}"><display-name>Kanal {n} HD</display-name></channel>\n')
    for n in range(2000):
        for h in range(-2, 10):
            start = hour + h * 3600
            parts.append(f'<programme channel="ch{n}" start="{stamp(start)}" stop="{stamp(start + 3600)}">'
                         f'<title>Kanal {n} Saat {time.gmtime(start).tm_hour:02d}:00 Haberleri</title>'
                         f'<desc>Günün gelişmeleri ve hava durumu.</desc></programme>\n')
    parts.append("</tv>\n")
    return "".join(parts).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/playlist.m3u"):
            body = self.server.playlist
            self.send_response(200)
            self.send_header("Content-Type", "audio/x-mpegurl")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path.startswith("/guide.xml"):
            packed = self.path.startswith("/guide.xml.gz")
            body = self.server.guide_gz if packed else self.server.guide
            self.send_response(200)
            self.send_header("Content-Type", "application/gzip" if packed else "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path.startswith("/logo/"):
            body = LOGOS[int(self.path[6:].split(".")[0]) % len(LOGOS)]
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path.startswith("/live/") and self.path != DEAD_CHANNEL:
            data = open(TS_FILE, "rb").read()
            self.send_response(200)
            self.send_header("Content-Type", "video/mp2t")
            self.end_headers()
            try:
                repeats = 0
                while True:
                    self.wfile.write(data)
                    repeats += 1
                    if PACE_SECONDS > 0 and repeats >= 2:
                        self.wfile.flush()
                        time.sleep(PACE_SECONDS)
            except (BrokenPipeError, ConnectionResetError):
                pass
        elif MOVIE_FILE and (self.path.startswith("/movie/") or self.path.startswith("/series/")):
            send_file(self, MOVIE_FILE, "video/mp4")
        else:
            self.send_error(404)


def prepare(server):
    server.playlist = playlist(server.server_address[1])
    server.guide = guide()
    server.guide_gz = gzip.compress(server.guide, 6)


serve(Handler, prepare)
