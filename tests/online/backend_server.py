#!/usr/bin/env python3
"""A stand-in for the backend and the installer host, over HTTPS on 127.0.0.1, for the online tests.

Three listeners on free ports: the main TLS port (certificate of the test CA), a second TLS port whose
certificate comes from another CA, and a plain TCP port that accepts and never says anything.
First line on stdout: "PORTS <main> <other_ca> <silent>".

Every request on a TLS port is reported on stdout as one line "REQ <json>" (method, path, query,
headers, user agent, body in base64, peer address) as soon as its body has been read, before any reply.

Behaviours come from stdin, one JSON object per line, acknowledged with "ACK <id>":
  {"id": 1, "path": "/x", "mode": "reply", "status": 200, "body": "<base64>",
   "headers": {"Location": "{base}/y"}, "length": true}
  modes: reply (the body; without "length" no Content-Length and the connection's end ends it),
         stall (read the request, answer nothing until the client goes),
         drip (headers announcing "size" bytes, then one byte every "interval" seconds),
         huge ("size" bytes of "a", announced or not),
         cut (headers announcing "size" bytes, then half of them, then the connection ends).
  A "reply" with "keepalive": true answers in HTTP/1.1 with a Content-Length and keeps the connection
  open for the client's next request, as real web servers do; every other answer ends its connection.
  "{base}" in a header value or a body becomes https://127.0.0.1:<main>. Paths without a behaviour get
  404. A behaviour with "match" applies only to requests of its path whose query contains that text
  (connect.php?act=login and ?act=callback answer differently); the longest match wins, and a
  behaviour without "match" answers the other requests of its path.
"""
import argparse
import base64
import http.server
import json
import select
import socket
import socketserver
import ssl
import sys
import threading
import time

LOCK = threading.Lock()
BEHAVIOURS = {}
BASE = ""


def out(line):
    with LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def wait_until_client_goes(sock):
    while True:
        readable, _, _ = select.select([sock], [], [], 0.5)
        if readable:
            try:
                if not sock.recv(1024):
                    return
            except OSError:
                return


NOT_FOUND = {"mode": "reply", "status": 404, "body": base64.b64encode(b'{"code":"not_found"}').decode()}


def find_behaviour(path, query):
    with LOCK:
        matching = [(len(m), b) for (p, m), b in BEHAVIOURS.items() if p == path and m and m in query]
        if matching:
            return max(matching, key=lambda item: item[0])[1]
        return BEHAVIOURS.get((path, ""), NOT_FOUND)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def handle_any(self):
        path, _, query = self.path.partition("?")
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        out("REQ " + json.dumps({
            "method": self.command, "path": path, "query": query,
            "headers": {k: v for k, v in self.headers.items()},
            "user_agent": self.headers.get("User-Agent", ""),
            "body": base64.b64encode(body).decode(), "peer": self.client_address[0],
            "port": self.server.server_address[1]}))
        b = find_behaviour(path, query)
        mode = b.get("mode", "reply")
        try:
            if mode == "stall":
                wait_until_client_goes(self.connection)
                return
            keepalive = mode == "reply" and b.get("keepalive", False)
            if keepalive:
                self.protocol_version = "HTTP/1.1"
            self.send_response(b.get("status", 200))
            for k, v in b.get("headers", {}).items():
                self.send_header(k, v.replace("{base}", BASE))
            if mode == "reply":
                data = base64.b64decode(b.get("body", "")).replace(b"{base}", BASE.encode())
                if b.get("length", True) or keepalive:
                    self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                self.close_connection = not keepalive
                # The next request on this connection is read and answered as HTTP/1.0 again.
                self.protocol_version = Handler.protocol_version
            elif mode == "drip":
                self.send_header("Content-Length", str(b.get("size", 1000000)))
                self.end_headers()
                while True:
                    self.wfile.write(b"{")
                    self.wfile.flush()
                    time.sleep(b.get("interval", 1.0))
            elif mode == "huge":
                size = b.get("size", 300 * 1024 * 1024)
                if b.get("length", True):
                    self.send_header("Content-Length", str(size))
                self.end_headers()
                chunk = b"a" * 65536
                sent = 0
                while sent < size:
                    self.wfile.write(chunk[:min(len(chunk), size - sent)])
                    sent += len(chunk)
            elif mode == "cut":
                size = b.get("size", 4096)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                self.wfile.write(b"b" * (size // 2))
                self.wfile.flush()
        except (OSError, ssl.SSLError):
            pass

    do_GET = handle_any
    do_POST = handle_any


class TlsServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, context):
        self.context = context
        super().__init__(("127.0.0.1", 0), Handler)

    # The handshake runs in the request's own thread, so a client that never completes it holds up
    # nobody else.
    def finish_request(self, request, client_address):
        request.settimeout(60)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        tls.settimeout(None)
        super().finish_request(tls, client_address)


def context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


def silent_listener():
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    held = []

    def run():
        while True:
            conn, _ = sock.accept()
            held.append(conn)
    threading.Thread(target=run, daemon=True).start()
    return sock.getsockname()[1]


def commands():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        cmd = json.loads(line)
        with LOCK:
            BEHAVIOURS[(cmd["path"], cmd.get("match", ""))] = cmd
        out("ACK %d" % cmd.get("id", 0))


def main():
    global BASE
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--other-cert")
    parser.add_argument("--other-key")
    args = parser.parse_args()
    main_server = TlsServer(context(args.cert, args.key))
    other_server = TlsServer(context(args.other_cert, args.other_key))
    BASE = "https://127.0.0.1:%d" % main_server.server_address[1]
    for server in (main_server, other_server):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    out("PORTS %d %d %d" % (main_server.server_address[1], other_server.server_address[1], silent_listener()))
    commands()  # returns when the test closes stdin


if __name__ == "__main__":
    main()
