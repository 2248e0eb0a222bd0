#!/usr/bin/env python3
"""fake_servers.py DIR: the probe host (10.9.1.4:80) and the portal
(10.9.1.3:801) for the namespace tests. Every connection and request goes to
DIR/events as a line. The probe answers with the status in DIR/probe_status
(204 when missing; any other status comes with a small page). With
DIR/no_portal present, nothing listens on the portal's port, so connecting is
refused. With DIR/silent_dns present, a resolver on 127.0.0.1:53 takes
every query and never answers."""
import http.server
import os
import socket
import sys
import threading

DIR = sys.argv[1]
LOCK = threading.Lock()
PORTAL_BODY = b'dr1003({"result":1,"msg":"\xe8\xae\xa4\xe8\xaf\x81\xe6\x88\x90\xe5\x8a\x9f"});'


def event(line):
    with LOCK, open(os.path.join(DIR, "events"), "a") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as real servers do
    name = "?"

    def setup(self):
        super().setup()
        event(f"{self.name} connection")

    def log_message(self, *args):
        pass

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Probe(Handler):
    name = "probe"

    def do_GET(self):
        event(f"probe {self.headers.get('Host')} {self.path}")
        try:
            with open(os.path.join(DIR, "probe_status")) as f:
                status = int(f.read().strip())
        except FileNotFoundError:
            status = 204
        self.reply(status, b"" if status == 204 else b"<html>campus portal</html>")


class Portal(Handler):
    name = "portal"

    def do_GET(self):
        event(f"portal {self.path}")
        self.reply(200, PORTAL_BODY)


class Server(http.server.ThreadingHTTPServer):
    def server_bind(self):
        # HTTPServer's own looks our name up, which a silent resolver stalls.
        http.server.socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


def serve(address, handler):
    server = Server(address, handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()


def swallow(sock):
    while True:
        _, peer = sock.recvfrom(4096)
        event(f"dns query from {peer[0]}")


serve(("10.9.1.4", 80), Probe)
if os.path.exists(os.path.join(DIR, "silent_dns")):
    dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    dns.bind(("127.0.0.1", 53))
    threading.Thread(target=swallow, args=(dns,), daemon=True).start()
if not os.path.exists(os.path.join(DIR, "no_portal")):
    serve(("10.9.1.3", 801), Portal)
print("ready", flush=True)
sys.stdin.read()  # until the harness closes our stdin
