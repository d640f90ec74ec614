#!/usr/bin/env python3
"""Stand-in for the publishing server and its connectivity probe.

Usage: publishing_server.py [--tls CERT KEY]

With --tls the HTTP port speaks https with that certificate and key (PEM).
Listens on 127.0.0.1 at ports chosen by the system and prints
"PORTS <http> <probe>" as its first output line. Commands arrive on
standard input, one per line; each is answered with "ok" on standard
output once it is in effect:

  mode <route> <mode> [arg]   how a route answers (routes below)
  file <route> <path>         serve this file's bytes on a route
  body <route> <text>         serve this text on a route
  probe <answer|silent|closed> how the probe port behaves
  quit

Routes: comments (/softcenter_new/syncCommentInfo.action), fetch
(/softcenter_new/fetchsoftware.action), db (/db/<v>/32), img
(/backupImg/<v>/32), dbsig and imgsig (the same followed by ".sig";
empty bodies until set). Modes: ok (the route's body, 200), succ (comments:
{"result":"succ"}), fail ("fail"), failnul ("fail" then NUL bytes and
junk), error <code> (that status, "succ" body), garbage, nosucc (an error
first, "succ" later), script (script text that would run if evaluated),
drop (announces a longer body and closes mid-way), slow <seconds> (waits,
then answers as ok/succ), nolength (the route's body without a
Content-Length, ended by closing the connection), huge <n> [nolength]
(n bytes of "x", announced unless nolength).

Every request is printed as "request <path-and-query>"; a comment upload
also as "comments <n> <id,id,...>" with the comment ids it carried.
"""

import http.server
import json
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
modes = {"comments": ["succ"], "fetch": ["ok"], "db": ["ok"], "img": ["ok"], "dbsig": ["ok"], "imgsig": ["ok"]}
bodies = {"comments": b'{"result":"succ"}', "fetch": b"{}", "db": b"", "img": b"", "dbsig": b"", "imgsig": b""}
probe_mode = "answer"
PAGES = {
    "/softcenter_new/user_toLogin.action": b"<html><head><title>login-page</title></head><body>login</body></html>",
    "/softcenter_new/user_toChooseRegister.action":
        b"<html><head><title>register-page</title></head><body>register</body></html>",
}


def say(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def route_of(path):
    if path.startswith("/softcenter_new/syncCommentInfo.action"):
        return "comments"
    if path.startswith("/softcenter_new/fetchsoftware.action"):
        return "fetch"
    signature = "sig" if path.endswith(".sig") else ""
    if path.startswith("/db/"):
        return "db" + signature
    if path.startswith("/backupImg/"):
        return "img" + signature
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; without this the client's
    # delayed acknowledgement holds every answer for 40 ms.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        pass

    def reply(self, code, body, ctype="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        say("request " + self.path)
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path in PAGES:
            self.reply(200, PAGES[parsed.path], "text/html")
            return
        route = route_of(self.path)
        if route is None:
            self.reply(404, b"not found")
            return
        if route == "comments":
            self.log_comments(parsed.query)
        with lock:
            mode = list(modes[route])
            body = bodies[route]
        self.answer(route, mode, body)

    def log_comments(self, query):
        info = urllib.parse.parse_qs(query).get("info", [""])[0]
        try:
            comments = json.loads(info)["comments"]
            ids = ",".join(str(c["commentid"]) for c in comments)
            say("comments %d %s" % (len(comments), ids))
        except (ValueError, KeyError, TypeError):
            say("comments unreadable")

    def answer(self, route, mode, body):
        kind = mode[0]
        if kind == "slow":
            time.sleep(float(mode[1]))
            kind = "ok"
        if kind in ("ok", "succ"):
            self.reply(200, body)
        elif kind == "fail":
            self.reply(200, b"fail")
        elif kind == "failnul":
            self.reply(200, b"fail\0\0\0more bytes after the end")
        elif kind == "error":
            self.reply(int(mode[1]), b'{"result":"succ"}')
        elif kind == "garbage":
            self.reply(200, b'{"result":"succ"  <html>garbage')
        elif kind == "nosucc":
            self.reply(200, b'{"message":"database error","result":"succ"}')
        elif kind == "script":
            self.reply(200, b'(function(){ return {result:"succ"}; })()')
        elif kind == "nolength":
            self.stream(body, announce=False)
        elif kind == "huge":
            self.stream_filler(int(mode[1]), announce=len(mode) < 3)
        elif kind == "drop":
            self.send_response(200)
            self.send_header("Content-Length", str(len(body) + 100000))
            self.end_headers()
            self.wfile.write(body[: max(1, len(body) // 2)])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)


    def stream(self, body, announce):
        self.stream_chunks(len(body), (body[i:i + 65536] for i in range(0, len(body), 65536)), announce)

    def stream_filler(self, size, announce):
        chunk = b"x" * 65536
        self.stream_chunks(size, (chunk[:min(65536, size - i)] for i in range(0, size, 65536)), announce)

    def stream_chunks(self, size, chunks, announce):
        """Answers 200 with the chunks; without announce, no Content-Length:
        the body ends when the connection closes."""
        if not announce:
            self.pause_for_client()
        self.send_response(200)
        if announce:
            self.send_header("Content-Length", str(size))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        try:
            for chunk in chunks:
                self.wfile.write(chunk)
        except OSError:
            pass  # the client gave up, as it should with a body over its cap
        self.close_connection = True

    def pause_for_client(self):
        """Waits a little before a reply that only the close ends. When such
        a reply came at once on a kept-alive loopback connection, Qt now
        and then (about one run in six) took the close for a connection the
        server had dropped before answering: it threw the reply away and
        sent the request again on a new connection. With the pause it did
        not happen in dozens of runs."""
        time.sleep(0.05)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def probe_client(conn):
    with conn:
        while True:
            try:
                data = conn.recv(100)
            except OSError:
                return
            if not data:
                return
            with lock:
                current = probe_mode
            if current == "answer":
                try:
                    conn.sendall(b"register\n")
                except OSError:
                    return
            elif current == "closed":
                return
            # silent: read on, never answer


def probe_loop(listener):
    while True:
        conn, _ = listener.accept()
        with lock:
            current = probe_mode
        if current == "closed":
            conn.close()
            continue
        threading.Thread(target=probe_client, args=(conn,), daemon=True).start()


def main():
    global probe_mode
    httpd = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    probe.bind(("127.0.0.1", 0))
    probe.listen(16)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    threading.Thread(target=probe_loop, args=(probe,), daemon=True).start()
    say("PORTS %d %d" % (httpd.server_address[1], probe.getsockname()[1]))
    for line in sys.stdin:
        words = line.rstrip("\n").split(" ")
        if words[0] == "quit":
            break
        with lock:
            if words[0] == "mode":
                modes[words[1]] = words[2:]
            elif words[0] == "file":
                with open(words[2], "rb") as f:
                    bodies[words[1]] = f.read()
            elif words[0] == "body":
                bodies[words[1]] = " ".join(words[2:]).encode()
            elif words[0] == "probe":
                probe_mode = words[1]
        say("ok")
    httpd.shutdown()


if __name__ == "__main__":
    main()
