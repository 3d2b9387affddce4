// FileDib, the kit format table and the imaging library's picture type.

#include "fileio/file_dib.h"

#include "core/fstring.h"
#include "fileio/fileio_registrations.h"
#include "fileio/picture_import.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "platform/imaging_library.h"
#include "pixels/fbuf.h"
#include "shell/doc_io.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <vector>

// Reads and writes picture files through the imaging library, keeping a decoded picture as a
// 32-bit DIB. The loading calls end in one of two places: Describe, which reads only the header,
// or Decode, which fetches pixels; Save goes the other way, from the DIB through an encoded byte
// array to the disk. The two functions registered for PIC_KIT wrap the same class for the picture
// importer, first measuring a file and then filling a frame. Two process-wide atomics decide
// whether the library may be used and remember whether it started, and they are consulted before
// any decoding or encoding.
IMPLEMENT_SERIAL_CLASS(FileDib, Dib, 1)

namespace
{
// The original kit's quality value 2 for JPEG asked for its finest lossy coding; the
// library's 95 is the nearest.
constexpr KIT_FORMAT kit_formats[] = {
    {".bmp", 6, 24, 0, 0, true, "BMP3", 0},
    {".cut", 108, 8, 0, 0, false, "CUT", 0},
    {".dib", 6, 24, 0, 0, false, "BMP3", 0},
    {".fpx", 80, 24, 0, 0, false, "FPX", 0},
    {".gif", 2, 8, 0, 0, false, "GIF", 0},
    {".iff", 111, 24, 0, 0, false, "IFF", 0},
    {".jbg", 115, 24, 0, 0, false, "JBIG", 0},
    {".jpg", 10, 24, 2, 0, false, "JPEG", 95},
    {".pct", 56, 24, 0, 0, false, "PICT", 0},
    {".pcx", 1, 24, 0, 0, false, "PCX", 0},
    {".png", 75, 24, 0, 0, false, "PNG", 0},
    {".ppm", 107, 24, 0, 0, false, "PPM", 0},
    {".psd", 76, 24, 0, 0, false, "PSD", 0},
    {".ras", 4, 24, 0, 0, false, "SUN", 0},
    {".sgi", 142, 24, 0, 0, false, "SGI", 0},
    {".tif", 3, 24, 0, 0, true, "TIFF", 0},
    {".tga", 4, 24, 0, 0, true, "TGA", 0},
    {".wmf", 15, 24, 0, 0, false, "WMF", 0},
    {".wpg", 54, 8, 0, 0, false, "WPG", 0},
    {".xpm", 109, 24, 0, 0, false, "XPM", 0},
    {".xwd", 133, 24, 0, 0, false, "XWD", 0},
};

// The start result is kept for the whole process, a failure included: once kit_missing is stored,
// nothing here tries the library again.
enum KIT_STATE : int { kit_unknown, kit_there, kit_missing };
std::atomic<int> g_kit_state{kit_unknown};
// -1 not yet read from the environment, 0 off, 1 on.
std::atomic<int> g_switch{-1};

QString lower_extension(const QString& name)
{
    return FSTRING(name).ToExt().toLower();
}

QString no_library_text()
{
    return QStringLiteral("File import: Failed to get the imaging library");
}

QString could_not_handle_text()
{
    return QStringLiteral("File importer could not handle the file");
}

// The whole file, or an empty array for a file too long to read.
QByteArray read_whole(BYTE_FILE& file)
{
    // Empty, oversized and short reads all come back as an empty array, which Describe and Decode
    // turn into the "could not handle" error, so no caller sees partial data.
    const int64_t length = file.Length();
    if (length <= 0 || length > FileDib::max_file_bytes)
        return QByteArray();
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    // The header step and the pixel step each read the whole file, so the position left by an
    // earlier reader must not matter.
    file.Seek(0);
    if (file.Read(bytes.data(), length) != length)
        return QByteArray();
    return bytes;
}

// A file that cannot be opened or read ends as an empty array too. Only this overload catches
// FILE_ERROR; when the caller supplies the open file, such an error passes up to it.
QByteArray read_whole(const QString& name)
{
    DISK_FILE file;
    try {
        file.Open(name, DISK_FILE::ReadOnly);
        return read_whole(file);
    } catch (const FILE_ERROR&) {
        return QByteArray();
    }
}

// ---- the picture type of the library ---------------------------------------------------

bool kit_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    FileDib kit_image;
    if (!kit_image.LoadInfoFrom(file, record.FileName())) {
        record.SetErrorText(kit_image.ErrorText());
        return false;
    }
    const int width = kit_image.Width(), height = kit_image.Height();
    // The size, alpha and picture count are recorded before the limits are tested, so the record
    // still holds them when the picture is refused. A 1 by 500 picture passes Describe but is
    // turned away below.
    record.SetSize(width, height);
    record.SetHasAlpha(kit_image.HasAlpha());
    record.SetPictureCount(kit_image.PictureCount());
    // Measured before anything is decoded: a picture the import would refuse is never read.
    if (width < 2 || height < 2 || width > FileDib::max_import_side || height > FileDib::max_import_side) {
        record.SetErrorText(QStringLiteral("Invalid size or resolution"));
        return false;
    }
    return true;
}

// Decodes with a fresh FileDib, taking from the header step only what the record holds: name,
// picture index and size.
bool kit_pixels(PICTURE_IMPORT& record, BYTE_FILE& file, FBUF& frame)
{
    FileDib kit_image;
    if (!kit_image.LoadFrom(file, record.FileName(), record.PictureIndex())) {
        record.SetErrorText(kit_image.ErrorText());
        return false;
    }
    // The decoded picture must have the size the header step recorded. If the record says 640 by
    // 480 and the chosen picture decodes as 320 by 240, the import fails instead of filling a
    // frame of another size.
    if (kit_image.Width() != record.Width() || kit_image.Height() != record.Height() ||
        frame.LoadFromDib(&kit_image) != 1) {
        record.SetErrorText(QStringLiteral("Could not use imported file data."));
        return false;
    }
    // Some formats tell of their key only when their pixels are read.
    if (kit_image.HasAlpha())
        record.SetHasAlpha(true);
    return true;
}

} // namespace

// ---- the table and the switch --------------------------------------------------------

const KIT_FORMAT* kit_format_table(int* count)
{
    if (count)
        *count = int(std::size(kit_formats));
    return kit_formats;
}

// The result points into the static table, so it stays valid and must not be freed. An extension
// without a row, such as .jpeg, gives null.
const KIT_FORMAT* kit_format_of(const QString& file_name)
{
    const QString ext = lower_extension(file_name);
    for (const KIT_FORMAT& row : kit_formats)
        if (ext == QLatin1String(row.extension))
            return &row;
    return nullptr;
}

void set_imaging_kit_switch(bool on)
{
    g_switch.store(on ? 1 : 0);
}

bool imaging_kit_switch()
{
    // The environment is read at the first question only, and only "off" in any letter case
    // disables the library; an unset variable means on.
    int value = g_switch.load();
    if (value < 0) {
        const char* setting = std::getenv("VELLASTRO_IMAGING_LIBRARY");
        value = setting && QByteArray(setting).toLower() == "off" ? 0 : 1;
        int expected = -1;
        // If set_imaging_kit_switch stored a value meanwhile, the exchange fails and the reload
        // returns that value, so an explicit setting wins over the environment.
        g_switch.compare_exchange_strong(expected, value);
        value = g_switch.load();
    }
    return value == 1;
}

bool kit_available()
{
    // The switch is tested before the cached state, so turning it off and on again takes effect at
    // once without another start of the library.
    if (!imaging_kit_switch())
        return false;
    int state = g_kit_state.load();
    if (state == kit_unknown) {
        state = imaging_library_start() ? kit_there : kit_missing;
        g_kit_state.store(state);
    }
    return state == kit_there;
}

bool kit_export_keeps_alpha(const QString& file_name)
{
    const KIT_FORMAT* row = kit_format_of(file_name);
    return kit_available() && row && row->keeps_key;
}

// Asks the library by extension alone, independently of the kit_formats table, which governs
// saving.
bool kit_reads_extension(const QString& extension)
{
    if (!kit_available())
        return false;
    return imaging_can_read(imaging_coder_for(extension.toLower(), QByteArray()));
}

// ---- FileDib ---------------------------------------------------------------------------

FileDib::~FileDib() = default;

void FileDib::Free()
{
    // The file name is left alone here on purpose of use: EnsureLoaded passes m_file_name by
    // reference through LoadFile, which calls Free before it reads that name.
    Dib::Free();
    m_loaded = false;
    m_has_alpha = false;
    m_pictures = 0;
}

// Leaves m_loaded unset, so after a description Save refuses the object and EnsureLoaded still
// goes on to decode.
bool FileDib::Describe(const QByteArray& bytes, const QString& name)
{
    m_file_name = name;
    if (!kit_available()) {
        SetError(no_library_text());
        return false;
    }
    // The coder is chosen from the extension together with at most the first 4096 bytes of
    // content.
    const QString coder = imaging_coder_for(lower_extension(name), bytes.left(4096));
    if (bytes.isEmpty() || coder.isEmpty()) {
        SetError(could_not_handle_text());
        return false;
    }
    IMAGING_PICTURE_INFO info;
    IMAGING_ERROR error;
    if (!imaging_ping(bytes, coder, info, error)) {
        SetError(QStringLiteral("File import error %1").arg(error.status));
        return false;
    }
    if (info.width < 1 || info.height < 1 || info.width > Dib::max_side || info.height > Dib::max_side) {
        SetError(QStringLiteral("Invalid size or resolution"));
        return false;
    }
    // A description: the header alone, no pixels.
    BITMAP_INFO_HEADER header;
    header.biWidth = info.width;
    header.biHeight = info.height;
    header.biBitCount = info.has_alpha ? 32 : 24;
    header.biSizeImage = 0;
    if (!CreateFromHeader(header)) {
        SetError(QStringLiteral("File import: Load failed"));
        return false;
    }
    m_has_alpha = info.has_alpha;
    m_pictures = info.pictures;
    return true;
}

bool FileDib::Decode(const QByteArray& bytes, const QString& name, int index)
{
    m_file_name = name;
    if (!kit_available()) {
        SetError(no_library_text());
        return false;
    }
    const QString coder = imaging_coder_for(lower_extension(name), bytes.left(4096));
    if (bytes.isEmpty() || coder.isEmpty()) {
        SetError(could_not_handle_text());
        return false;
    }
    int width = 0, height = 0;
    bool has_alpha = false;
    std::vector<uint32_t> pixels;
    IMAGING_ERROR error;
    if (!imaging_read(bytes, coder, index, max_import_side, width, height, has_alpha, pixels, error)) {
        // Only this exact text is passed on; every other failure is reported by its status number.
        // Rewording it in the library layer would turn the size message into a number.
        SetError(error.text == QLatin1String("Invalid size or resolution")
                     ? error.text
                     : QStringLiteral("File import error %1").arg(error.status));
        return false;
    }
    // The DIB is 32-bit even for a picture without alpha, because each row is copied as four bytes
    // per pixel.
    if (!Create(width, height, 32)) {
        SetError(QStringLiteral("File import: Load failed"));
        return false;
    }
    // Bottom-up rows: the library's top row is the DIB's last.
    for (int y = 0; y < height; ++y)
        std::memcpy(GetPixelPtr(0, y), &pixels[size_t(y) * size_t(width)], size_t(width) * 4);
    m_has_alpha = has_alpha;
    // Decoding proves only that pictures up to the index exist: after Free, reading index 2 gives
    // a count of 3, while a larger known count is kept.
    m_pictures = std::max(m_pictures, index + 1);
    m_loaded = true;
    return true;
}

// The previous picture is dropped first, so it is gone even when the new file cannot be described.
int FileDib::LoadInfoFrom(BYTE_FILE& file, const QString& name)
{
    Free();
    return Describe(read_whole(file), name) ? 1 : 0;
}

int FileDib::LoadFrom(BYTE_FILE& file, const QString& name, int index)
{
    Free();
    return Decode(read_whole(file), name, index) ? 1 : 0;
}

int FileDib::LoadInfo(const QString& name)
{
    return Describe(read_whole(name), name) ? 1 : 0;
}

bool FileDib::Load(const QString& name)
{
    return Decode(read_whole(name), name, 0);
}

int FileDib::LoadFileInfo(const QString& name)
{
    if (!QFileInfo(name).isFile())
        return 0;
    Free();
    return kit_available() ? LoadInfo(name) : 0;
}

int FileDib::LoadFile(const QString& name)
{
    // A name that is not a file returns before Free, leaving the current picture intact; past this
    // point it is lost whatever the outcome.
    if (!QFileInfo(name).isFile())
        return 0;
    Free();
    return kit_available() ? Load(name) : 0;
}

int FileDib::EnsureLoaded()
{
    if (m_file_name.isEmpty() || !QFileInfo(m_file_name).isFile())
        return 0;
    if (m_loaded)
        return 1;
    return LoadFile(m_file_name);
}

// Marks the picture as loaded with alpha, which lets Save accept pixels that never came from a
// file.
bool FileDib::SetFromFrame(const FBUF& frame)
{
    Free();
    if (!frame.HasPixels() || !Create(frame.Width(), frame.Height(), 32))
        return false;
    for (int y = 0; y < frame.Height(); ++y)
        std::memcpy(GetPixelPtr(0, y), frame.Row(y), size_t(frame.Width()) * 4);
    m_loaded = true;
    m_has_alpha = true;
    return true;
}

int FileDib::SaveChecked(const QString& name, int bits_per_pixel, bool compress)
{
    (void)compress;   // the library's save has no use for it
    return kit_available() ? Save(name, bits_per_pixel) : 0;
}

int FileDib::SaveFile(const QString& name, int bits_per_pixel, bool compress)
{
    return SaveChecked(name, bits_per_pixel, compress);
}

int FileDib::Save(const QString& name, int bits_per_pixel)
{
    // An extension without a row returns 0 before the stored name or error text is touched.
    const KIT_FORMAT* row = kit_format_of(name);
    if (!row)
        return 0;
    m_file_name = name;
    if (!kit_available()) {
        SetError(no_library_text());
        return 0;
    }
    // The bit count alone is not enough: a described picture with alpha is 32-bit too, yet has no
    // pixels.
    if (IsEmpty() || !m_loaded || BitCount() != 32) {
        SetError(QStringLiteral("No image to save"));
        return 0;
    }
    const int width = Width(), height = Height();
    // The sides are widened before multiplying, since 50000 by 50000 pixels would overflow an int.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[size_t(y) * size_t(width)], GetPixelPtr(0, y), size_t(width) * 4);
    // A row with a depth other than 24 fixes the result, so .gif is written with 8 bits whatever
    // was asked. For a 24-bit row such as .png, a request for 32 gives 32 and a request for 16
    // gives 24.
    const int bits = row->bits != 24 ? row->bits : (bits_per_pixel == 32 ? 32 : 24);
    QByteArray bytes;
    IMAGING_ERROR error;
    if (!imaging_write(pixels.data(), width, height, QString::fromLatin1(row->coder), bits, row->library_quality,
                       bytes, error)) {
        SetError(QStringLiteral("File export error %1").arg(error.status));
        return 0;
    }
    // As every export: written beside the target, renamed into place when whole.
    std::unique_ptr<DOC_SAVE_FILE> file = make_doc_save_file(name);
    // Encoding has already finished in memory, so a picture the library cannot encode never
    // reaches the disk.
    file->Open();
    file->Write(bytes.constData(), bytes.size());
    file->Commit();
    return 1;
}

// The two functions belong together: kit_pixels compares against the size that kit_header put in
// the record.
void register_file_dib()
{
    register_picture_format(PIC_KIT, {kit_header, kit_pixels});
}

void register_file_dib_classes()
{
    register_class_FileDib();
}
