#!/usr/bin/env python3
"""A loopback measuring host for the speed test of the smoke walks: GET /__down?bytes=N answers
N bytes, POST /__up reads the body it is sent (its Content-Length) and answers 200. HTTP/1.1
with kept connections, as the speed test's client speaks it. Prints the port, then serves
until killed.

    loopback_speed.py
"""
import http.server
from urllib.parse import parse_qs, urlsplit

from loopback import serve

BLOCK = bytes(1 << 20)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = urlsplit(self.path)
        if parts.path != "/__down":
            self.send_error(404)
            return
        try:
            left = int(parse_qs(parts.query).get("bytes", ["0"])[0])
        except ValueError:
            self.send_error(400)
            return
        left = max(0, left)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(left))
        self.end_headers()
        try:
            while left > 0:
                piece = BLOCK if left >= len(BLOCK) else BLOCK[:left]
                self.wfile.write(piece)
                left -= len(piece)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def do_POST(self):
        if urlsplit(self.path).path != "/__up":
            self.send_error(404)
            return
        left = int(self.headers.get("Content-Length") or 0)
        try:
            while left > 0:
                piece = self.rfile.read(min(left, 1 << 16))
                if not piece:
                    self.close_connection = True
                    return
                left -= len(piece)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
            return
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()


serve(Handler)
