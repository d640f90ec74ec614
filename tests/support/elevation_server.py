#!/usr/bin/python3
"""Stand-in for pkexec in tests where the program runs as another user.

Run as root: elevation_server.py SOCKET. Listens on the unix socket SOCKET
(mode 666). elevation_client.py, which the worker's relay starts in place of
pkexec (SWC_WORKER_PKEXEC), sends its command line and its own standard
input, output and error; the server runs that command as root with those
three descriptors and this server's environment (the test's APT_CONFIG),
and answers with its exit status. Each caller's command runs in a process of
its own, so several users are served at once. For tests only: it grants
root to anyone who can reach the socket.
"""

import json
import os
import socket
import sys
import threading


def serve(connection):
    with connection:
        message, fds, _flags, _address = socket.recv_fds(connection, 65536, 3)
        if len(fds) != 3:
            for fd in fds:
                os.close(fd)
            connection.sendall(b"127\n")
            return
        argv = json.loads(message.decode("utf-8"))
        pid = os.fork()
        if pid == 0:
            try:
                for target, fd in enumerate(fds):
                    os.dup2(fd, target)
                os.execv(argv[0], argv)
            finally:
                os._exit(127)
        for fd in fds:
            os.close(fd)
        _pid, status = os.waitpid(pid, 0)
        connection.sendall(b"%d\n" % os.waitstatus_to_exitcode(status))


def main():
    path = sys.argv[1]
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    os.chmod(path, 0o666)
    listener.listen(8)
    print("listening", flush=True)
    while True:
        connection, _address = listener.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
