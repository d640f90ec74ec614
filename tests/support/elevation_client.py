#!/usr/bin/python3
"""Stand-in for pkexec: elevation_client.py PROGRAM ARGS...

Asks elevation_server.py (its socket in SWC_TEST_ELEVATION_SOCKET) to run
PROGRAM ARGS as root with this process's standard input, output and error,
waits for it and ends with its exit status.
"""

import json
import os
import socket
import sys


def main():
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.connect(os.environ["SWC_TEST_ELEVATION_SOCKET"])
    socket.send_fds(connection, [json.dumps(sys.argv[1:]).encode("utf-8")], [0, 1, 2])
    answer = b""
    while not answer.endswith(b"\n"):
        chunk = connection.recv(64)
        if not chunk:
            return 127
        answer += chunk
    return int(answer)


if __name__ == "__main__":
    sys.exit(main())
