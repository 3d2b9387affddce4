#!/usr/bin/env python3
"""A serial timecode source for demonstrations and tests.

Usage: timecode_responder.py DEVICE PROTOCOL REPLIES LOG

DEVICE is one end of a pty pair (socat makes it); the program opens the other end.
PROTOCOL 1 answers each request STX "00" ENQ; PROTOCOL 2 answers the set-up text
"RM>0" CR LF with "OK" CR LF and each DC4 after it, and refuses the other protocol's
request with "?" CR (PROTOCOL 0 says nothing at all). REPLIES is a JSON list of texts (one byte a character), sent in turn, one per
request; the last is sent again once the list is used up. Each request and set-up is
written to LOG as a line, so a test can count them.
"""
import json
import os
import sys
import termios
import tty

STX_REQUEST = b"\x02" b"00" b"\x05"
RM_SETUP = b"RM>0\r\n"
DC4 = b"\x14"


def main():
    device, protocol, replies_path, log_path = sys.argv[1:5]
    with open(replies_path, encoding="utf-8") as replies_file:
        replies = [text.encode("latin-1") for text in json.load(replies_file)]
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)
    log = open(log_path, "a", buffering=1, encoding="utf-8")
    log.write("ready\n")
    sent = 0
    pending = b""

    def answer():
        nonlocal sent
        reply = replies[min(sent, len(replies) - 1)]
        sent += 1
        log.write("request %d\n" % sent)
        os.write(fd, reply)

    while True:
        data = os.read(fd, 256)
        if not data:
            continue
        pending += data
        while True:
            if protocol == "1":
                at = pending.find(STX_REQUEST)
                if at < 0:
                    break
                pending = pending[at + len(STX_REQUEST):]
                answer()
                continue
            if protocol == "0":
                pending = b""
                break
            stx_at = pending.find(STX_REQUEST)
            if stx_at >= 0:
                pending = pending[:stx_at] + pending[stx_at + len(STX_REQUEST):]
                log.write("refused\n")
                os.write(fd, b"?\r")
                continue
            setup_at = pending.find(RM_SETUP)
            request_at = pending.find(DC4)
            if setup_at >= 0 and (request_at < 0 or setup_at < request_at):
                pending = pending[setup_at + len(RM_SETUP):]
                log.write("setup\n")
                os.write(fd, b"OK\r\n")
                continue
            if request_at < 0:
                break
            pending = pending[request_at + 1:]
            answer()
        # What no request can grow into is dropped.
        pending = pending[-16:]


if __name__ == "__main__":
    main()
