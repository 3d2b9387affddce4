#!/usr/bin/env python3
"""Sends command text to a running program as a host's plug-in sends a macro request
(plugin_client.py), and prints the answer as one line of JSON: the status, the error code
and text, the text the macro gave, and this process's id (the program's log names the
plug-in by it).

Usage: plugin_macro.py <runtime folder> <settings home> <text>
"""

import json
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plugin_client as pc  # noqa: E402


def main():
    runtime, config_home, text = sys.argv[1:4]
    client = pc.PluginClient(runtime, config_dir=config_home)
    # A program still starting refuses requests until its initialized event is set.
    if not client.wait_initialized(120.0):
        print(json.dumps({"error": "the program did not become ready"}))
        return 1
    # The text area holds the text and the answer.
    answer = client.macro(text, text_size=max(4096, len(text) + 1))
    print(json.dumps({"status": answer.status, "error_code": answer.error_code, "error_text": answer.error_text,
                      "text": answer.text, "pid": os.getpid()}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
