"""What the loopback hosts of the previews and smoke runs share: small PNG pictures, files
served with byte ranges, and a threaded HTTP server on 127.0.0.1 that prints its port, then
serves until killed."""
import http.server
import os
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


def send_file(handler, path, content_type):
    """Answers a GET with the file at `path`, with its length and the byte range asked for
    (206), as a film is served: a player seeks by ranges."""
    size = os.path.getsize(path)
    start, end = 0, size - 1
    ranged = handler.headers.get("Range", "")
    if ranged.startswith("bytes="):
        first, _, last = ranged[6:].split(",")[0].partition("-")
        if first:
            start = int(first)
            end = int(last) if last else size - 1
        elif last:
            start = max(0, size - int(last))
        if start >= size:
            handler.send_response(416)
            handler.send_header("Content-Range", f"bytes */{size}")
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return
        end = min(end, size - 1)
        handler.send_response(206)
        handler.send_header("Content-Range", f"bytes {start}-{end}/{size}")
    else:
        handler.send_response(200)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Accept-Ranges", "bytes")
    handler.send_header("Content-Length", str(end - start + 1))
    handler.end_headers()
    try:
        with open(path, "rb") as source:
            source.seek(start)
            left = end - start + 1
            while left > 0:
                block = source.read(min(65536, left))
                if not block:
                    break
                handler.wfile.write(block)
                left -= len(block)
    except (BrokenPipeError, ConnectionResetError):
        handler.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(handler, prepare=None):
    """Serves `handler` on a free port; `prepare(server)` runs once the port is known."""
    server = Server(("127.0.0.1", 0), handler)
    if prepare:
        prepare(server)
    print(server.server_address[1], flush=True)
    server.serve_forever()
