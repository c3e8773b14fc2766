#!/usr/bin/env python3
"""HTTPS stand-in for the two cover services, for the cover fetcher tests.

Serves on 127.0.0.1 (a free port, printed as "PORT n"):
  /search?q=...   Deezer-like search; /2.0/?...&track=...   Last.fm-like search
The answer depends on a scenario word in the search text: the first word
starting with "dz_" picks the Deezer answer, the first starting with "lf_"
the Last.fm one. Every request line is appended to the log as
"<raw path>\t<User-Agent>".

"dz_gate" searches are held open, a space of the answer every half second
(so no stall watch trips), until /release?group=G lets those of group G
(the first word of the search) through; /stats?group=G tells how many of
them are held now, the most held at once, and how many came.
"""
import argparse
import json
import os
import ssl
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

STANDBY = "2a96cbd8b46e442fc41c2b86b821562f"
LOCK = threading.Lock()
GATES = {}  # group -> Gate


class Gate:
    def __init__(self):
        self.release = threading.Event()
        self.in_flight = 0
        self.most = 0
        self.searches = 0


def gate_of(group):
    with LOCK:
        return GATES.setdefault(group, Gate())


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def bomb_png(w, h):
    # A small file whose header announces w x h grey pixels.
    z = zlib.compressobj(1)
    row = b"\0" + bytes(w)
    raw = b"".join(z.compress(row) for _ in range(h)) + z.flush()
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
            + png_chunk(b"IDAT", raw) + png_chunk(b"IEND", b""))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        self.request.do_handshake()  # here, so a slow client holds up only its own thread
        super().setup()

    def log_message(self, *args):
        pass

    def base(self):
        return f"https://127.0.0.1:{self.server.server_port}"

    def send(self, status, body, ctype="application/json", length=True, headers=()):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        for i in range(0, len(body), 65536):
            self.wfile.write(body[i:i + 65536])
        self.wfile.flush()

    def redirect(self, location):
        self.send(302, b"", headers=[("Location", location)])

    def do_GET(self):
        with LOCK:
            self.server.log.write(f"{self.path}\t{self.headers.get('User-Agent', '')}\n")
            self.server.log.flush()
        url = urlsplit(self.path)
        qs = parse_qs(url.query)
        if url.path == "/search":
            self.deezer(qs.get("q", [""])[0].split())
        elif url.path == "/2.0/":
            self.lastfm(qs.get("track", [""])[0].split())
        elif url.path.startswith("/pic/"):
            name = os.path.basename(url.path)
            path = os.path.join(self.server.pics, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    self.send(200, f.read(), "image/png")
            else:
                self.send(404, "no such picture", "text/plain")
        elif url.path == "/stats":
            g = gate_of(qs.get("group", [""])[0])
            with LOCK:
                self.send(200, json.dumps({"in_flight": g.in_flight, "most": g.most, "searches": g.searches}))
        elif url.path == "/release":
            gate_of(qs.get("group", [""])[0]).release.set()
            self.send(200, "{}")
        elif url.path.startswith("/redirect/"):
            self.redirect(self.base() + url.path[len("/redirect"):])
        elif url.path == "/redirect_http":
            self.redirect(f"http://127.0.0.1:{self.server.server_port}/pic/after_http.png")
        elif url.path == "/chain":  # n more redirects, then the picture
            n = int(qs.get("n", ["0"])[0])
            self.redirect(self.base() + (f"/chain?n={n - 1}" if n > 0 else "/pic/cover.png"))
        elif url.path == "/huge.png":
            self.send(200, b"\x89PNG\r\n\x1a\n" + os.urandom(11 << 20), "image/png", length=False)
        elif url.path == "/bomb.png":
            self.send(200, bomb_png(6000, 5000), "image/png")
        else:
            self.send(404, "not found", "text/plain")

    def found(self, pic):
        return json.dumps({"data": [{"album": {"cover_medium": self.base() + pic}}]})

    def gated(self, group):
        g = gate_of(group)
        with LOCK:
            g.in_flight += 1
            g.most = max(g.most, g.in_flight)
            g.searches += 1
        try:
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Connection", "close")
            self.close_connection = True
            self.end_headers()
            self.wfile.flush()
            deadline = time.monotonic() + 120
            while not g.release.wait(0.5) and time.monotonic() < deadline:
                self.wfile.write(b" ")  # fails soon after the client has gone
                self.wfile.flush()
            self.wfile.write(self.found("/pic/cover.png").encode())
            self.wfile.flush()
        except OSError:
            pass
        finally:
            with LOCK:
                g.in_flight -= 1

    def deezer(self, words):
        s = next((w for w in words if w.startswith("dz_")), "")
        if s == "dz_gate":
            self.gated(words[0] if words else "")
        elif s == "dz_found":
            self.send(200, self.found("/pic/cover.png"))
        elif s == "dz_slow":
            time.sleep(1)
            self.send(200, self.found("/pic/cover.png"))
        elif s == "dz_redirect":
            self.send(200, self.found("/redirect/pic/cover.png"))
        elif s == "dz_redirect_http":
            self.send(200, self.found("/redirect_http"))
        elif s == "dz_redirect5":
            self.send(200, self.found("/chain?n=4"))
        elif s == "dz_redirect6":
            self.send(200, self.found("/chain?n=5"))
        elif s == "dz_plain_http":
            url = f"http://127.0.0.1:{self.server.server_port}/pic/plain_http.png"
            self.send(200, json.dumps({"data": [{"album": {"cover_medium": url}}]}))
        elif s == "dz_error":
            self.send(500, self.found("/pic/cover.png"))
        elif s == "dz_notjson":
            self.send(200, "<html>not json</html>", "text/html")
        elif s == "dz_missing":
            self.send(200, json.dumps({"data": [{"album": {"title": "x"}}]}))
        elif s == "dz_notimage":
            self.send(200, self.found("/pic/notimage.png"))
        elif s in ("dz_huge_json", "dz_huge_json_stream"):
            body = self.found("/pic/cover.png")[:-1] + ', "pad": "' + "x" * (2 << 20) + '"}'
            self.send(200, body, length=(s == "dz_huge_json"))
        elif s == "dz_huge_pic":
            self.send(200, self.found("/huge.png"))
        elif s == "dz_bomb":
            self.send(200, self.found("/bomb.png"))
        elif s == "dz_stall":
            time.sleep(30)
        elif s == "dz_stall_body":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "5000")
            self.end_headers()
            self.wfile.write(b'{"data": [')
            self.wfile.flush()
            time.sleep(30)
        elif s == "dz_drip":  # 4 bytes a second: never a stall, never an end
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            for _ in range(300):
                self.wfile.write(b"    ")
                self.wfile.flush()
                time.sleep(1)
        else:
            self.send(200, json.dumps({"data": []}))

    def lastfm(self, words):
        s = next((w for w in words if w.startswith("lf_")), "")

        def images(last):
            entries = [{"#text": self.base() + "/pic/small.png", "size": "small"},
                       {"#text": self.base() + last, "size": "extralarge"}]
            return json.dumps({"results": {"trackmatches": {"track": [{"name": "x", "image": entries}]}}})

        if s == "lf_found":
            self.send(200, images("/pic/cover2.png"))
        elif s == "lf_standby":
            self.send(200, images(f"/pic/{STANDBY}.png"))
        elif s == "lf_error":
            self.send(404, images("/pic/cover2.png"))
        else:
            self.send(200, json.dumps({"results": {"trackmatches": {"track": []}}}))


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up (time-outs, caps) are part of the tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--pics", required=True)
    a = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.log = open(a.log, "a", encoding="utf-8")
    server.pics = a.pics
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(f"PORT {server.server_port}", flush=True)
    # Ends with the test: stdin closes when the test process goes away.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
