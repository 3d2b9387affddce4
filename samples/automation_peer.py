#!/usr/bin/env python3
"""An I.I.I. automation system for demonstrations and tests.

Usage: automation_peer.py PORT LOG [emem|pegs]

PORT is the program's pipe (a Unix socket: $XDG_RUNTIME_DIR/vellastro-pipe-<NAME>) or one
end of a socat pty pair whose other end the program opens as its COM port. The peer sends
each message of the exchange below, reads the reply and compares it with the one the
protocol gives; every exchange is written to LOG. Among them two effects are prepared and
played on the graphic automation_news.qvx that the sample saved: a push-wipe to the left (V
with H, A and 1) and a dissolve; each answers when it is prepared, when it is played and
again when its playback ends. Last it sends a K command that ends the sample macro; on a
pipe it first leaves and calls again, as a newsroom system restarting would. With "emem"
the peer is an EMEM controller instead: it learns the current item of the E-MEM
list into a register (byte 0xE4 from machine 1) and checks the reply, the byte with bit
0x20 cleared, "^", 0x01 and the register's number. With "pegs" it is a PEGS keypad: it
sends the recall of message 1005 (B3 C7 CB CB C5 A0), which has no reply; the macro 1005
of the macro folder ends the run (automation_pegs.mcr). The exit status is the number of replies that
differed.
"""
import os
import socket
import stat
import sys
import termios
import time
import tty


def check_sum(text):
    return "%02x" % (sum(text.encode("latin-1")) % 256)


def with_sum(text):
    text += "\\"
    return text + check_sum(text) + "\r\n"


EXCHANGES = [
    ("W\\0012\\NEWS\\Joe\\Smith\\\\\r\n", "*\r\n"),
    ("U\\0012\\2\\Jim\\\\\r\n", "*\r\n"),
    (with_sum("W\\0013\\NEWS\\Ann\\"), "*\r\n"),
    ("W\\0012\\NEWS\\Joe\\\\00\r\n", "400B\r\n"),
    ("W\\0012\\NEWS\\Joe\\ab\r\n", "4190\r\n"),
    ("Q\\x\\\\\r\n", "4192\r\n"),
    ("v\\x\\6\\1\\\\\r\n", "4193\r\n"),
    # Slot 0: H, A and 1 make the effect factory's type 12, a push-wipe to the left, at rate
    # 1. Played, it holds input until its playback ends, which answers with the slot.
    ("V\\0\\1\\H\\A\\1\\x\\1\\\\\r\n", "*\r\n*V\\0\\\\\r\n"),
    ("V\\5\\3\\1\\automation_news.qvx\\\\\r\n", "*\r\n*V\\00\\\\\r\n"),
    # Slot 1: H and a second letter other than A or B make a dissolve.
    ("V\\1\\1\\H\\D\\1\\x\\1\\\\\r\n", "*\r\n*V\\1\\\\\r\n"),
    ("V\\5\\3\\2\\automation_news.qvx\\\\\r\n", "*\r\n*V\\01\\\\\r\n"),
    ("Y\\Breaking news\\\\\r\n", "*\r\n"),
]
DONE = ("K\\$done = 1\\\\\r\n", "*\r\n")


class Port:
    def __init__(self, path):
        self.sock = None
        self.fd = None
        deadline = time.monotonic() + 600
        while True:
            try:
                if stat.S_ISSOCK(os.stat(path).st_mode):
                    self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    self.sock.connect(path)
                else:
                    self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
                    tty.setraw(self.fd, termios.TCSANOW)
                return
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def close(self):
        if self.sock:
            self.sock.close()
        else:
            os.close(self.fd)

    def send(self, data):
        if self.sock:
            self.sock.sendall(data)
        else:
            os.write(self.fd, data)

    def read(self, count):
        got = b""
        deadline = time.monotonic() + 600
        while len(got) < count and time.monotonic() < deadline:
            chunk = self.sock.recv(count - len(got)) if self.sock else os.read(self.fd, count - len(got))
            if not chunk:
                break
            got += chunk
        return got


def emem(port, log):
    port.send(b"\xE4")
    reply = port.read(4)
    ok = len(reply) == 4 and reply[:3] == b"\xC4^\x01" and reply[3] >= 1
    log.write("%s learn E4 -> %s\n" % ("ok" if ok else "DIFFERS", reply.hex(" ")))
    return 0 if ok else 1


def pegs(port, log):
    port.send(b"\xB3\xC7\xCB\xCB\xC5\xA0")
    log.write("sent recall 1005\n")
    return 0


def main():
    port_path, log_path = sys.argv[1:3]
    port = Port(port_path)
    failures = 0
    role = {"emem": emem, "pegs": pegs}.get(sys.argv[3] if len(sys.argv) > 3 else "")
    if role:
        with open(log_path, "w", encoding="utf-8") as log:
            return role(port, log)
    with open(log_path, "w", encoding="utf-8") as log:
        for message, expected in EXCHANGES:
            port.send(message.encode("latin-1"))
            reply = port.read(len(expected)).decode("latin-1")
            ok = reply == expected
            failures += 0 if ok else 1
            log.write("%s %r -> %r\n" % ("ok" if ok else "DIFFERS", message, reply))
        if port.sock:
            # A newsroom system that goes away and comes back: the pipe listens again.
            # Until the program has seen the first connection end, a new caller is turned
            # away (one client at a time), so the K command is sent again on a new
            # connection until one answers.
            port.close()
            for attempt in range(3000):
                port = Port(port_path)
                try:
                    port.send(DONE[0].encode("latin-1"))
                    reply = port.read(len(DONE[1])).decode("latin-1")
                except OSError:
                    reply = ""
                if reply:
                    break
                port.close()
                time.sleep(0.1)
            log.write("reconnected after %d refusals\n" % attempt)
        else:
            port.send(DONE[0].encode("latin-1"))
            reply = port.read(len(DONE[1])).decode("latin-1")
        ok = reply == DONE[1]
        failures += 0 if ok else 1
        log.write("%s %r -> %r\n" % ("ok" if ok else "DIFFERS", DONE[0], reply))
    return failures


if __name__ == "__main__":
    sys.exit(main())
