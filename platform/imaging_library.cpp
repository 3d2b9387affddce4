// The imaging library over ImageMagick's Magick++.

#include "platform/imaging_library.h"

#include <Magick++.h>

#include <QHash>
#include <QSet>
#include <algorithm>
#include <mutex>

namespace
{
// Raster coders only: ImageMagick also reads scripts (MSL, MVG), text, URLs and formats
// it hands to other programs, none of which a picture file may reach.
const QSet<QString>& raster_coders()
{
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
    static const QHash<QString, QString> map = {
        {".jpg", "JPEG"}, {".jpe", "JPEG"}, {".jpeg", "JPEG"}, {".tif", "TIFF"}, {".tiff", "TIFF"},
        {".pct", "PICT"}, {".pic", "PICT"}, {".pict", "PICT"}, {".dib", "BMP"},  {".rle", "BMP"},
        {".ras", "SUN"},  {".jbg", "JBIG"}, {".rgb", "SGI"},   {".icb", "TGA"},  {".vda", "TGA"},
        {".vst", "TGA"},  {".jpc", "J2K"},
    };
    return map;
}

std::once_flag g_started;
bool g_available = false;

void start_once()
{
    try {
        Magick::InitializeMagick(nullptr);
        // What one picture may take; a file that asks for more fails instead of filling
        // the machine's memory or disk.
        Magick::ResourceLimits::memory(MagickCore::MagickSizeType(1) << 30);
        Magick::ResourceLimits::map(MagickCore::MagickSizeType(2) << 30);
        Magick::ResourceLimits::disk(MagickCore::MagickSizeType(1) << 30);
        Magick::ResourceLimits::width(16384);
        Magick::ResourceLimits::height(16384);
        Magick::ResourceLimits::listLength(4096);
        g_available = Magick::CoderInfo("PNG").isReadable();
    } catch (const std::exception&) {
        g_available = false;
    }
}

// The library's severity number of an exception, as its C interface reports it.
int severity_of(const Magick::Exception& exception)
{
    using namespace MagickCore;
    if (dynamic_cast<const Magick::ErrorResourceLimit*>(&exception))
        return ResourceLimitError;
    if (dynamic_cast<const Magick::ErrorMissingDelegate*>(&exception))
        return MissingDelegateError;
    if (dynamic_cast<const Magick::ErrorCorruptImage*>(&exception))
        return CorruptImageError;
    if (dynamic_cast<const Magick::ErrorBlob*>(&exception))
        return BlobError;
    if (dynamic_cast<const Magick::ErrorCoder*>(&exception))
        return CoderError;
    if (dynamic_cast<const Magick::ErrorPolicy*>(&exception))
        return PolicyError;
    if (dynamic_cast<const Magick::ErrorImage*>(&exception))
        return ImageError;
    if (dynamic_cast<const Magick::Warning*>(&exception))
        return CorruptImageWarning;
    return ImageError;
}

void fail(IMAGING_ERROR& error, const Magick::Exception& exception)
{
    error.status = severity_of(exception);
    error.text = QString::fromLocal8Bit(exception.what());
}

void fail(IMAGING_ERROR& error, int status, const QString& text)
{
    error.status = status;
    error.text = text;
}

constexpr int status_refused = 1;   // not a coder this program lets the library use
} // namespace

bool imaging_library_start()
{
    std::call_once(g_started, start_once);
    return g_available;
}

QString imaging_coder_for(const QString& extension, const QByteArray& head)
{
    if (!imaging_library_start())
        return QString();
    const QString ext = extension.toLower();
    QString coder = extension_coders().value(ext);
    if (coder.isEmpty() && ext.size() > 1)
        coder = ext.mid(1).toUpper();
    if (raster_coders().contains(coder) && imaging_can_read(coder))
        return coder;
    // The signature alone: no coder runs to find it.
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    const MagickCore::MagicInfo* magic = head.isEmpty() ? nullptr
                                                        : MagickCore::GetMagicInfo(
                                                              reinterpret_cast<const unsigned char*>(head.constData()),
                                                              size_t(head.size()), exception);
    QString found = magic ? QString::fromLatin1(MagickCore::GetMagicName(magic)) : QString();
    MagickCore::DestroyExceptionInfo(exception);
    return raster_coders().contains(found) ? found : QString();
}

bool imaging_can_read(const QString& coder)
{
    if (!imaging_library_start() || !raster_coders().contains(coder))
        return false;
    try {
        return Magick::CoderInfo(coder.toStdString()).isReadable();
    } catch (const std::exception&) {
        return false;
    }
}

bool imaging_can_write(const QString& coder)
{
    if (!imaging_library_start() || !raster_coders().contains(coder))
        return false;
    try {
        return Magick::CoderInfo(coder.toStdString()).isWritable();
    } catch (const std::exception&) {
        return false;
    }
}

bool imaging_ping(const QByteArray& bytes, const QString& coder, IMAGING_PICTURE_INFO& info, IMAGING_ERROR& error)
{
    if (!imaging_can_read(coder)) {
        fail(error, status_refused, QStringLiteral("The imaging library cannot read this kind of picture"));
        return false;
    }
    // The whole list is pinged to count the pictures: headers only, no pixels.
    MagickCore::ImageInfo* image_info = MagickCore::AcquireImageInfo();
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    const QByteArray prefix = coder.toLatin1() + ':';
    MagickCore::CopyMagickString(image_info->filename, prefix.constData(), MaxTextExtent);
    MagickCore::SetImageInfo(image_info, 0, exception);
    MagickCore::Image* images = MagickCore::PingBlob(image_info, bytes.constData(), size_t(bytes.size()), exception);
    bool ok = images != nullptr && exception->severity < MagickCore::ErrorException;
    if (ok) {
        info.width = int(std::min<size_t>(images->columns, 0x7FFFFFFF));
        info.height = int(std::min<size_t>(images->rows, 0x7FFFFFFF));
        info.has_alpha = images->matte != MagickCore::MagickFalse;
        // A Photoshop file's list is its composite and its layers: one picture.
        info.pictures = coder == QLatin1String("PSD")
                            ? 1
                            : int(std::min<size_t>(MagickCore::GetImageListLength(images), 0x7FFFFFFF));
        info.coder = coder;
    } else {
        fail(error, exception->severity != 0 ? int(exception->severity) : status_refused,
             QString::fromLocal8Bit(exception->reason ? exception->reason : "the picture cannot be read"));
    }
    if (images)
        MagickCore::DestroyImageList(images);
    MagickCore::DestroyExceptionInfo(exception);
    MagickCore::DestroyImageInfo(image_info);
    return ok;
}

namespace
{
// The image of a read list that is picture `index`: the coders read up to the picture
// asked for and some keep the ones before it.
MagickCore::Image* picture_in(MagickCore::Image* images, int index)
{
    for (MagickCore::Image* image = images; image; image = image->next)
        if (image->scene == size_t(index))
            return image;
    return index == 0 && images && !images->next ? images : nullptr;
}

// The library's objects of one call, released with it.
struct READ_CALL {
    MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    MagickCore::Image* images = nullptr;
    ~READ_CALL()
    {
        if (images)
            MagickCore::DestroyImageList(images);
        MagickCore::DestroyExceptionInfo(exception);
        MagickCore::DestroyImageInfo(info);
    }
    bool Failed() const { return !images || exception->severity >= MagickCore::ErrorException; }
    void Fail(IMAGING_ERROR& error) const
    {
        const int severity = int(exception->severity);
        fail(error, severity != 0 ? severity : status_refused,
             QString::fromLocal8Bit(exception->reason ? exception->reason : "the picture cannot be read"));
    }
};
} // namespace

bool imaging_read(const QByteArray& bytes, const QString& coder, int index, int max_side, int& width, int& height,
                  bool& has_alpha, std::vector<uint32_t>& pixels, IMAGING_ERROR& error)
{
    if (!imaging_can_read(coder)) {
        fail(error, status_refused, QStringLiteral("The imaging library cannot read this kind of picture"));
        return false;
    }
    if (index < 0) {
        fail(error, status_refused, QStringLiteral("The file holds no such picture"));
        return false;
    }
    READ_CALL call;
    const QByteArray prefix = coder.toLatin1() + ':';
    MagickCore::CopyMagickString(call.info->filename, prefix.constData(), MaxTextExtent);
    MagickCore::SetImageInfo(call.info, 0, call.exception);
    call.info->scene = size_t(index);
    call.info->number_scenes = 1;
    // The size first: a picture beyond the limit is refused before its pixels are read.
    call.images = MagickCore::PingBlob(call.info, bytes.constData(), size_t(bytes.size()), call.exception);
    if (call.Failed()) {
        call.Fail(error);
        return false;
    }
    const MagickCore::Image* measured = picture_in(call.images, index);
    if (!measured) {
        fail(error, status_refused, QStringLiteral("The file holds no such picture"));
        return false;
    }
    if (measured->columns > size_t(max_side) || measured->rows > size_t(max_side)) {
        fail(error, status_refused, QStringLiteral("Invalid size or resolution"));
        return false;
    }
    MagickCore::DestroyImageList(call.images);
    call.images = MagickCore::BlobToImage(call.info, bytes.constData(), size_t(bytes.size()), call.exception);
    if (call.Failed()) {
        call.Fail(error);
        return false;
    }
    // The pictures of an animation are what it shows at each step, drawn over the ones
    // before as the file says (other lists, such as a Photoshop file's layers, are not).
    const bool animation = coder == QLatin1String("GIF") || coder == QLatin1String("GIF87") ||
                           coder == QLatin1String("MNG");
    if (animation && call.images->next) {
        MagickCore::Image* shown = MagickCore::CoalesceImages(call.images, call.exception);
        if (shown) {
            MagickCore::DestroyImageList(call.images);
            call.images = shown;
        }
    }
    MagickCore::Image* picture = picture_in(call.images, index);
    // Rows as the picture shows them: a Targa's bottom-up origin or a TIFF's orientation
    // is kept by the library as a note and applied here.
    if (picture && picture->orientation != MagickCore::UndefinedOrientation &&
        picture->orientation != MagickCore::TopLeftOrientation) {
        MagickCore::Image* upright = MagickCore::AutoOrientImage(picture, picture->orientation, call.exception);
        if (upright) {
            MagickCore::DestroyImageList(call.images);
            call.images = upright;
            picture = upright;
        }
    }
    if (!picture || picture->columns == 0 || picture->rows == 0 || picture->columns > size_t(max_side) ||
        picture->rows > size_t(max_side)) {
        fail(error, status_refused, QStringLiteral("Could not use imported file data."));
        return false;
    }
    width = int(picture->columns);
    height = int(picture->rows);
    has_alpha = picture->matte != MagickCore::MagickFalse;
    try {
        pixels.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        fail(error, status_refused, QStringLiteral("Not enough memory for the picture"));
        return false;
    }
    if (!MagickCore::ExportImagePixels(picture, 0, 0, size_t(width), size_t(height), "BGRA", MagickCore::CharPixel,
                                       pixels.data(), call.exception)) {
        call.Fail(error);
        return false;
    }
    return true;
}

bool imaging_write(const uint32_t* pixels, int width, int height, const QString& coder, int bits, int quality,
                   QByteArray& out, IMAGING_ERROR& error)
{
    if (!imaging_can_write(coder)) {
        fail(error, status_refused, QStringLiteral("The imaging library cannot write this kind of picture"));
        return false;
    }
    try {
        Magick::Image image;
        image.quiet(true);
        image.read(size_t(width), size_t(height), "BGRA", Magick::CharPixel, pixels);
        image.depth(8);
        image.matte(bits == 32);
        // A keyed BMP in the plain 40-byte header (32 bits, alpha in the fourth byte), which
        // every BMP reader takes, the program's own included.
        if (coder == QLatin1String("BMP3") && bits == 32)
            image.defineValue("bmp3", "alpha", "true");
        if (bits == 8) {
            image.quantizeColors(256);
            image.quantize();
        } else if (coder == QLatin1String("TIFF") || coder == QLatin1String("TGA")) {
            image.compressType(Magick::NoCompression);
        }
        // The rows go out top first and the file says so (a Targa of no stated orientation
        // would claim the bottom row first).
        image.orientation(Magick::TopLeftOrientation);
        if (quality > 0)
            image.quality(size_t(quality));
        Magick::Blob blob;
        image.magick(coder.toStdString());
        image.write(&blob);
        out = QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
        return !out.isEmpty();
    } catch (const Magick::Exception& exception) {
        fail(error, exception);
    } catch (const std::bad_alloc&) {
        fail(error, status_refused, QStringLiteral("Not enough memory for the picture"));
    }
    return false;
}
