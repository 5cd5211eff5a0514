#!/usr/bin/env python3
"""A loopback host of streams for the player's previews and smoke runs. Prints its port, then
serves until killed; every request is written to standard error as "GET /path".

    player_streams.py FOLDER

  /live/NAME   FOLDER/NAME repeated without end, as a live channel sends it (no length)
  /vod/NAME    FOLDER/NAME with its length and byte ranges, as a film is served
  /logo/N.png  a small coloured picture
"""
import http.server
import os
import sys

from loopback import png, send_file, serve

FOLDER = sys.argv[1]


def local_file(name):
    # Only plain names inside the folder: no way out of it.
    if not name or "/" in name or name.startswith("."):
        return None
    path = os.path.join(FOLDER, name)
    return path if os.path.isfile(path) else None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        sys.stderr.write(f"GET {self.path}\n")
        sys.stderr.flush()
        path = self.path.split("?")[0]
        if path.startswith("/logo/"):
            n = int(path[6:].split(".")[0] or 0)
            body = png(160, 96, ((n * 53) % 200 + 40, (n * 97) % 200 + 40, (n * 31) % 200 + 40))
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif path.startswith("/live/") and local_file(path[6:]):
            data = open(local_file(path[6:]), "rb").read()
            self.send_response(200)
            self.send_header("Content-Type", "video/mp2t")
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(data)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
        elif path.startswith("/vod/") and local_file(path[5:]):
            send_file(self, local_file(path[5:]), "video/mp2t")
        else:
            self.send_error(404)


serve(Handler)
