"""What the loopback hosts of the previews and smoke runs share: small PNG pictures and a
threaded HTTP server on 127.0.0.1 that prints its port, then serves until killed."""
import http.server
import socketserver
import struct
import zlib


def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(handler, prepare=None):
    """Serves `handler` on a free port; `prepare(server)` runs once the port is known."""
    server = Server(("127.0.0.1", 0), handler)
    if prepare:
        prepare(server)
    print(server.server_address[1], flush=True)
    server.serve_forever()
