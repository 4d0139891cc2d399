#!/usr/bin/env python3
"""Local servers for the update-check tests, on 127.0.0.1 only.

Three listeners share one set of responses: HTTPS with a certificate from the test CA (trusted only
inside the test's Wine prefix), HTTPS with a self-signed certificate nobody trusts, and plain HTTP.
Every request is appended to requests.log as "<listener> <path>", the query included: suites run side
by side against the same servers, so a test that looks for its own requests tags them with a query
("?tag=...") that only it uses; the query does not change the response, and a redirect keeps it. The ports are written to ports.txt
("trusted untrusted plain") once all three listen. The process ends by itself after --lifetime
seconds, so it never outlives a test run even when the cleanup step does not run.
"""
import argparse
import http.server
import os
import ssl
import threading
import time


def full_size_body(size):
    body = b"version=3.5.0\nurl=https://example.test/dl\n# "
    while len(body) + 3 <= size:
        body += "\u20ac".encode("utf-8")
    return body + b"x" * (size - len(body))


RESPONSES = {
    "/latest.txt": (200, b"version=3.5.0\ndescription=Faster start-up & smaller files\n"
                         b"url=https://example.test/download\n"),
    "/uptodate.txt": (200, b"version=3.4.0\nurl=https://example.test/download\n"),
    "/plain-lines.txt": (200, b"3.5.0\nA new release\nhttps://example.test/download\n"),
    "/8192.txt": (200, full_size_body(8192)),
    "/8193.txt": (200, full_size_body(8193)),
    "/legacy.txt": (200, "version=3.5.0\ndescription=Caf\u00e9 cr\u00e8me\nurl=https://example.test/dl\n"
                         .encode("cp1252")),
    "/empty.txt": (200, b""),
    "/http-url.txt": (200, b"3.5.0\nOld address\nhttp://example.test/download\n"),
}


def make_handler(name, log_path, plain_port):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(f"{name} {self.path}\n")
            route, _, query = self.path.partition("?")
            query = "?" + query if query else ""
            if route == "/slow.txt":  # answers after a second: the caller can go away meanwhile
                time.sleep(1)
                route = "/latest.txt"
            if route == "/trickle.txt":  # a byte every 0.25 s for 10 s: each read is quick
                body = b"version=3.5.0\nurl=https://example.test/dl\n#" + b"x" * 40
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    for i in range(len(body)):
                        self.wfile.write(body[i:i + 1])
                        self.wfile.flush()
                        time.sleep(0.25 if i >= 40 else 0)
                except OSError:
                    pass  # the client gave up
                return
            if route == "/redirect-to-http":
                self.send_response(302)
                self.send_header("Location", f"http://127.0.0.1:{plain_port()}/latest.txt{query}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status, body = RESPONSES.get(route, (404, b"not found\n"))
            self.send_response(status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--lifetime", type=float, default=900)
    args = parser.parse_args()
    log_path = os.path.join(args.dir, "requests.log")
    open(log_path, "w").close()

    servers = {}
    plain_port = lambda: servers["plain"].server_address[1]
    for name, cert in (("trusted", "server"), ("untrusted", "untrusted"), ("plain", None)):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(name, log_path, plain_port))
        server.daemon_threads = True
        if cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(os.path.join(args.dir, cert + ".pem"), os.path.join(args.dir, cert + ".key"))
            server.socket = context.wrap_socket(server.socket, server_side=True)
        servers[name] = server
        threading.Thread(target=server.serve_forever, daemon=True).start()

    ports = " ".join(str(servers[n].server_address[1]) for n in ("trusted", "untrusted", "plain"))
    with open(os.path.join(args.dir, "ports.tmp"), "w") as f:
        f.write(ports + "\n")
    os.replace(os.path.join(args.dir, "ports.tmp"), os.path.join(args.dir, "ports.txt"))
    time.sleep(args.lifetime)


if __name__ == "__main__":
    main()
