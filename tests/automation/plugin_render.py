#!/usr/bin/env python3
"""Asks a running program for one frame as a host's plug-in does (plugin_client.py): of the
program's preview graphic, or of a graphic sent whole in the request (the archive form).
The archive is the one a set-up of a graphic file answers, with a name in it changed as a
plug-in may change it: the plug-in's own bytes. Prints the answer as one line of JSON: the
status, the error code and text, and this process's id (the program's log names the
plug-in by it).

Usage: plugin_render.py <runtime folder> <settings home> <width> <height>
       plugin_render.py <runtime folder> <settings home> <width> <height> <graphic file> <name> <new name>
"""

import json
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plugin_client as pc  # noqa: E402


def archive_string(text: str) -> bytes:
    """A text as the archive stores it: the Unicode mark, its length, UTF-16 units."""
    units = text.encode("utf-16-le")
    count = len(units) // 2
    length = bytes([count]) if count < 0xFF else b"\xff" + count.to_bytes(2, "little")
    return b"\xff\xfe\xff" + length + units


def main():
    runtime, config_home, width, height = sys.argv[1:5]
    client = pc.PluginClient(runtime, config_dir=config_home)
    if not client.wait_initialized(120.0):
        print(json.dumps({"error": "the program did not become ready"}))
        return 1
    if len(sys.argv) > 5:
        graphic, name, new_name = sys.argv[5:8]
        roomy = pc.RECORD + 256 * 1024 + pc.LOCK_AREA
        set_up = client.setup(graphic, flags=pc.FLAG_RECORD_ARCHIVE, size=roomy)
        archive = set_up.record_pair(pc.RECORD_ARCHIVE_OFFSET)
        if set_up.status != pc.STATUS_DONE or archive_string(name) not in archive:
            print(json.dumps({"error": "no archive holding the name: %r" % set_up}))
            return 1
        answer = client.execute(archive.replace(archive_string(name), archive_string(new_name)), int(width),
                                int(height))
    else:
        answer = client.execute("", int(width), int(height), target_graphic=5)
    print(json.dumps({"status": answer.status, "error_code": answer.error_code, "error_text": answer.error_text,
                      "pid": os.getpid()}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
