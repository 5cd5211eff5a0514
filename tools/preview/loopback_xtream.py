#!/usr/bin/env python3
"""A loopback Xtream Codes panel for the road walk, answering as real panels do with the
answers of tests/fixtures/xtream: category names with stray blanks, and movies, series and
live channels filed under categories the lists never name. While the file MODE_FILE holds
"broken", the series list is the one with a comma before its closing bracket. Any user name
and password are taken. Prints the port, then serves until killed.

    loopback_xtream.py FIXTURES_DIR MODE_FILE
"""
import http.server
import os
import sys
import urllib.parse

from loopback import serve

FIXTURES = sys.argv[1]
MODE_FILE = sys.argv[2]


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


ANSWERS = {
    "": fixture("account.json"),
    "get_live_categories": fixture("categories_spaced_names.json"),
    "get_vod_categories": fixture("categories_spaced_names.json"),
    "get_series_categories": fixture("categories_spaced_names.json"),
    "get_live_streams": fixture("live_streams_unlisted_categories.json"),
    "get_vod_streams": fixture("vod_streams_unlisted_categories.json"),
    "get_series": fixture("series_unlisted_categories.json"),
}
BROKEN_SERIES = fixture("series_trailing_comma.json")


def broken():
    try:
        with open(MODE_FILE) as f:
            return f.read().strip() == "broken"
    except OSError:
        return False


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, kind="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/player_api.php":
            action = urllib.parse.parse_qs(url.query).get("action", [""])[0]
            if action == "get_series" and broken():
                self.answer(200, BROKEN_SERIES)
            elif action in ANSWERS:
                self.answer(200, ANSWERS[action])
            else:
                self.answer(200, b"[]")
        elif url.path == "/xmltv.php":
            self.answer(200, b'<?xml version="1.0" encoding="UTF-8"?>\n<tv></tv>\n', "application/xml")
        else:
            self.answer(404, b"not found", "text/plain")


serve(Handler)
