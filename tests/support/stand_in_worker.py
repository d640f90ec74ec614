# Stand-in for apt-get-bash.py in the task engine's tests. Started like the
# real worker ("python3 <dir>/apt-get-bash.py PORT", the channel token in
# SWC_WORKER_TOKEN); writes its process id and the token it got to
# worker.pid and token beside it (a restarted stand-in overwrites them),
# records every task line it receives in received.log and answers a line
# with the datagrams that responses.json lists for that exact line, each
# followed by ";" and the token.
# While a file "noisy" lies beside it, it writes 1 MiB to stdout and stderr
# for every line, to show that nobody has to read its output.
import json
import os
import socket
import sys

port = int(sys.argv[1])
here = os.path.dirname(os.path.abspath(__file__))
token = os.environ.get("SWC_WORKER_TOKEN", "")
sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)


def write_beside(name, text):
    """Replaces a small file beside the script in one step."""
    path = os.path.join(here, name)
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".new", path)


def load_responses():
    try:
        with open(os.path.join(here, "responses.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


write_beside("token", token)
write_beside("worker.pid", str(os.getpid()))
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
        sender.sendto((datagram + ";" + token).encode("latin-1"), ("127.0.0.1", port))
