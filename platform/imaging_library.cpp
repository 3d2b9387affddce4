// The imaging library over ImageMagick, reached through the media module
// (platform/media_module.h): the coders this program allows are chosen here.

#include "platform/imaging_library.h"

#include "media/media_api.h"
#include "platform/media_module.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>
#include <mutex>
#include <new>

namespace
{
// Raster coders only: ImageMagick also reads scripts (MSL, MVG), text, URLs and formats
// it hands to other programs, none of which a picture file may reach.
const QSet<QString>& raster_coders()
{
    // The names are upper case and matched exactly, so callers must pass a coder in this form.
    // Reading, writing and the signature lookup all go through this set, and a name left out of it
    // is refused whatever the library supports.
    static const QSet<QString> coders = {
        "BMP", "BMP2", "BMP3", "CUT", "DCX",  "DDS",  "FPX", "GIF", "GIF87", "ICO", "ICON", "JBIG", "JNG", "JP2",
        "J2K", "JPEG", "MNG", "PAM", "PBM",   "PCD",  "PCX", "PGM", "PICT",  "PIX", "PNG",  "PNG8", "PNG24",
        "PNG32", "PNM", "PPM", "PSD", "RLE",  "SGI",  "SUN", "TGA", "TIFF",  "TIFF64", "VIFF", "WBMP", "WEBP",
        "WMF", "WPG", "XBM", "XCF", "XPM",   "XWD",
    };
    return coders;
}

// Extensions whose coder is not their own name in upper case.
const QHash<QString, QString>& extension_coders()
{
    // Keys are lower case with their dot. An entry here wins over the extension's own name: ".rle"
    // gives BMP, although RLE is itself an allowed coder.
    static const QHash<QString, QString> map = {
        {".jpg", "JPEG"}, {".jpe", "JPEG"}, {".jpeg", "JPEG"}, {".tif", "TIFF"}, {".tiff", "TIFF"},
        {".pct", "PICT"}, {".pic", "PICT"}, {".pict", "PICT"}, {".dib", "BMP"},  {".rle", "BMP"},
        {".ras", "SUN"},  {".jbg", "JBIG"}, {".rgb", "SGI"},   {".icb", "TGA"},  {".vda", "TGA"},
        {".vst", "TGA"},  {".jpc", "J2K"},
    };
    return map;
}

// Guards the single start attempt. g_media is written only inside it and stays null when it fails.
std::once_flag g_started;
const MEDIA_API* g_media = nullptr;

void start_once()
{
    // The pointer is published only after imaging_start succeeds, so a non-null g_media means a
    // started library. A failed start returns normally, which uses up the once flag: it is not
    // tried again in this process.
    const MEDIA_API* media = media_module();
    if (media && media->imaging_start())
        g_media = media;
}

void fail(IMAGING_ERROR& error, int status, const QString& text)
{
    error.status = status;
    error.text = text;
}

void fail(IMAGING_ERROR& error, const MEDIA_ERROR& media_error)
{
    // The module's text is read in the local 8-bit encoding.
    error.status = media_error.status;
    error.text = QString::fromLocal8Bit(media_error.text);
}

// Also reported for a negative picture index, and handed to the module's read and write calls.
constexpr int status_refused = 1;   // not a coder this program lets the library use

// The words of a call the library could not make: the module's own reason when it is
// missing.
QString unavailable(const char* what)
{
    const QString why = media_module_error();
    return why.isEmpty() ? QString::fromLatin1(what) : QString::fromLatin1(what) + QStringLiteral(": ") + why;
}

// Grows a vector of pixels or bytes for the module to fill.
template <typename VECTOR>
void* reserve_in(void* context, size_t bytes)
{
    // The context must be the very vector type the template is instantiated with. The size arrives
    // in bytes: 400 bytes make 100 elements of uint32_t. Running out of memory becomes a null
    // return, so that bad_alloc does not pass through the module's call.
    auto* out = static_cast<VECTOR*>(context);
    try {
        out->resize(bytes / sizeof(typename VECTOR::value_type));
        return out->data();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* reserve_bytes(void* context, size_t bytes)
{
    auto* out = static_cast<QByteArray*>(context);
    // A larger count would not fit the signed size that resize takes.
    if (bytes > size_t(std::numeric_limits<qsizetype>::max()))
        return nullptr;
    try {
        out->resize(qsizetype(bytes));
        return out->data();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
} // namespace

bool imaging_library_start()
{
    // Threads that arrive during the first start wait for it to end, so the read of g_media below
    // needs no lock.
    std::call_once(g_started, start_once);
    return g_media != nullptr;
}

QString imaging_coder_for(const QString& extension, const QByteArray& head)
{
    if (!imaging_library_start())
        return QString();
    const QString ext = extension.toLower();
    QString coder = extension_coders().value(ext);
    // An extension not in the map names its own coder: ".png" gives "PNG". An empty extension or a
    // lone dot leaves the coder empty, which the set does not hold, and the signature decides.
    if (coder.isEmpty() && ext.size() > 1)
        coder = ext.mid(1).toUpper();
    // An allowed coder the library cannot read also falls through to the signature.
    if (raster_coders().contains(coder) && imaging_can_read(coder))
        return coder;
    // The signature alone: no coder runs to find it.
    char found[64] = {};
    if (head.isEmpty() || !g_media->imaging_magic(reinterpret_cast<const unsigned char*>(head.constData()),
                                                  size_t(head.size()), found, sizeof found))
        return QString();
    const QString name = QString::fromLatin1(found);
    // A signature may identify a format outside the allowed set, so its name is filtered too.
    // Whether the library can read it is not asked here; imaging_ping and imaging_read ask that
    // themselves.
    return raster_coders().contains(name) ? name : QString();
}

bool imaging_can_read(const QString& coder)
{
    // Starting comes first because g_media is used below without another check.
    if (!imaging_library_start() || !raster_coders().contains(coder))
        return false;
    return g_media->imaging_can_read(coder.toLatin1().constData());
}

bool imaging_can_write(const QString& coder)
{
    if (!imaging_library_start() || !raster_coders().contains(coder))
        return false;
    return g_media->imaging_can_write(coder.toLatin1().constData());
}

bool imaging_ping(const QByteArray& bytes, const QString& coder, IMAGING_PICTURE_INFO& info, IMAGING_ERROR& error)
{
    if (!imaging_can_read(coder)) {
        // A null g_media means the library never started, and then the module's own reason is
        // added to the words.
        fail(error, status_refused,
             g_media ? QStringLiteral("The imaging library cannot read this kind of picture")
                     : unavailable("The imaging library cannot read this kind of picture"));
        return false;
    }
    MEDIA_PICTURE_INFO found = {};
    MEDIA_ERROR media_error = {};
    if (!g_media->imaging_ping(bytes.constData(), size_t(bytes.size()), coder.toLatin1().constData(), &found,
                               &media_error)) {
        fail(error, media_error);
        return false;
    }
    // The caller's record is touched only on success.
    info.width = found.width;
    info.height = found.height;
    info.has_alpha = found.has_alpha != 0;
    info.pictures = found.pictures;
    info.coder = coder;
    return true;
}

bool imaging_read(const QByteArray& bytes, const QString& coder, int index, int max_side, int& width, int& height,
                  bool& has_alpha, std::vector<uint32_t>& pixels, IMAGING_ERROR& error)
{
    if (!imaging_can_read(coder)) {
        fail(error, status_refused,
             g_media ? QStringLiteral("The imaging library cannot read this kind of picture")
                     : unavailable("The imaging library cannot read this kind of picture"));
        return false;
    }
    if (index < 0) {
        fail(error, status_refused, QStringLiteral("The file holds no such picture"));
        return false;
    }
    int alpha = 0;
    MEDIA_ERROR media_error = {};
    // The module sizes the pixel vector through reserve_in and gets its data pointer to fill.
    if (!g_media->imaging_read(bytes.constData(), size_t(bytes.size()), coder.toLatin1().constData(), index, max_side,
                               status_refused, &width, &height, &alpha, reserve_in<std::vector<uint32_t>>, &pixels,
                               &media_error)) {
        fail(error, media_error);
        return false;
    }
    has_alpha = alpha != 0;
    return true;
}

bool imaging_write(const uint32_t* pixels, int width, int height, const QString& coder, int bits, int quality,
                   QByteArray& out, IMAGING_ERROR& error)
{
    if (!imaging_can_write(coder)) {
        fail(error, status_refused,
             g_media ? QStringLiteral("The imaging library cannot write this kind of picture")
                     : unavailable("The imaging library cannot write this kind of picture"));
        return false;
    }
    MEDIA_ERROR media_error = {};
    // The encoded bytes land directly in out, which reserve_bytes resizes on the module's request.
    if (!g_media->imaging_write(pixels, width, height, coder.toLatin1().constData(), bits, quality, status_refused,
                                reserve_bytes, &out, &media_error)) {
        fail(error, media_error);
        return false;
    }
    return true;
}
