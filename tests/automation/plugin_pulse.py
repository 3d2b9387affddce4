#!/usr/bin/env python3
"""Asks a running program through the plug-in door at a steady pace, as a host's plug-in
that polls it: a macro request ("6*7") every interval until its standard input ends, each
timed from its start to its answer. Prints one line of JSON: each request's time in
seconds and the answers that were not 42.

Usage: plugin_pulse.py <runtime folder> <settings home> <interval in seconds>
"""

import json
import os
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plugin_client as pc  # noqa: E402


def main():
    runtime, config_home, interval = sys.argv[1], sys.argv[2], float(sys.argv[3])
    client = pc.PluginClient(runtime, config_dir=config_home)
    if not client.wait_initialized(120.0):
        print(json.dumps({"error": "the program did not become ready"}))
        return 1
    ended = threading.Event()

    def watch_input():
        sys.stdin.read()
        ended.set()

    threading.Thread(target=watch_input, daemon=True).start()
    print("asking", file=sys.stderr, flush=True)
    times, wrong = [], []
    next_at = time.monotonic()
    while not ended.is_set():
        began = time.monotonic()
        try:
            answer = client.macro("6*7")
            if answer.status != 0 or answer.text != "42":
                wrong.append("status %d, %r, %r" % (answer.status, answer.text, answer.error_text))
        except Exception as failure:  # noqa: BLE001 - every failure is the test's to see
            wrong.append(str(failure))
        times.append(time.monotonic() - began)
        next_at += interval
        ended.wait(max(0.0, next_at - time.monotonic()))
    print(json.dumps({"times": times, "wrong": wrong}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
