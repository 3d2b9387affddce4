#!/usr/bin/env python3
"""The headless program driven by a plug-in client (plugin_client.py), as a host editor's
plug-in drives it: the block, its lock and events, message 0x2420 on the instance socket.

Every program this test starts has folders of its own (settings, data, cache, state,
temporary files, and a runtime folder at a short path for its socket) and is closed through
its socket at the end.

Usage: plugin_client_test.py --program <VellastroPro> [unittest options]

Every request is served; VELLASTRO_PLUGIN_ALL_REQUESTS=0 leaves out the set-up, execute,
layer and macro cases (for a server without them).
"""

import argparse
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plugin_client as pc  # noqa: E402

PROGRAM = None
ALL_REQUESTS = os.environ.get("VELLASTRO_PLUGIN_ALL_REQUESTS", "1") == "1"
needs_all_requests = unittest.skipUnless(
    ALL_REQUESTS, "needs the server's set-up, execute, layer and macro requests (set VELLASTRO_PLUGIN_ALL_REQUESTS=1)")

# Only a guard against a hang: the program answers as soon as it can.
START_GUARD_S = 120.0


class Program:
    """The real program, headless, in folders of its own."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="plugin-client-")
        # A socket's path holds at most 107 bytes, whatever TMPDIR is.
        self.runtime = tempfile.mkdtemp(prefix="vr-", dir="/tmp")
        os.chmod(self.runtime, 0o700)
        env = dict(os.environ)
        for variable, folder in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                                 ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"), ("TMPDIR", "tmp")):
            path = os.path.join(self.root, folder)
            os.makedirs(path, mode=0o700)
            env[variable] = path
        env["XDG_RUNTIME_DIR"] = self.runtime
        env["QT_QPA_PLATFORM"] = "offscreen"
        env.pop("VELLASTRO_MACHINE_DIR", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.work)
        self.process = subprocess.Popen([PROGRAM], cwd=self.work, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.client = pc.PluginClient(self.runtime)

    def wait_for(self, condition, what: str):
        deadline = time.monotonic() + START_GUARD_S
        while not condition():
            if self.process.poll() is not None:
                raise AssertionError("the program ended (%s) before %s:\n%s" %
                                     (self.process.returncode, what, self.output()))
            if time.monotonic() > deadline:
                raise AssertionError("no %s after %d s:\n%s" % (what, START_GUARD_S, self.log()))
            time.sleep(0.005)

    def socket_listens(self) -> bool:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(self.client.socket_path())
                return True
            except OSError:
                return False

    def wait_until_ready(self):
        self.wait_for(lambda: os.path.exists(self.client.socket_path()), "instance socket")
        self.wait_for(self.client.server_exists, "request server")
        if not self.client.wait_initialized(START_GUARD_S):
            raise AssertionError("the initialized event was not set:\n" + self.log())

    def log(self) -> str:
        folder = os.path.join(self.root, "state", "vellastro-pro")
        texts = []
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if os.path.isfile(path):
                    with open(path, encoding="utf-8", errors="replace") as file:
                        texts.append(file.read())
        return "".join(texts)

    def output(self) -> str:
        try:
            return self.process.communicate(timeout=5)[0].decode(errors="replace")
        except subprocess.TimeoutExpired:
            return ""

    def close(self):
        if self.process.poll() is None:
            try:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
                    connection.settimeout(10)
                    connection.connect(self.client.socket_path())
                    # WM_SYSCOMMAND SC_CLOSE: the normal close path.
                    connection.sendall(struct.pack("<IIqqI", pc.REQUEST_MAGIC, 0x0112, 0xF060, 0, 0))
                    connection.recv(12)
            except OSError:
                pass
            try:
                self.process.wait(timeout=START_GUARD_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)


class StartingProgram(unittest.TestCase):
    """A request that reaches the program while it starts is refused with 0x10000; once the
    initialized event is set the plug-in sends it again."""

    def test_execute_during_startup_is_refused_then_taken(self):
        # The request goes out the moment the server exists; a start that is through before
        # it arrives (a very fast one) is tried again with a new program.
        for attempt in range(3):
            program = Program()
            try:
                program.wait_for(lambda: os.path.exists(program.client.socket_path()), "instance socket")
                program.wait_for(program.client.server_exists, "request server")
                # No file named: the server renders its own empty graphic.
                first = program.client.execute("", 64, 48)
                if first.status == pc.STATUS_FAILED and first.error_text != "Kavo: not allowing processing":
                    continue   # served after the start: not what this test is about
                self.assertEqual(first.result, 0, first)
                self.assertEqual(first.status, pc.STATUS_FAILED, first)
                self.assertEqual(first.error_text, "Kavo: not allowing processing")
                self.assertTrue(first.flags & pc.FLAG_NOT_READY, first)
                self.assertTrue(program.client.wait_initialized(START_GUARD_S), program.log())
                again = program.client.execute("", 64, 48)
                self.assertFalse(again.flags & pc.FLAG_NOT_READY, again)
                self.assertNotEqual(again.error_text, "Kavo: not allowing processing")
                if ALL_REQUESTS:
                    self.assertEqual(again.status, pc.STATUS_DONE, again)
                return
            finally:
                program.close()
        self.fail("every start was through before its request arrived")


class ReadyProgram(unittest.TestCase):
    program = None

    @classmethod
    def setUpClass(cls):
        cls.program = Program()
        cls.program.wait_until_ready()
        cls.client = cls.program.client

    @classmethod
    def tearDownClass(cls):
        cls.program.close()

    def test_share_answers(self):
        cases = [
            # sub_request, status, automation_id, share_reply, error text
            (1, pc.STATUS_DONE, 2, 0, ""),
            (2, pc.STATUS_DONE, 0, 0, ""),
            (4, pc.STATUS_DONE, 0, 0, ""),
            (9, pc.STATUS_FAILED, 0, 0, "Unrecognized share request"),
        ]
        for sub_request, status, first, second, text in cases:
            with self.subTest(sub_request=sub_request):
                answer = self.client.share(sub_request)
                self.assertEqual(answer.status, status, answer)
                self.assertEqual(answer.request, pc.SHARE, answer)
                self.assertTrue(answer.flags & pc.FLAG_SEEN, answer)
                self.assertEqual((answer.automation_id, answer.share_reply), (first, second), answer)
                self.assertEqual(answer.error_text, text)
                self.assertEqual(answer.result, 1 if status == pc.STATUS_DONE else 0)

    def test_share_wakes_a_waiting_plugin(self):
        answer = self.client.share(1, wait_event=True)
        self.assertEqual((answer.status, answer.automation_id), (pc.STATUS_DONE, 2), answer)
        self.assertTrue(answer.event_set)
        refused = self.client.share(9, wait_event=True)
        self.assertEqual(refused.status, pc.STATUS_FAILED, refused)
        self.assertTrue(refused.event_set)

    def test_wide_texts_come_back_wide(self):
        answer = self.client.share(9, flags=pc.FLAG_WIDE_IN)
        self.assertTrue(answer.flags & pc.FLAG_WIDE_OUT, answer)
        self.assertEqual(answer.error_text, "Unrecognized share request")
        self.assertEqual(answer.error_raw[:6], "Unr".encode("utf-16-le"))
        narrow = self.client.share(9)
        self.assertFalse(narrow.flags & pc.FLAG_WIDE_OUT, narrow)
        self.assertEqual(narrow.error_raw[:4], b"Unre")

    def test_version_2_is_refused(self):
        answer = self.client.macro("1+1", version=2)
        self.assertEqual(answer.status, pc.STATUS_FAILED, answer)
        self.assertEqual(answer.error_code, pc.CODE_GENERAL)
        self.assertEqual(answer.error_text, "Vellastro Pro has version 3 of effect. Can't handle plug-in version 2")

    def test_abort_answers_1(self):
        self.assertEqual(self.client.abort(), 1)
        # A continue with nothing pending does nothing.
        self.assertEqual(self.client.continue_request(-4), 0)
        # The server serves on.
        self.assertEqual(self.client.share(1).automation_id, 2)

    def test_bad_blocks_fail_with_a_clear_error(self):
        def wrong_total(block):
            block.write_u32(pc.TOTAL_SIZE, block.size + 4)

        def text_over_the_end(block):
            block.write_u32(pc.TEXT_OFFSET, block.size - 70)
            block.write_u32(pc.TEXT_SIZE, 200)

        def record_too_long(block):
            block.write_u32(pc.RECORD + pc.RECORD_SIZE, 585)

        for fill in (wrong_total, text_over_the_end, record_too_long):
            with self.subTest(fill.__name__):
                answer = self.client.request(pc.SHARE, fill=lambda b, f=fill: (b.write_u32(pc.SUB_REQUEST, 1), f(b)))
                self.assertEqual(answer.status, pc.STATUS_FAILED, answer)
                self.assertEqual(answer.error_code, pc.CODE_GENERAL, answer)
                self.assertEqual(answer.error_text, "Vellastro Pro: Bad data received")
        self.assertEqual(self.client.share(1).automation_id, 2)

    def test_codes_outside_the_servers_answer_0(self):
        for code in (0, 2, 9, 11, 19, 21, 0x7FFFFFFF):
            with self.subTest(code=code):
                self.assertEqual(self.client.send(code), 0)

    def left_by_a_dead_plugin(self, unlock: bool):
        """A share request whose plug-in died, holding the lock or after sending: the block
        stays behind for the code this process then sends."""
        child = os.fork()
        if child == 0:
            try:
                block = pc.RequestBlock(self.client.memory_name, pc.OVERHEAD)
                block.write_u32(pc.VERSION, pc.BLOCK_VERSION)
                block.write_u32(pc.SUB_REQUEST, 1)
                block.write_i32(pc.STATUS, pc.STATUS_WRITTEN)
                if unlock:
                    block.unlock()
            finally:
                os._exit(0)
        os.waitpid(child, 0)

    def test_a_plugin_that_died_costs_only_its_request(self):
        for unlock, result in ((False, 0), (True, 1)):
            with self.subTest(after_sending=unlock):
                self.left_by_a_dead_plugin(unlock)
                try:
                    self.assertEqual(self.client.send(pc.SHARE), result)
                finally:
                    pc.LIBC.shm_unlink(self.client.memory_name.encode())
                # The server serves on.
                self.assertEqual(self.client.share(1).automation_id, 2)

    # ---- the requests still to come in the server ----
    @needs_all_requests
    def test_macro_text(self):
        answer = self.client.macro('"cafe " %% (6 * 7)')
        self.assertEqual(answer.status, pc.STATUS_DONE, answer)
        self.assertTrue(answer.flags & pc.FLAG_MACRO_TEXT, answer)
        self.assertEqual(answer.text, "cafe 42")
        wide = self.client.macro('"caf\u00e9 " %% (6 * 7)', wide=True)
        self.assertEqual(wide.status, pc.STATUS_DONE, wide)
        self.assertTrue(wide.flags & pc.FLAG_WIDE_OUT, wide)
        self.assertEqual(wide.text, "caf\u00e9 42")
        self.assertEqual(wide.text_area[:8], "caf\u00e9".encode("utf-16-le"))

    def saved_graphic(self, name: str, text: str) -> str:
        """A title typed and saved by a macro the host sends."""
        path = os.path.join(self.program.work, name)
        answer = self.client.macro('type "%s"\nfile_save_as "%s" "%s"' % (text, path, text))
        self.assertEqual(answer.status, pc.STATUS_DONE, answer)
        self.assertTrue(os.path.isfile(path), answer)
        return path

    @needs_all_requests
    def test_layer_list_a_byte_too_big(self):
        graphic = self.saved_graphic("list.kvo", "Lower third")
        whole = self.client.layer_list(graphic, 4096)
        self.assertEqual(whole.status, pc.STATUS_DONE, whole)
        entries = pc.parse_layer_list(whole.text_area, False)
        self.assertGreaterEqual(len(entries), 1, whole)
        # The text goes into the current graphic, after what earlier cases typed there.
        self.assertTrue(any("Lower third" in text for _, _, _, text, _ in entries), entries)
        needed = sum(6 + len(t.encode("cp1252")) + 1 + len(n.encode("cp1252")) + 1 for _, _, _, t, n in entries)
        fits = self.client.layer_list(graphic, needed)
        self.assertEqual(fits.status, pc.STATUS_DONE, fits)
        short = self.client.layer_list(graphic, needed - 1)
        self.assertEqual((short.status, short.error_code), (pc.STATUS_FAILED, pc.CODE_NO_FIT), short)

    @needs_all_requests
    def test_execute_of_a_saved_graphic(self):
        graphic = self.saved_graphic("still.kvo", "Still")
        answer = self.client.execute(graphic, 720, 486)
        self.assertEqual(answer.status, pc.STATUS_DONE, answer)
        self.assertEqual(len(answer.frame), 720 * 486 * 4)
        self.assertTrue(any(answer.frame[3::4]), "nothing drawn")
        short = self.client.execute(graphic, 720, 486, frame_size=720 * 486 * 4 - 1)
        self.assertEqual((short.status, short.error_code), (pc.STATUS_FAILED, pc.CODE_NO_FIT), short)


def main():
    global PROGRAM
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    arguments, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(arguments.program)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
