# Stand-in for apt-get-bash.py in the task engine's tests. Started like the
# real worker ("python3 <dir>/apt-get-bash.py PORT"); records every task line
# it receives in received.log beside it and answers a line with the
# datagrams that responses.json (beside it) lists for that exact line.
# While a file "noisy" lies beside it, it writes 1 MiB to stdout and stderr
# for every line, to show that nobody has to read its output.
import json
import os
import socket
import sys

port = int(sys.argv[1])
here = os.path.dirname(os.path.abspath(__file__))
sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)


def load_responses():
    try:
        with open(os.path.join(here, "responses.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


for raw in iter(sys.stdin.buffer.readline, b""):
    line = raw.decode("latin-1")
    text = line.rstrip("\r\n")
    if not line.endswith("\r\n"):
        text = "NO-CRLF:" + text
    with open(os.path.join(here, "received.log"), "a", encoding="utf-8") as log:
        log.write(text + "\n")
    if os.path.exists(os.path.join(here, "noisy")):
        sys.stdout.write("x" * (1 << 20) + "\n")
        sys.stdout.flush()
        sys.stderr.write("y" * (1 << 20) + "\n")
        sys.stderr.flush()
    for datagram in load_responses().get(text, []):
        sender.sendto(datagram.encode("latin-1"), ("127.0.0.1", port))
