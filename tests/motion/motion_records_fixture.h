// What the tests of the motion records share: bodies written and read through memory
// archives, either as undo records and the clipboard write them or flagged as a document
// file (where the features this machine cannot play are refused), and the little-endian
// bytes of the records built field by field.
#pragma once

#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "platform/archive.h"

#include <QByteArray>
#include <QString>
#include <cstring>
#include <functional>
#include <string>

enum class ARCHIVE_KIND { memory, file };

// The bytes a body writes.
inline QByteArray stored_bytes(const std::function<void(ARCHIVE&)>& body, ARCHIVE_KIND kind = ARCHIVE_KIND::memory)
{
    MEMFILE image;
    image.SetFileArchiveFlag(kind == ARCHIVE_KIND::file ? 1 : 0);
    {
        ARCHIVE archive(&image, ARCHIVE::store);
        body(archive);
    }
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

// Reads the bytes with the body; true when every byte was used.
inline bool read_bytes(const QByteArray& bytes, const std::function<void(ARCHIVE&)>& body,
                       ARCHIVE_KIND kind = ARCHIVE_KIND::memory)
{
    MEMFILE image;
    image.Attach(bytes.constData(), bytes.size());
    image.SetFileArchiveFlag(kind == ARCHIVE_KIND::file ? 1 : 0);
    ARCHIVE archive(&image, ARCHIVE::load);
    body(archive);
    return archive.BytesLeft() == 0;
}

// The message of what the body throws, "" when it throws nothing; an archive error gives
// "archive error".
inline QString refusal_of(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DIVUD_EXCEPTION& error) {
        return error.Text();
    } catch (const ARCHIVE_ERROR&) {
        return QStringLiteral("archive error");
    }
    return QString();
}

// Little-endian bytes as the archive writes them.
class BYTES {
public:
    BYTES& u16(uint16_t v) { return put(&v, 2); }
    BYTES& u32(uint32_t v) { return put(&v, 4); }
    BYTES& i32(int32_t v) { return put(&v, 4); }
    BYTES& f32(float v) { return put(&v, 4); }
    BYTES& f64(double v) { return put(&v, 8); }
    // The wide string form with a one-byte length.
    BYTES& text(const QString& v)
    {
        m_bytes.append(char(0xFF));
        u16(0xFFFE);
        m_bytes.append(char(v.size()));
        for (QChar c : v)
            u16(c.unicode());
        return *this;
    }
    BYTES& bytes(const QByteArray& v)
    {
        m_bytes.append(v);
        return *this;
    }
    const QByteArray& get() const { return m_bytes; }

private:
    BYTES& put(const void* v, int n)
    {
        m_bytes.append(static_cast<const char*>(v), n);
        return *this;
    }
    QByteArray m_bytes;
};

// A Python reader of the motion records (python3's struct module, written from the record
// layouts): Reader.take(fmt) reads little-endian fields, Reader.obj(bodies) an object with
// its class framing, and one function per record (ref_value, param, timing, spline_desc,
// dve_type_ref, motion_desc, selector, motion_obj, sprite).
inline const char* const motion_records_reader_py = R"PY(
import json, struct, sys

class Reader:
    def __init__(self, data):
        self.d, self.i, self.classes, self.count = data, 0, {}, 1
    def take(self, fmt):
        v = struct.unpack_from('<' + fmt, self.d, self.i)
        self.i += struct.calcsize('<' + fmt)
        return v if len(v) > 1 else v[0]
    # The wide text form with a one-byte length.
    def text(self):
        assert self.take('B') == 0xFF and self.take('H') == 0xFFFE
        n = self.take('B')
        s = self.d[self.i:self.i + 2 * n].decode('utf-16-le')
        self.i += 2 * n
        return s
    # An object: 0 null, 0xFFFF a new class (schema, name) then the object, 0x8000|n a known class.
    def obj(self, bodies):
        tag = self.take('H')
        if tag == 0:
            return None
        if tag == 0xFFFF:
            schema, length = self.take('HH')
            name = self.d[self.i:self.i + length].decode('ascii'); self.i += length
            self.classes[self.count] = name; self.count += 1
        else:
            assert tag & 0x8000
            name = self.classes[tag & 0x7FFF]
        self.count += 1
        return {'class': name, 'body': bodies[name](self)}

def curve(r):
    schema, n = r.take('Hi')
    return [list(r.take('BBddd')) for _ in range(n)]

def ref_value(r):
    schema, kind, value = r.take('HId')
    return {'schema': schema, 'kind': kind, 'value': value}

def param(r):
    schema, ignored = r.take('HH')
    start, end = ref_value(r), ref_value(r)
    c = r.obj({'CURVE': curve})
    return {'schema': schema, 'ignored': ignored, 'start': start, 'end': end, 'curve': c and c['body']}

def timing(r):
    schema = r.take('H')
    values = list(r.take('ddddd'))
    linked = r.take('I')
    if schema >= 2:
        r.take('I')
    hold, third = r.take('II')
    return {'schema': schema, 'values': values, 'linked': linked, 'hold': hold, 'third_word': third}

def spline_desc(r):
    schema, kind = r.take('HI')
    t = timing(r)
    plugin = r.obj({})
    channels = [param(r) for _ in range(10 + (schema >= 2) + 2 * (schema >= 3))]
    return {'schema': schema, 'kind': kind, 'timing': t, 'plugin': plugin, 'channels': channels}

def dve_type_ref(r):
    schema = r.take('H')
    code, extra = r.take('HH')
    return {'schema': schema, 'code': code, 'extra': extra}

def motion_desc(r):
    s = r.take('H')
    out = {'schema': s, 'scales': list(r.take('dddd'))}
    if s < 6: r.take('dd')
    if s >= 5: out['plugin'] = r.obj({})
    if s == 4: out['legacy'] = dve_type_ref(r)
    if s >= 3:
        out['rotations'] = list(r.take('dddddd'))
        if s < 6: r.take('ddd')
        out['rotation_easing'] = r.take('I')
    if s == 6: out['kern_skew'] = list(r.take('dddd'))
    out['opacity_times'] = list(r.take('dddddd'))
    if s < 6: r.take('dd')
    out['words'] = list(r.take('IIIIIIIIIII'))
    return out

def selector(r):
    schema, number = r.take('Hi')
    return {'schema': schema, 'number': number, 'text': r.text(), 'kind': r.take('I')}

def motion_obj(r):
    s = r.take('H')
    out = {'schema': s, 'motion': spline_desc(r)}
    if s == 1:
        out['first'], out['last'] = r.take('ii')
    else:
        out['first'], out['last'] = selector(r), selector(r)
    if s == 3: out['detail'] = r.text()
    out['outgoing'], out['stored_word'] = r.take('ii')
    return out

def sprite(r):
    schema = r.take('H')
    return {'schema': schema, 'desc': motion_desc(r), 'range': list(r.take('ii')), 'outgoing': r.take('I')}

)PY";
