#!/usr/bin/env python3
"""A throttled static HTTP server for tests of package downloads.

Usage: slow_http_server.py ROOT BYTES_PER_SECOND LOG_FILE

Serves the files under ROOT on 127.0.0.1 at a port chosen by the system,
prints "PORT <n>" on its first output line, and sends file bodies at about
BYTES_PER_SECOND, so a download lasts long enough to be paused or cancelled.
Single "Range: bytes=N-" requests are answered with 206, so a resumed
download can be told apart from a fresh one: every GET is appended to
LOG_FILE as "GET <path> <first byte>".

While ROOT/.cut-after holds a number N, the body of every .deb file is cut
off after N bytes and the connection closed, as when the network is lost
in the middle of a download.

While ROOT/.reason-404 exists, every request is answered "404" with the
file's first line as the reason phrase (a server, or anyone between it and
the user, choosing what apt prints), and logged as "404 <path>".
"""

import email.utils
import http.server
import os
import re
import socketserver
import sys
import time

CHUNK = 8192


class ThrottledHandler(http.server.BaseHTTPRequestHandler):
    """Answers GET and HEAD for files below the server root."""

    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        """Keeps the test output quiet."""

    def do_HEAD(self):
        """Headers only."""
        self._serve(send_body=False)

    def do_GET(self):
        """Headers and the (throttled) body."""
        self._serve(send_body=True)

    def _local_path(self):
        """The file for the request path, or None when it leaves the root."""
        relative = self.path.split("?", 1)[0].lstrip("/")
        root = os.path.realpath(self.server.root)
        full = os.path.realpath(os.path.join(root, relative))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            return None
        return full

    def _first_byte(self, size):
        """The start offset of a single open "bytes=N-" range, else 0."""
        match = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range", "").strip())
        if not match:
            return 0
        start = int(match.group(1))
        return start if start < size else 0

    def _forced_reason(self):
        """The reason phrase every request now gets with a 404, or None."""
        try:
            with open(os.path.join(self.server.root, ".reason-404"), encoding="utf-8") as control:
                return control.readline().rstrip("\r\n")
        except OSError:
            return None

    def _serve(self, send_body):
        """Sends one file, whole or from the requested offset."""
        reason = self._forced_reason()
        if reason is not None:
            with open(self.server.log_file, "a", encoding="utf-8") as log:
                log.write("404 %s\n" % self.path)
            self.send_response(404, reason)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = self._local_path()
        if path is None:
            self.send_error(404)
            return
        size = os.path.getsize(path)
        start = self._first_byte(size)
        if send_body:
            with open(self.server.log_file, "a", encoding="utf-8") as log:
                log.write("GET %s %d\n" % (self.path, start))
        self.send_response(206 if start else 200)
        self.send_header("Content-Length", str(size - start))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Last-Modified",
                         email.utils.formatdate(os.path.getmtime(path), usegmt=True))
        if start:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        self.end_headers()
        if send_body:
            self._send_throttled(path, start)

    def _cut_after(self, path):
        """Bytes of this file to send before the connection is lost, or None."""
        if not path.endswith(".deb"):
            return None
        try:
            with open(os.path.join(self.server.root, ".cut-after"), encoding="ascii") as control:
                return int(control.read().strip())
        except (OSError, ValueError):
            return None

    def _send_throttled(self, path, start):
        """Writes the body in small chunks at the configured rate."""
        delay = CHUNK / float(self.server.rate)
        left = self._cut_after(path)
        with open(path, "rb") as body:
            body.seek(start)
            while True:
                chunk = body.read(CHUNK if left is None else max(0, min(CHUNK, left)))
                if not chunk:
                    if left is not None:
                        self.close_connection = True
                        self.wfile.flush()
                        self.connection.shutdown(2)
                    return
                if left is not None:
                    left -= len(chunk)
                try:
                    self.wfile.write(chunk)
                    self.wfile.flush()
                except OSError:
                    return
                time.sleep(delay)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    """One thread per connection; threads die with the server."""

    daemon_threads = True
    allow_reuse_address = True


def main(argv):
    """Starts serving until killed."""
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    server = Server(("127.0.0.1", 0), ThrottledHandler)
    server.root = argv[1]
    server.rate = max(1, int(argv[2]))
    server.log_file = argv[3]
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
