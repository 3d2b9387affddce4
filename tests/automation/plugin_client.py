"""A plug-in client of VellastroPro's request server, as a host editor's plug-in drives it.

One request at a time: the client makes the shared request block (a POSIX shared-memory
object only this user may open), its lock (a robust, process-shared mutex in the block's
last 64 bytes, beside the creator's pid) and, when it wants to be woken, its event (a named
semaphore); it fills the block, releases the lock and sends the request code as message
0x2420 over the running program's instance socket; then it reads the answer under the lock
and removes all three.

Every name carries the user id and a checksum of the user's runtime directory, as the
program's own do: "/EditorToKavoPluginMemory-<uid>-<crc>".

Only the standard library: ctypes for shm_open, the pthread mutex and the semaphores.
"""

import ctypes
import ctypes.util
import errno
import mmap
import os
import socket
import struct
import time

# ---- the block: offsets as the protocol fixes them (little-endian) ----
BLOCK_SIZE = 1416
TOTAL_SIZE, VERSION = 0, 4
FRAME_OFFSET, FRAME_SIZE = 8, 12
TEXT_OFFSET, TEXT_SIZE = 16, 20
INPUT_FRAME_OFFSET, INPUT_FRAME_SIZE = 24, 28
LAYER_COUNT = 36
LAYER_LEFT, LAYER_TOP, LAYER_WIDTH, LAYER_HEIGHT = 40, 44, 48, 52
LAYER_KIND, BACKGROUND_KIND, STRING_USAGE, TARGET_GRAPHIC = 56, 57, 58, 59
BACKGROUND_COLOR = 60
REQUEST = 64
STATUS = 72
ERROR_TEXT, ERROR_TEXT_BYTES = 84, 256
HOST_NAME, HOST_NAME_BYTES = 340, 384
EXTENT_LEFT, EXTENT_TOP, EXTENT_WIDTH, EXTENT_HEIGHT = 724, 728, 732, 736
AUTOMATION_ID, SHARE_REPLY = 740, 744
LAYER_NAME, LAYER_NAME_BYTES = 760, 260
FOLDER, FOLDER_BYTES = 1020, 260
HEIGHT, WIDTH, POSITION, DURATION, FIELD_MODE, FLAGS = 1280, 1284, 1288, 1292, 1296, 1300
ASPECT_X, ASPECT_Y = 1308, 1310
TV_WIDTH, TV_HEIGHT = 1312, 1316
ERROR_CODE, HOST_FLAGS, ASPECT = 1320, 1324, 1328
LAYER_NUMBER, SUB_REQUEST, RECORD_LIMIT = 1336, 1340, 1348
RECORD = 1352
# The graphic record, offsets from its start; a plug-in sends at most RECORD_MAX bytes.
RECORD_HEAD, RECORD_MAX = 64, 584
RECORD_SIZE, RECORD_HEAD_SIZE, RECORD_EFFECT_TYPE, RECORD_EFFECT_MODE = 0, 4, 8, 12
RECORD_SCRIPT_OFFSET, RECORD_SCRIPT_SIZE = 16, 20
RECORD_ARCHIVE_OFFSET, RECORD_ARCHIVE_SIZE = 24, 28
RECORD_NAME_OFFSET, RECORD_NAME_SIZE = 32, 36

# Where plug-ins put the areas, and the spare bytes at the end (the lock lives there).
USUAL_TEXT_OFFSET, USUAL_TEXT_SIZE = 1872, 260
USUAL_FRAME_OFFSET = 2132
LOCK_AREA = 64
OVERHEAD = USUAL_FRAME_OFFSET + LOCK_AREA  # 2196
LOCK_READY_MAGIC = 0x4B4C434B

# Request codes, status values, flags, failure codes.
SETUP, EXECUTE, LAYERINFO, SHARE, MACRO, LAYER_LIST, ABORT, CONTINUE = 3, 4, 5, 6, 7, 8, 10, 20
STATUS_WRITTEN, STATUS_TAKEN, STATUS_DONE, STATUS_FAILED = -2, -1, 0, 1
STATUS_CANCELLED, STATUS_PREVIEW = -3, -7
FLAG_PREMULTIPLIED = 0x1
FLAG_HOST_FILE_NAME = 0x20
FLAG_WAKE_EVENT = 0x40
FLAG_SAVE_TO_HOST_NAME = 0x100
FLAG_NEW_GRAPHIC = 0x200
FLAG_SEEN = 0x80
FLAG_PACKED_DIB = 0x800
FLAG_MACRO_TEXT = 0x2000
FLAG_WIDE_IN = 0x4000
FLAG_WIDE_OUT = 0x8000
FLAG_NOT_READY = 0x10000
FLAG_PREVIEW_PUSH = 0x20000
FLAG_RECORD_FILE = 0x200000
FLAG_RECORD_ARCHIVE = 0x400000
FLAG_RECORD_SCRIPT = 0x800000
RECORD_FORMS = FLAG_RECORD_FILE | FLAG_RECORD_ARCHIVE | FLAG_RECORD_SCRIPT
CODE_COMMAND_ERROR, CODE_GENERAL, CODE_USER_CANCELLED, CODE_NO_FIT = 5, 13, 300, 301

BLOCK_VERSION = 3
LOCK_WAIT_S = 20.0

# ---- the instance socket: "VINS", message, wParam, lParam, text length; "VANS", result ----
REQUEST_MAGIC = 0x534E4956
ANSWER_MAGIC = 0x534E4156
PLUGIN_MESSAGE = 0x2420
MAIN_CLASS = "VellastroMainClass"

MEMORY_NAME = "EditorToKavoPluginMemory"
EVENT_NAME = "EditorToKavoPluginEvent"
INITIALIZED_EVENT_NAME = "EditorToKavoInitializedEvent"


class PluginError(Exception):
    pass


def crc16_x25(data: bytes) -> int:
    """The checksum the program puts in its shared objects' names (CRC-16, ISO 3309)."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


def object_name(name: str, runtime_dir: str) -> str:
    return "/%s-%d-%04x" % (name, os.getuid(), crc16_x25(runtime_dir.encode()))


def config_home() -> str:
    """The folder of the user's settings folders, as the program works it out."""
    configured = os.environ.get("XDG_CONFIG_HOME", "")
    return configured if configured.startswith("/") else os.path.join(os.path.expanduser("~"), ".config")


def instance_key(settings_folder: str) -> str:
    """The name of the program's instance socket for a profile: the main class and a
    64-bit FNV-1a hash of the profile's settings folder as the system reaches it."""
    value = 0xCBF29CE484222325
    for byte in os.path.realpath(settings_folder).encode():
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%s-%016x" % (MAIN_CLASS, value)


# ---- the C library ----
class _Timespec(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_nsec", ctypes.c_long)]


def _deadline(seconds: float) -> _Timespec:
    at = time.time() + seconds  # the C calls below wait on CLOCK_REALTIME
    return _Timespec(int(at), int((at - int(at)) * 1e9))


class _Libc:
    def __init__(self):
        self.c = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        shm_lib = self.c
        if not hasattr(shm_lib, "shm_open"):  # before glibc 2.34 it lives in librt
            shm_lib = ctypes.CDLL(ctypes.util.find_library("rt"), use_errno=True)
        self.shm_open = shm_lib.shm_open
        self.shm_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_uint]
        self.shm_unlink = shm_lib.shm_unlink
        self.shm_unlink.argtypes = [ctypes.c_char_p]
        pt = self.c
        if not hasattr(pt, "pthread_mutex_timedlock"):
            pt = ctypes.CDLL(ctypes.util.find_library("pthread"), use_errno=True)
        for name in ("pthread_mutexattr_init", "pthread_mutexattr_setpshared", "pthread_mutexattr_setrobust",
                     "pthread_mutex_init", "pthread_mutex_lock", "pthread_mutex_timedlock", "pthread_mutex_unlock",
                     "pthread_mutex_consistent", "pthread_mutexattr_destroy"):
            setattr(self, name, getattr(pt, name))
        self.sem_open = pt.sem_open
        self.sem_open.restype = ctypes.c_void_p
        self.sem_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
        self.sem_close = pt.sem_close
        self.sem_close.argtypes = [ctypes.c_void_p]
        self.sem_unlink = pt.sem_unlink
        self.sem_unlink.argtypes = [ctypes.c_char_p]
        self.sem_post = pt.sem_post
        self.sem_post.argtypes = [ctypes.c_void_p]
        self.sem_timedwait = pt.sem_timedwait
        self.sem_timedwait.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Timespec)]
        self.pthread_mutex_timedlock.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Timespec)]
        for name in ("pthread_mutex_lock", "pthread_mutex_unlock", "pthread_mutex_consistent"):
            getattr(self, name).argtypes = [ctypes.c_void_p]
        self.pthread_mutex_init.argtypes = [ctypes.c_void_p, ctypes.c_void_p]


LIBC = _Libc()
SEM_FAILED = None  # sem_open's failure as ctypes gives it back (a null pointer)


class NamedEvent:
    """A named semaphore used as an event: a waiter that sees it set posts it back."""

    def __init__(self, name: str, create: bool):
        self.name = name.encode()
        self.created = create
        if create:
            LIBC.sem_unlink(self.name)
            handle = LIBC.sem_open(self.name, os.O_CREAT | os.O_EXCL, 0o600, 0)
        else:
            handle = LIBC.sem_open(self.name, 0, 0, 0)
        if not handle:
            raise OSError(ctypes.get_errno(), "sem_open %s" % name)
        self.handle = handle

    @staticmethod
    def exists(name: str) -> bool:
        handle = LIBC.sem_open(name.encode(), 0, 0, 0)
        if not handle:
            return False
        LIBC.sem_close(handle)
        return True

    def wait(self, seconds: float) -> bool:
        deadline = _deadline(seconds)
        while LIBC.sem_timedwait(self.handle, ctypes.byref(deadline)) != 0:
            if ctypes.get_errno() != errno.EINTR:
                return False
        LIBC.sem_post(self.handle)
        return True

    def close(self):
        if self.handle:
            LIBC.sem_close(self.handle)
            self.handle = None
        if self.created:
            LIBC.sem_unlink(self.name)
            self.created = False


class RequestBlock:
    """The shared block of one request, made as a plug-in makes it: O_EXCL, 0600, zeroed,
    total_size written, the lock made and taken by this process."""

    def __init__(self, name: str, size: int):
        if size < OVERHEAD:
            raise ValueError("a request block has at least %d bytes" % OVERHEAD)
        self.name = name.encode()
        self.size = size
        fd = LIBC.shm_open(self.name, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
        if fd < 0:
            raise OSError(ctypes.get_errno(), "shm_open %s" % name)
        self.fd = fd
        try:
            os.ftruncate(fd, size)
            self.map = mmap.mmap(fd, size, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
        except Exception:
            os.close(fd)
            LIBC.shm_unlink(self.name)
            raise
        self._anchor = ctypes.c_char.from_buffer(self.map)
        self.base = ctypes.addressof(self._anchor)
        self.write_u32(TOTAL_SIZE, size)
        attributes = ctypes.create_string_buffer(64)
        LIBC.pthread_mutexattr_init(attributes)
        LIBC.pthread_mutexattr_setpshared(attributes, 1)  # PTHREAD_PROCESS_SHARED
        LIBC.pthread_mutexattr_setrobust(attributes, 1)  # PTHREAD_MUTEX_ROBUST
        if LIBC.pthread_mutex_init(self.mutex, attributes) != 0 or LIBC.pthread_mutex_lock(self.mutex) != 0:
            LIBC.pthread_mutexattr_destroy(attributes)
            self.close()
            raise PluginError("the lock could not be made")
        LIBC.pthread_mutexattr_destroy(attributes)
        self.write_u32(size - 8, os.getpid())
        self.write_u32(size - 4, LOCK_READY_MAGIC)
        self.locked = True

    @property
    def mutex(self) -> int:
        return self.base + ((self.size - LOCK_AREA + 7) & ~7)

    def lock(self, seconds: float = LOCK_WAIT_S):
        deadline = _deadline(seconds)
        result = LIBC.pthread_mutex_timedlock(self.mutex, ctypes.byref(deadline))
        if result == errno.EOWNERDEAD:
            LIBC.pthread_mutex_consistent(self.mutex)
            result = 0
        if result != 0:
            raise PluginError("the block's lock: %s" % os.strerror(result))
        self.locked = True

    def unlock(self):
        if self.locked:
            LIBC.pthread_mutex_unlock(self.mutex)
            self.locked = False

    def close(self):
        if getattr(self, "map", None) is not None:
            self.unlock()
            del self._anchor
            self.map.close()
            self.map = None
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1
        LIBC.shm_unlink(self.name)

    # Fields.
    def write(self, at: int, data: bytes):
        self.map[at:at + len(data)] = data

    def read(self, at: int, count: int) -> bytes:
        return bytes(self.map[at:at + count])

    def write_u32(self, at: int, value: int):
        struct.pack_into("<I", self.map, at, value & 0xFFFFFFFF)

    def write_i32(self, at: int, value: int):
        struct.pack_into("<i", self.map, at, value)

    def read_u32(self, at: int) -> int:
        return struct.unpack_from("<I", self.map, at)[0]

    def read_i32(self, at: int) -> int:
        return struct.unpack_from("<i", self.map, at)[0]

    def write_text(self, at: int, room: int, text: str, wide: bool):
        data = text.encode("utf-16-le") + b"\0\0" if wide else text.encode("cp1252") + b"\0"
        if len(data) > room:
            raise ValueError("the text does not fit its %d bytes" % room)
        self.write(at, data)

    def read_text(self, at: int, room: int, wide: bool) -> str:
        data = self.read(at, room)
        if wide:
            units = [data[i:i + 2] for i in range(0, len(data) - 1, 2)]
            end = units.index(b"\0\0") if b"\0\0" in units else len(units)
            return b"".join(units[:end]).decode("utf-16-le")
        end = data.find(b"\0")
        return data[:end if end >= 0 else len(data)].decode("cp1252")


class Answer:
    """What the server left in the block, read under its lock."""

    def __init__(self, block: RequestBlock, result: int):
        self.result = result
        self.status = block.read_i32(STATUS)
        self.request = block.read_i32(REQUEST)
        self.flags = block.read_u32(FLAGS)
        wide = bool(self.flags & FLAG_WIDE_OUT)
        self.error_raw = block.read(ERROR_TEXT, ERROR_TEXT_BYTES)
        self.error_text = block.read_text(ERROR_TEXT, ERROR_TEXT_BYTES, wide)
        self.error_code = block.read_u32(ERROR_CODE)
        self.automation_id = block.read_u32(AUTOMATION_ID)
        self.share_reply = block.read_u32(SHARE_REPLY)
        self.sub_request = block.read_u32(SUB_REQUEST)
        self.layer_count = block.read_u32(LAYER_COUNT)
        self.layer_name = block.read_text(LAYER_NAME, LAYER_NAME_BYTES, wide)
        text_offset, text_size = block.read_u32(TEXT_OFFSET), block.read_u32(TEXT_SIZE)
        self.text_area = block.read(text_offset, text_size) if text_offset else b""
        self.text = block.read_text(text_offset, text_size, wide) if text_offset else ""
        frame_offset, frame_size = block.read_u32(FRAME_OFFSET), block.read_u32(FRAME_SIZE)
        self.frame = block.read(frame_offset, frame_size) if frame_offset else b""
        # A record the server writes may run on past the 584 bytes a plug-in sends, up to
        # the first area after it or the lock at the end.
        record_size = block.read_u32(RECORD + RECORD_SIZE)
        self.record = block.read(RECORD, max(RECORD_HEAD, min(record_size, block.size - LOCK_AREA - RECORD)))

    def record_pair(self, pair_at: int) -> bytes:
        """The bytes of one pair of the answer's record (script, archive or name)."""
        offset, size = struct.unpack_from("<II", self.record, pair_at)
        return self.record[offset:offset + size] if offset else b""

    def __repr__(self):
        return "Answer(result=%d, status=%d, code=%d, text=%r, flags=%#x)" % (
            self.result, self.status, self.error_code, self.error_text, self.flags)


def parse_layer_list(data: bytes, wide: bool):
    """The entries of a layer list answer: (kind, string usage, automation id, text, name)."""
    entries, at = [], 0
    end_mark, step = (b"\0\0", 2) if wide else (b"\0", 1)

    def text_at(position):
        end = position
        while data[end:end + step] != end_mark:
            end += step
        raw = data[position:end]
        return raw.decode("utf-16-le" if wide else "cp1252"), end + step

    while at + 6 <= len(data) and data[at:at + 6] != b"\0" * 6:
        kind, usage, automation_id = struct.unpack_from("<BBI", data, at)
        text, at = text_at(at + 6)
        name, at = text_at(at)
        entries.append((kind, usage, automation_id, text, name))
    return entries


class PluginClient:
    """A host's plug-in for the program whose runtime directory (and settings home, by
    default the user's) is given."""

    def __init__(self, runtime_dir: str, host_name: str = "PyHost", timeout: float = 120.0,
                 config_dir: str = None):
        self.runtime_dir = runtime_dir
        self.settings_folder = os.path.join(config_dir or config_home(), "vellastro-pro")
        self.host_name = host_name
        self.timeout = timeout
        self.memory_name = object_name(MEMORY_NAME, runtime_dir)
        self.event_name = object_name(EVENT_NAME, runtime_dir)
        self.initialized_name = object_name(INITIALIZED_EVENT_NAME, runtime_dir)

    # ---- the program ----
    def socket_path(self) -> str:
        return os.path.join(self.runtime_dir, instance_key(self.settings_folder))

    def send(self, code: int, parameter: int = 0, sent=None) -> int:
        """Message 0x2420 with the code; the program's answer (the message's result).
        sent(), when given, runs once the message is on its way, before the answer."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(self.timeout)
            connection.connect(self.socket_path())
            connection.sendall(struct.pack("<IIqqI", REQUEST_MAGIC, PLUGIN_MESSAGE, code, parameter, 0))
            if sent is not None:
                sent()
            answer = b""
            while len(answer) < 12:
                chunk = connection.recv(12 - len(answer))
                if not chunk:
                    raise PluginError("the program closed the connection without an answer")
                answer += chunk
        magic, result = struct.unpack("<Iq", answer)
        if magic != ANSWER_MAGIC:
            raise PluginError("not an answer of the program")
        return result

    def server_exists(self) -> bool:
        """The program has made its request server (its initialized event exists)."""
        return NamedEvent.exists(self.initialized_name)

    def wait_initialized(self, seconds: float = 60.0) -> bool:
        # The program makes the event a little after its instance is announced: a client
        # started in between waits for the event to exist, within the same time.
        deadline = time.monotonic() + seconds
        while True:
            try:
                event = NamedEvent(self.initialized_name, create=False)
                break
            except OSError:
                if time.monotonic() > deadline:
                    return False
                time.sleep(0.02)
        try:
            return event.wait(max(0.0, deadline - time.monotonic()))
        finally:
            event.close()

    # ---- one request ----
    def request(self, code: int, *, size: int = OVERHEAD, fill=None, text_area=(USUAL_TEXT_OFFSET, 0),
                frame_area=(0, 0), flags: int = 0, version: int = BLOCK_VERSION, wait_event: bool = False,
                poll=True, while_taken=None, sent=None) -> Answer:
        """Makes the block, lets fill() write the request's fields (the lock held), sends the
        code and reads the answer. A set-up's answer comes later: poll=False returns at once,
        and while_taken(block), when given, runs once the program took the request (the block
        still open: a continue that ends a set-up, say) before the answer is awaited; sent()
        once the code is on its way to the program, before its answer."""
        event = NamedEvent(self.event_name, create=True) if wait_event else None
        block = RequestBlock(self.memory_name, size)
        try:
            block.write_u32(VERSION, version)
            if text_area[1]:
                block.write_u32(TEXT_OFFSET, text_area[0])
                block.write_u32(TEXT_SIZE, text_area[1])
            if frame_area[1]:
                block.write_u32(FRAME_OFFSET, frame_area[0])
                block.write_u32(FRAME_SIZE, frame_area[1])
            block.write_u32(FLAGS, flags | (FLAG_WAKE_EVENT if wait_event else 0))
            block.write_text(HOST_NAME, HOST_NAME_BYTES, self.host_name, bool(flags & FLAG_WIDE_IN))
            block.write_i32(STATUS, STATUS_WRITTEN)
            if fill:
                fill(block)
            block.unlock()
            result = self.send(code, sent=sent)
            if while_taken is not None and result != 0:
                while_taken(block)
            # The answer is in when the status leaves -2 and -1 (a request the program did not
            # take, result 0 with the status still -2, is answered at once); the plug-in polls
            # every 20 ms, or waits on its event 5 s at a time.
            deadline = time.monotonic() + self.timeout
            while True:
                block.lock()
                status = block.read_i32(STATUS)
                if not poll or status not in (STATUS_TAKEN, STATUS_WRITTEN) or result == 0:
                    answer = Answer(block, result)
                    block.unlock()
                    # The server sets the event before it answers the message.
                    answer.event_set = event.wait(5.0) if event is not None and status != STATUS_WRITTEN else None
                    return answer
                block.unlock()
                if time.monotonic() > deadline:
                    raise PluginError("no answer to request %d" % code)
                if event is not None:
                    event.wait(5.0)
                else:
                    time.sleep(0.02)
        finally:
            block.close()
            if event is not None:
                event.close()

    # ---- the requests ----
    def share(self, sub_request: int, **options) -> Answer:
        return self.request(SHARE, fill=lambda b: b.write_u32(SUB_REQUEST, sub_request), **options)

    def abort(self) -> int:
        return self.send(ABORT)

    def continue_request(self, outcome: int) -> int:
        return self.send(CONTINUE, outcome)

    def macro(self, text: str, wide: bool = False, text_size: int = USUAL_TEXT_SIZE, target_graphic: int = 0,
              **options) -> Answer:
        size = max(OVERHEAD, USUAL_TEXT_OFFSET + text_size + LOCK_AREA)

        def fill(block):
            block.write_text(USUAL_TEXT_OFFSET, text_size, text, wide)
            block.map[TARGET_GRAPHIC] = target_graphic

        return self.request(MACRO, size=size, text_area=(USUAL_TEXT_OFFSET, text_size), fill=fill,
                            flags=options.pop("flags", 0) | (FLAG_WIDE_IN if wide else 0), **options)

    def layer_list(self, graphic_file: str, text_size: int, **options) -> Answer:
        size = max(OVERHEAD, USUAL_TEXT_OFFSET + text_size + LOCK_AREA)
        return self.request(LAYER_LIST, size=size, text_area=(USUAL_TEXT_OFFSET, text_size),
                            fill=lambda b: self._fill_graphic(b, graphic_file, 1, 1), **options)

    def execute(self, graphic, width: int, height: int, field_mode: int = 0, frame_size: int = None,
                position: int = 0, duration: int = 0, flags: int = 0, target_graphic: int = 0,
                **options) -> Answer:
        """One frame of the graphic: a file name (str), or the graphic itself serialised
        (bytes, the archive form); with no name and a target (5: the preview), the program's
        own graphic."""
        # In field modes 3 and 4 the height counts one field's lines: so does the answer.
        frame_size = width * height * 4 if frame_size is None else frame_size
        size = USUAL_FRAME_OFFSET + frame_size + LOCK_AREA

        def fill(block):
            if isinstance(graphic, bytes):
                self._fill_archive(block, graphic, width, height)
            else:
                self._fill_graphic(block, graphic, width, height)
            block.write_u32(FIELD_MODE, field_mode)
            block.write_u32(POSITION, position)
            block.write_u32(DURATION, duration)
            block.map[TARGET_GRAPHIC] = target_graphic

        return self.request(EXECUTE, size=size, text_area=(USUAL_TEXT_OFFSET, USUAL_TEXT_SIZE),
                            frame_area=(USUAL_FRAME_OFFSET, frame_size), fill=fill, flags=flags, **options)

    def setup(self, graphic, flags: int = 0, size: int = OVERHEAD, text_area=(0, 0), end=None,
              width: int = 720, height: int = 486, **options) -> Answer:
        """A set-up of the graphic (a file name, or archive bytes), ended by end(block) while
        the program edits it (by default the host's continue with outcome 0: update), and its
        answer. The answer's form follows the flags (0x200000 file name, 0x400000 archive,
        0x800000 script); the areas go where the caller puts them."""
        if end is None:
            def end(_block):
                # 0 when the answer failed: the block says why.
                self.continue_request(0)

        def fill(block):
            if isinstance(graphic, bytes):
                self._fill_archive(block, graphic, width, height)
            else:
                self._fill_graphic(block, graphic, width, height)
            # The record's pair says how the graphic is read; a form flag the caller gives
            # says how the answer comes back.
            written = block.read_u32(FLAGS)
            if flags & RECORD_FORMS:
                written &= ~RECORD_FORMS
            block.write_u32(FLAGS, written | flags)

        return self.request(SETUP, size=size, text_area=text_area, fill=fill, while_taken=end, **options)

    @staticmethod
    def _fill_archive(block: RequestBlock, archive: bytes, width: int, height: int):
        """The graphic itself in the record (the archive form), and the raster."""
        block.write_u32(WIDTH, width)
        block.write_u32(HEIGHT, height)
        if RECORD_HEAD + len(archive) > RECORD_MAX:
            raise ValueError("a record a plug-in sends holds at most %d bytes" % RECORD_MAX)
        block.write_u32(RECORD + RECORD_SIZE, RECORD_HEAD + len(archive))
        block.write_u32(RECORD + RECORD_HEAD_SIZE, RECORD_HEAD)
        block.write_u32(RECORD + RECORD_ARCHIVE_OFFSET, RECORD_HEAD)
        block.write_u32(RECORD + RECORD_ARCHIVE_SIZE, len(archive))
        block.write(RECORD + RECORD_HEAD, archive)
        block.write_u32(FLAGS, block.read_u32(FLAGS) | FLAG_RECORD_ARCHIVE)

    @staticmethod
    def _fill_graphic(block: RequestBlock, graphic_file: str, width: int, height: int):
        """A file name in the graphic record (8-bit, 260 bytes) and the raster."""
        block.write_u32(WIDTH, width)
        block.write_u32(HEIGHT, height)
        name_size = 260
        block.write_u32(RECORD + RECORD_SIZE, RECORD_HEAD + name_size)
        block.write_u32(RECORD + RECORD_HEAD_SIZE, RECORD_HEAD)
        block.write_u32(RECORD + RECORD_NAME_OFFSET, RECORD_HEAD)
        block.write_u32(RECORD + RECORD_NAME_SIZE, name_size)
        block.write_text(RECORD + RECORD_HEAD, name_size, graphic_file, False)
        block.write_u32(FLAGS, block.read_u32(FLAGS) | FLAG_RECORD_FILE)


def frame_rows_top_down(frame: bytes, width: int, height: int):
    """The bare-rows frame (bottom row first, B, G, R, A) as rows from the top."""
    stride = width * 4
    return [frame[(height - 1 - y) * stride:(height - y) * stride] for y in range(height)]
