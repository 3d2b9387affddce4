#!/usr/bin/env python3
"""The headless program driven by a plug-in client (plugin_client.py), as a host editor's
plug-in drives it: the block, its lock and events, message 0x2420 on the instance socket.

Every program this test starts has folders of its own (settings, data, cache, state,
temporary files, and a runtime folder at a short path for its socket) and is closed through
its socket at the end.

Usage: plugin_client_test.py --program <VellastroPro> [unittest options]
       plugin_client_test.py --runtime <folder> --folder <folder>  (the preview push, beside a
       program that a test started and works; see a_roll_pushed_at_0_of_0)
       plugin_client_test.py --runtime <folder> --folder <folder> --refused <flags>  (a new
       graphic whose set-up refuses graphic types, held open; see a_restricted_graphic_held)

Every request is served; VELLASTRO_PLUGIN_ALL_REQUESTS=0 leaves out the set-up, execute,
layer and macro cases (for a server without them).
"""

import argparse
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from PIL import Image

# The sources' folder gets no compiled copies of the client.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plugin_client as pc  # noqa: E402

PROGRAM = None
ALL_REQUESTS = os.environ.get("VELLASTRO_PLUGIN_ALL_REQUESTS", "1") == "1"
needs_all_requests = unittest.skipUnless(
    ALL_REQUESTS, "needs the server's set-up, execute, layer and macro requests (set VELLASTRO_PLUGIN_ALL_REQUESTS=1)")

# Only a guard against a hang: the program answers as soon as it can.
START_GUARD_S = 120.0


class Program:
    """The real program, headless, in folders of its own. held_output: its standard output is
    a pipe filled to the brim, so that it stops at its first write there (the log's name,
    once its socket listens and before its request server is made) until release().
    left_event: an initialized event is set under its names before it starts, as a run that
    was killed leaves it."""

    def __init__(self, held_output: bool = False, left_event: bool = False):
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
        # The host's files are named in the requests: a record's name holds 259 characters
        # and a macro's text 259, whatever TMPDIR is.
        self.work = tempfile.mkdtemp(prefix="vw-", dir="/tmp")
        self.held = None
        self.held_text = b""
        self.reader = None
        if left_event:
            left = pc.LIBC.sem_open(pc.object_name(pc.INITIALIZED_EVENT_NAME, self.runtime).encode(), os.O_CREAT,
                                    0o600, 1)
            if not left:
                raise OSError("no initialized event could be left")
            pc.LIBC.sem_close(left)
        if held_output:
            self.held, write_end = os.pipe()
            os.set_blocking(write_end, False)
            try:
                while os.write(write_end, b"\0" * 4096):
                    pass
            except BlockingIOError:
                pass
            try:
                while os.write(write_end, b"\0"):
                    pass
            except BlockingIOError:
                pass
            os.set_blocking(write_end, True)
            with open(os.path.join(self.root, "stderr.txt"), "wb") as errors:
                self.process = subprocess.Popen([PROGRAM], cwd=self.work, env=env, stdin=subprocess.DEVNULL,
                                                stdout=write_end, stderr=errors)
            os.close(write_end)
        else:
            self.process = subprocess.Popen([PROGRAM], cwd=self.work, env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.client = pc.PluginClient(self.runtime, config_dir=os.path.join(self.root, "config"))

    def release(self):
        """A held program goes on; what it writes is read to its end."""
        if self.held is None or self.reader is not None:
            return

        def read():
            while True:
                chunk = os.read(self.held, 65536)
                if not chunk:
                    return
                self.held_text += chunk
        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()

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
        if self.held is not None:
            with open(os.path.join(self.root, "stderr.txt"), "rb") as errors:
                return (self.held_text.lstrip(b"\0") + errors.read()).decode(errors="replace")
        try:
            return self.process.communicate(timeout=5)[0].decode(errors="replace")
        except subprocess.TimeoutExpired:
            return ""

    def close(self):
        # A held program could not answer its close.
        self.release()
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
        if self.reader is not None:
            self.reader.join()
        if self.held is not None:
            os.close(self.held)
            self.held = None
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)
        shutil.rmtree(self.work, ignore_errors=True)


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

    def test_a_request_before_the_request_server_is_refused_not_dropped(self):
        # Held where it writes its log's name, the program listens on its socket but has
        # no request server yet, and shows no initialized event (not even one a killed run
        # left under its names). An execute sent then is refused as not ready once the
        # server is made, and taken when sent again after the event is set.
        program = Program(held_output=True, left_event=True)
        try:
            program.wait_for(program.socket_listens, "instance socket")
            self.assertFalse(program.client.server_exists(), "an initialized event while the program starts")
            first = program.client.execute("", 64, 48, sent=program.release)
            self.assertEqual(first.result, 0, first)
            self.assertEqual(first.status, pc.STATUS_FAILED, "%r\n%s" % (first, program.log()))
            self.assertEqual(first.error_text, "Kavo: not allowing processing")
            self.assertTrue(first.flags & pc.FLAG_NOT_READY, first)
            self.assertTrue(program.client.wait_initialized(START_GUARD_S), program.log())
            again = program.client.execute("", 64, 48)
            self.assertFalse(again.flags & pc.FLAG_NOT_READY, again)
            if ALL_REQUESTS:
                self.assertEqual(again.status, pc.STATUS_DONE, again)
        finally:
            program.close()
            pc.LIBC.sem_unlink(program.client.initialized_name.encode())


class FaultAfterRequests(unittest.TestCase):
    """The program reads and writes the block under a guard against a plug-in that shrinks it;
    once it has served requests, a SIGBUS is a fault like any other: the program ends with 3,
    says so and leaves no socket."""

    def test_a_bus_error_after_served_requests_ends_the_program(self):
        program = Program()
        try:
            program.wait_until_ready()
            for _ in range(20):
                answer = program.client.share(1)
                self.assertEqual(answer.status, pc.STATUS_DONE, answer)
            os.kill(program.process.pid, signal.SIGBUS)
            try:
                program.process.wait(timeout=START_GUARD_S)
            except subprocess.TimeoutExpired:
                self.fail("the program did not end after SIGBUS")
            output = program.output()
            self.assertEqual(program.process.returncode, 3, output)
            self.assertIn("fatal fault: Page error", output)
            self.assertFalse(os.path.exists(program.client.socket_path()))
        finally:
            program.close()


class OneProgram(unittest.TestCase):
    """The cases of a class share one program, started ready and closed after them."""
    program = None

    @classmethod
    def setUpClass(cls):
        cls.program = Program()
        cls.program.wait_until_ready()
        cls.client = cls.program.client

    @classmethod
    def tearDownClass(cls):
        cls.program.close()


class ReadyProgram(OneProgram):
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

    @needs_all_requests
    def test_macro_text_that_runs_past_its_room(self):
        # Narrow and wide texts that fill their rooms to the last byte, no terminator among
        # them: damaged data, whatever an empty text would answer; the program serves on.
        for wide, data in ((False, b"6*7*1"), (True, "6*7".encode("utf-16-le"))):
            with self.subTest(wide=wide):
                answer = self.client.request(
                    pc.MACRO, size=max(pc.OVERHEAD, pc.USUAL_TEXT_OFFSET + len(data) + pc.LOCK_AREA),
                    text_area=(pc.USUAL_TEXT_OFFSET, len(data)),
                    fill=lambda block, data=data: block.write(pc.USUAL_TEXT_OFFSET, data),
                    flags=pc.FLAG_WIDE_IN if wide else 0)
                self.assertEqual(answer.status, pc.STATUS_FAILED, answer)
                self.assertEqual(answer.error_code, pc.CODE_GENERAL, answer)
                self.assertEqual(answer.error_text, "Vellastro Pro: Bad data received", answer)
        self.assertEqual(self.client.macro("6*7").text, "42")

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


# ---- pictures: what the host got, side by side with what the program itself wrote ----
def picture_of(frame: bytes, width: int, height: int) -> Image.Image:
    """A frame answer (rows bottom first, B, G, R, A) as a picture."""
    return Image.frombuffer("RGBA", (width, height), frame, "raw", "BGRA", 0, -1)


def lines_of(picture: Image.Image, first: int) -> Image.Image:
    """Every second line of the picture from line `first` (counted from the top): one field."""
    whole = picture.convert("RGBA")
    field = Image.new("RGBA", (whole.width, (whole.height - first + 1) // 2))
    for y in range(field.height):
        field.paste(whole.crop((0, first + 2 * y, whole.width, first + 2 * y + 1)), (0, y))
    return field


def differing_pixels(first: str, second: str) -> int:
    """ImageMagick's count of the pixels in which two picture files differ. ImageMagick 6
    reads a Targa stored bottom row first (as the program writes them to disk) with its rows
    as stored and notes the orientation: both sides are turned upright first."""
    upright = []
    for path in (first, second):
        turned = path + ".upright.png"
        run = subprocess.run(["convert", path, "-auto-orient", turned], capture_output=True, text=True)
        if run.returncode != 0:
            raise AssertionError("convert %s: %s" % (path, run.stderr))
        upright.append(turned)
    run = subprocess.run(["compare", "-metric", "AE"] + upright + ["null:"], capture_output=True, text=True)
    if run.returncode not in (0, 1):
        raise AssertionError("compare %s %s: %s" % (first, second, run.stderr))
    return int(float(run.stderr.split()[0]))


class SavedGraphics(OneProgram):
    """Graphics the program saved, rendered for the host: a picture made by Pillow behind a
    title, compared by ImageMagick with the Targa the program writes of the same graphic; the
    graphic carried in the request (archive form) against the graphic named by its file."""

    def path(self, name: str) -> str:
        return os.path.join(self.program.work, name)

    def made_by_a_macro(self, text: str, *files: str, target_graphic: int = 0):
        answer = self.client.macro(text, text_size=2048, target_graphic=target_graphic)
        self.assertEqual(answer.status, pc.STATUS_DONE, answer)
        for name in files:
            self.assertTrue(os.path.isfile(name), "%s was not written: %r" % (name, answer))

    def graphic_over_a_png(self, stem: str):
        """A title over a 720 x 486 picture that Pillow made: the picture opened as a new
        graphic's background, a title typed over it, the graphic saved and saved again as a
        Targa picture (the program renders it whole at its raster). Every line differs from
        the next, so that one field is not the other."""
        png, graphic, targa = self.path(stem + "_picture.png"), self.path(stem + ".kvo"), self.path(stem + ".tga")
        picture = Image.new("RGB", (720, 486))
        picture.putdata([((x * 255) // 719, (y * 37) % 256, 96 + 64 * ((x // 45 + y // 27) % 2))
                         for y in range(486) for x in range(720)])
        picture.save(png)
        self.made_by_a_macro('file_open "%s"\n'
                             'field box=(fbox 120 -40 -300 300) look=(look (face @white) (edge @black size=3.)) '
                             'font=(font "DejaVu Sans" size=56. bold=1) string="Over a PNG" layer_name="Title"\n'
                             'file_save_as "%s"\nfile_save_as "%s"' % (png, graphic, targa), graphic, targa)
        return png, graphic, targa

    def saved_frame(self, answer: pc.Answer, width: int, height: int, name: str) -> str:
        self.assertEqual(answer.status, pc.STATUS_DONE, answer)
        self.assertEqual(len(answer.frame), width * height * 4, answer)
        path = self.path(name)
        picture_of(answer.frame, width, height).save(path)
        return path

    def test_an_execute_is_the_programs_own_targa(self):
        png, graphic, targa = self.graphic_over_a_png("over_png")
        with Image.open(targa) as written:
            self.assertEqual(written.size, (720, 486))
        shown = self.saved_frame(self.client.execute(graphic, 720, 486), 720, 486, "over_png_execute.png")
        self.assertEqual(differing_pixels(targa, shown), 0)
        # The title is there: it is not the picture alone that compares equal.
        self.assertGreater(differing_pixels(png, shown), 1000)

        # Field mode 3, 243 lines: the even lines (0, 2, 4 ... from the top) of the same frame.
        field = self.saved_frame(self.client.execute(graphic, 720, 243, field_mode=3), 720, 243, "over_png_even.png")
        even, odd = self.path("over_png_targa_even.png"), self.path("over_png_targa_odd.png")
        with Image.open(targa) as written:
            lines_of(written, 0).save(even)
            lines_of(written, 1).save(odd)
        self.assertEqual(differing_pixels(even, field), 0)
        self.assertGreater(differing_pixels(odd, field), 1000)

    def test_the_archive_form_is_the_same_graphic_as_the_file_form(self):
        # The plug-in leaves room after the block, so that an answer may run on there.
        roomy = pc.RECORD + 256 * 1024 + pc.LOCK_AREA
        # A graphic of a background colour alone: small enough to travel in the record.
        small = self.path("small.kvo")
        self.made_by_a_macro('@root = root\nbackground_shader (rgb 0 75 75)\nfile_save_as "%s"' % small, small,
                             target_graphic=5)
        # A set-up that names the file, answered with the graphic itself.
        answer = self.client.setup(small, flags=pc.FLAG_RECORD_ARCHIVE, size=roomy)
        self.assertEqual(answer.status, pc.STATUS_DONE, answer)
        archive = answer.record_pair(pc.RECORD_ARCHIVE_OFFSET)
        self.assertTrue(archive, answer.record[:64])
        self.assertEqual(answer.record_pair(pc.RECORD_NAME_OFFSET), b"")
        # It fits the record a plug-in sends: the host can send it back.
        self.assertLessEqual(pc.RECORD_HEAD + len(archive), pc.RECORD_MAX)
        by_file = self.saved_frame(self.client.execute(small, 720, 486), 720, 486, "small_by_file.png")
        # In between, the server renders its own graphic, emptied: what it renders next is
        # what the request carries.
        empty = self.saved_frame(self.client.execute("", 720, 486), 720, 486, "empty.png")
        self.assertGreater(differing_pixels(by_file, empty), 1000)
        by_archive = self.saved_frame(self.client.execute(archive, 720, 486), 720, 486, "small_by_archive.png")
        self.assertEqual(differing_pixels(by_file, by_archive), 0)
        # Loaded from the archive, the set-up answers the same bytes again.
        again = self.client.setup(archive, flags=pc.FLAG_RECORD_ARCHIVE, size=roomy)
        self.assertEqual(again.status, pc.STATUS_DONE, again)
        self.assertEqual(again.record_pair(pc.RECORD_ARCHIVE_OFFSET), archive)

        # A graphic far longer than a record a plug-in sends: answered whole where there is room.
        _, graphic, targa = self.graphic_over_a_png("archived")
        big = self.client.setup(graphic, flags=pc.FLAG_RECORD_ARCHIVE, size=roomy)
        self.assertEqual(big.status, pc.STATUS_DONE, big)
        whole = big.record_pair(pc.RECORD_ARCHIVE_OFFSET)
        self.assertGreater(pc.RECORD_HEAD + len(whole), pc.RECORD_MAX)
        # Too long to send back, but the same graphic: written out as it came, it is a graphic
        # file of the program's (without the pictures a saved file carries after it), and it
        # renders as the Targa the program wrote of the saved graphic.
        copy = self.path("archived_answer.kvo")
        with open(copy, "wb") as written:
            written.write(whole)
        shown = self.saved_frame(self.client.execute(copy, 720, 486), 720, 486, "archived_answer.png")
        self.assertEqual(differing_pixels(targa, shown), 0)
        # Where the plug-in put its text area after the block, the record may not run over it.
        tight = self.client.setup(graphic, flags=pc.FLAG_RECORD_ARCHIVE,
                                  text_area=(pc.USUAL_TEXT_OFFSET, pc.USUAL_TEXT_SIZE))
        self.assertEqual((tight.status, tight.error_text), (pc.STATUS_FAILED, "Graphic data overflow."), tight)


# ---- a host beside a program that a person works: the preview push ----
def check(condition: bool, what: str):
    if not condition:
        raise AssertionError(what)


def a_roll_pushed_at_0_of_0(runtime: str, folder: str):
    """The host's side of a preview push, against a program that a person works (the test
    that started it): the host sets up a graphic of lines with flag 0x20000; the operator
    makes it a Roll, chooses Take to Video, and once the host has shown the pushed frame,
    Update (F12), which saves the Roll under the host's file name (flag 0x100). The frame
    pushed at position 0 of duration 0 is the Roll's frame at position 10 of duration 10,
    as an execute renders it (in field mode 0 an execute's position counts frames, and is
    doubled into fields: 5 gives 10)."""
    client = pc.PluginClient(runtime)
    roll = os.path.join(folder, "pushed_roll.kvo")
    made = client.macro('@root = root\nscroll vertical=on\n'
                        'field box=(fbox 200 -200 -280 280) look=(look (face @white)) '
                        'font=(font "DejaVu Sans" size=40.) string="ONE\\nTWO\\nTHREE\\nFOUR\\nFIVE\\nSIX"\n'
                        'file_save_as "%s"' % roll, text_size=1024, target_graphic=5)
    check(made.status == pc.STATUS_DONE and os.path.isfile(roll), "the lines were not saved: %r" % made)
    width, height = 720, 486
    frame_bytes = width * height * 4
    pushed = {}

    def while_edited(block):
        deadline = time.monotonic() + START_GUARD_S
        while True:
            block.lock()
            if block.read_i32(pc.STATUS) == pc.STATUS_PREVIEW:
                break
            block.unlock()
            check(time.monotonic() < deadline, "no preview push after %d s" % START_GUARD_S)
            time.sleep(0.02)
        pushed["frame"] = block.read(pc.USUAL_FRAME_OFFSET, frame_bytes)
        block.write_i32(pc.STATUS, pc.STATUS_WRITTEN)   # shown to the host's user
        block.unlock()

    answer = client.setup(roll, flags=pc.FLAG_PREVIEW_PUSH | pc.FLAG_SAVE_TO_HOST_NAME,
                          size=pc.USUAL_FRAME_OFFSET + frame_bytes + pc.LOCK_AREA,
                          text_area=(pc.USUAL_TEXT_OFFSET, pc.USUAL_TEXT_SIZE),
                          frame_area=(pc.USUAL_FRAME_OFFSET, frame_bytes), end=while_edited)
    check(answer.status == pc.STATUS_DONE and answer.sub_request == 4, "the set-up was not updated: %r" % answer)
    at_10_of_10 = client.execute(roll, width, height, position=5, duration=10)
    check(at_10_of_10.status == pc.STATUS_DONE, "execute: %r" % at_10_of_10)
    check(struct.unpack_from("<I", at_10_of_10.record, pc.RECORD_EFFECT_TYPE)[0] == 15, "not a Roll graphic")
    at_start = client.execute(roll, width, height, position=0, duration=10)
    check(at_start.status == pc.STATUS_DONE, "execute: %r" % at_start)
    check(at_start.frame != at_10_of_10.frame, "the roll does not move: the frames prove nothing")
    check(pushed["frame"] == at_10_of_10.frame, "the pushed frame is not position 10 of duration 10")
    print("a roll pushed at position 0 of 0 is its frame at 10 of 10")


def a_restricted_graphic_held(runtime: str, folder: str, refused: int):
    """The host's side of a set-up that refuses graphic types, against a program a person
    works (the test that started it): a new graphic under the host's file name, its types
    refused by the flags; "taken" is printed once the program took the request, and the host
    then waits for the program's answer while the operator works, and prints its status and
    the graphic type its record names ("answered 0 type 15": done, a roll)."""
    client = pc.PluginClient(runtime, timeout=600)

    def taken(_block):
        print("taken", flush=True)

    answer = client.setup(os.path.join(folder, "restricted.kvo"),
                          flags=pc.FLAG_SAVE_TO_HOST_NAME | pc.FLAG_NEW_GRAPHIC | refused, end=taken)
    effect_type = struct.unpack_from("<I", answer.record, pc.RECORD_EFFECT_TYPE)[0] if answer.record else -1
    print("answered %d type %d" % (answer.status, effect_type), flush=True)


def main():
    global PROGRAM
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--runtime", help="the runtime folder of a program started by someone else")
    parser.add_argument("--folder", help="with --runtime: where the host's files go")
    parser.add_argument("--refused", type=lambda text: int(text, 0),
                        help="with --runtime: a new graphic whose set-up refuses these types, held open")
    arguments, rest = parser.parse_known_args()
    if arguments.runtime and arguments.refused is not None:
        a_restricted_graphic_held(arguments.runtime, arguments.folder, arguments.refused)
        return
    if arguments.runtime:
        a_roll_pushed_at_0_of_0(arguments.runtime, arguments.folder)
        return
    if not arguments.program:
        parser.error("--program or --runtime is needed")
    PROGRAM = os.path.abspath(arguments.program)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
