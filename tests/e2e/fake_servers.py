#!/usr/bin/env python3
"""fake_servers.py DIR: the probe host (10.9.1.4:80, and a second one on
10.9.1.5:80), the portal (10.9.1.3:801), a proxy (10.9.1.6:3128) and a
resolver (127.0.0.1:53) for the namespace tests. Every connection and request
goes to DIR/events as a line, and every connection's source address to
DIR/peers ("probe 10.9.1.100"). Files in DIR steer them while they run:

- probe_status: the probe's status (204 when missing; any other comes with a
  small page). probe_stall: the probe sends a 200 head and then nothing.
  probe_close: the probe closes each connection after its answer.
  probe_silent: the probe reads the request and never answers.
- no_portal: nothing listens on the portal's port, so connecting is refused.
  portal_encoding: the Content-Encoding the portal names ("gzip" also
  compresses the body). portal_size: the portal's body is that many bytes.
  portal_body: the portal's body is that file's bytes. portal_echo: the
  body is the request's path and query. portal_counter: the body differs
  on every request ("t=1", "t=2", ...). portal_silent: the portal reads the
  request and never answers.
- silent_dns: the resolver takes every query and never answers. Otherwise it
  answers the probe host's name with the address in probe_ip (10.9.1.4 when
  missing) and every other name with "no such name". It listens on
  127.0.0.1:53, and on every address dns_addresses names when that file is
  there at start.
"""
import gzip
import http.server
import os
import socket
import struct
import sys
import threading

DIR = sys.argv[1]
LOCK = threading.Lock()
PORTAL_BODY = b'dr1003({"result":1,"msg":"\xe8\xae\xa4\xe8\xaf\x81\xe6\x88\x90\xe5\x8a\x9f"});'
PROBE_HOST = b"connect.rom.miui.com"


def event(line):
    with LOCK, open(os.path.join(DIR, "events"), "a") as f:
        f.write(line + "\n")


def setting(name, default=None):
    try:
        with open(os.path.join(DIR, name)) as f:
            return f.read().strip()
    except FileNotFoundError:
        return default


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as real servers do
    name = "?"

    def setup(self):
        super().setup()
        event(f"{self.name} connection")
        with LOCK, open(os.path.join(DIR, "peers"), "a") as f:
            f.write(f"{self.name} {self.client_address[0]}\n")

    def log_message(self, *args):
        pass

    def note_head(self):
        event(f"{self.name}-head User-Agent={self.headers.get('User-Agent')!r} "
              f"Accept-Encoding={self.headers.get('Accept-Encoding')!r}")

    def reply(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)


class Probe(Handler):
    name = "probe"

    def do_GET(self):
        event(f"{self.name} {self.headers.get('Host')} {self.path}")
        self.note_head()
        if setting("probe_silent") is not None:
            threading.Event().wait(60)
            return
        if setting("probe_stall") is not None:
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            threading.Event().wait(30)
            return
        status = int(setting("probe_status", "204"))
        if setting("probe_close") is not None:
            self.close_connection = True
        self.reply(status, b"" if status == 204 else b"<html>campus portal</html>",
                   [("Connection", "close")] if self.close_connection else [])


class SecondProbe(Probe):
    name = "probe2"


class Portal(Handler):
    name = "portal"
    count = 0

    def do_GET(self):
        event(f"portal {self.path}")
        self.note_head()
        if setting("portal_silent") is not None:
            threading.Event().wait(60)
            return
        size = setting("portal_size")
        body = b"x" * int(size) if size else PORTAL_BODY
        if os.path.exists(os.path.join(DIR, "portal_body")):
            with open(os.path.join(DIR, "portal_body"), "rb") as f:
                body = f.read()
        if setting("portal_echo") is not None:
            body = self.path.encode()
        if setting("portal_counter") is not None:
            Portal.count += 1
            body = f"t={Portal.count}".encode()
        encoding = setting("portal_encoding")
        if encoding and encoding.lower() == "gzip":
            body = gzip.compress(body)
        self.reply(200, body, [("Content-Encoding", encoding)] if encoding else [])


class Proxy(Handler):
    name = "proxy"

    def do_GET(self):
        event(f"proxy {self.path}")
        if "/generate_204" in self.path:
            self.reply(204, b"")
        else:
            self.reply(200, PORTAL_BODY)


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that gives up mid-answer is what some tests are about

    def server_bind(self):
        # HTTPServer's own looks our name up, which a silent resolver stalls.
        http.server.socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


def serve(address, handler):
    server = Server(address, handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()


def resolve(sock):
    while True:
        query, peer = sock.recvfrom(4096)
        event(f"dns query from {peer[0]}")
        if setting("silent_dns") is not None or len(query) < 17:
            continue
        # The question: labels, then type and class.
        pos, labels = 12, []
        while pos < len(query) and query[pos] != 0:
            labels.append(query[pos + 1:pos + 1 + query[pos]])
            pos += 1 + query[pos]
        qtype = struct.unpack("!H", query[pos + 1:pos + 3])[0]
        question = query[12:pos + 5]
        known = b".".join(labels).lower() == PROBE_HOST
        answers = b""
        if known and qtype == 1:
            ip = socket.inet_aton(setting("probe_ip", "10.9.1.4"))
            answers = b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 0, 4) + ip
        flags = 0x8180 if known else 0x8183  # a reply; no error, or no such name
        head = query[:2] + struct.pack("!HHHHH", flags, 1, 1 if answers else 0, 0, 0)
        sock.sendto(head + question + answers, peer)


serve(("10.9.1.4", 80), Probe)
serve(("10.9.1.5", 80), SecondProbe)
serve(("10.9.1.6", 3128), Proxy)
for address in ["127.0.0.1", *(setting("dns_addresses") or "").split()]:
    dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    dns.bind((address, 53))
    threading.Thread(target=resolve, args=(dns,), daemon=True).start()
if not os.path.exists(os.path.join(DIR, "no_portal")):
    serve(("10.9.1.3", 801), Portal)
print("ready", flush=True)
sys.stdin.read()  # until the harness closes our stdin
