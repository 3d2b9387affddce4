// Picture import: type detection, measuring, reading with premultiplied alpha, fitting
// to a raster, textures, and the readers of the formats the program handles itself.

#include "fileio/picture_import.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/log_file.h"
#include "fileio/byte_order.h"
#include "shell/file_preferences.h"
#include "fileio/jpeg_import.h"
#include "fileio/targa.h"
#include "fileio/vii_codec.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "pixels/dib.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"
#include "pixels/warper.h"
#include "shell/bmp_files.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "video/movie_writer.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>

namespace
{
// Opens picture files by name, measures them and delivers their pixels. Load resolves the name,
// opens the file, takes a type from the extension and lets ReadHeader measure it; ReadImage later
// reads the pixels through the format table, and GetBitmap and LoadPicture build on that with
// conversion and textures. Native graphics and text have no pixel reader and are rendered through
// a hook instead. Failures are kept in the record, where type PIC_NONE means unusable, until
// ReportError shows them or the destructor logs them. These hooks hold what other parts of the
// program supply, and an empty one has a fallback where it is used.
PICTURE_IMPORT_HOOKS g_hooks;
// Atomic, so one thread can switch it while another is reading a picture.
std::atomic<bool> g_hires_allowed{true};

// Per thread: the import loaded with keep open, and the textures being loaded.
thread_local PICTURE_IMPORT* t_current_import = nullptr;
thread_local QStringList t_texture_names;

// Largest side accepted by the size check at the end of ReadHeader: 3000 passes, 3001 is refused.
constexpr int max_picture_side = 3000;

// Entries need the leading dot and lower case, since they are compared exactly with a lowered
// extension.
const char* const excluded_extensions[] = {".svt", ".kvc", ".b3d", ".3ds", ".svs", ".obj", ".exe", ".dll",
                                           ".ocx", ".cnt", ".reg", ".tlb", ".hlp", ".lib", ".tli", ".tlh",
                                           ".h",   ".c",   ".cpp", ".lnk", ".res", ".sbr", ".bsc", ".pdb",
                                           ".ilk", ".pch", ".idb", ".isu", ".tmp"};

bool kit_available()
{
    return g_hooks.imaging_kit_available && g_hooks.imaging_kit_available();
}

QString lower_extension(const QString& name)
{
    return FSTRING(name).ToExt().toLower();
}

QString graphic_extension()
{
    const DOC_MANAGER* manager = get_doc_manager();
    const QString own = manager ? manager->GetDefaultExtension(kind_graphic) : QString();
    return own.isEmpty() ? QStringLiteral(".qvx") : own.toLower();
}

QString native_extension()
{
    const DOC_MANAGER_HOOKS& hooks = doc_manager_hooks();
    return hooks.native_graphic_ext ? hooks.native_graphic_ext().toLower() : QStringLiteral(".kvo");
}

// Without a document manager only the native extension and .atx count as documents.
bool is_document_name(const QString& name)
{
    const DOC_MANAGER* manager = get_doc_manager();
    if (manager)
        return manager->IsDocumentFileName(name);
    const QString ext = lower_extension(name);
    return ext == native_extension() || ext == QLatin1String(".atx");
}

// ---- the formats read here ---------------------------------------------------------------

// BMP files take the one road of the shell's BMP functions, header and pixels alike, so a
// file is read or refused for the same reason wherever it is opened.
bool bmp_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    BITMAP_INFO_HEADER header;
    QString error;
    if (!read_bmp_header(file, header, &error)) {
        record.SetErrorText(error);
        return false;
    }
    // A negative biHeight marks a BMP stored from the top row down. The record needs the plain
    // size, so -600 becomes 600.
    record.SetSize(header.biWidth, header.biHeight < 0 ? -header.biHeight : header.biHeight);
    record.SetHasAlpha(header.biBitCount == 32);
    return true;
}

bool bmp_pixels(PICTURE_IMPORT& record, BYTE_FILE& file, FBUF& frame)
{
    QString error;
    if (read_bmp_into_fbuf(file, frame, &error))
        return true;
    record.SetErrorText(error);
    return false;
}

bool targa_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    TARGA_HEADER header;
    QString error;
    if (!read_targa_header(file, header, error)) {
        record.SetErrorText(error);
        return false;
    }
    // Other depths are refused before any pixel is read. Without the imaging library this text
    // stays in the record for the report.
    if (header.pixel_depth != 16 && header.pixel_depth != 24 && header.pixel_depth != 32) {
        record.SetErrorText(QStringLiteral("Can not import targa file with %1 bits per pixel.").arg(header.pixel_depth));
        return false;
    }
    record.SetSize(header.width, header.height);
    record.SetHasAlpha(header.pixel_depth == 32);
    return true;
}

bool targa_pixels(PICTURE_IMPORT& record, BYTE_FILE& file, FBUF& frame)
{
    QString error;
    if (read_targa(file, frame, error))
        return true;
    record.SetErrorText(error);
    return false;
}

bool vii_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    VII_CODEC codec;
    uint8_t header[VII_CODEC::header_size];
    if (!codec.ReadHeader(file, header)) {
        record.SetErrorText(QStringLiteral("Invalid VII file"));
        return false;
    }
    // What the program writes it reads: the writer's limit, not the old raster's 1,024.
    if (codec.Width() > VII_CODEC::max_write_width) {
        record.SetErrorText(QStringLiteral("Excessive number of pixels in VII file"));
        return false;
    }
    int height = codec.Height();
    switch (codec.Type()) {
    case VII_CODEC::type_picture:
    case VII_CODEC::type_yuv_picture:
        break;
    case VII_CODEC::type_scroll:
    case VII_CODEC::type_crawl:
    case VII_CODEC::type_yuv_scroll:
    case VII_CODEC::type_yuv_crawl:
        // Scrolls and crawls are measured with the height of the current raster instead of the one
        // in their header.
        height = current_raster().Height();
        break;
    default:
        record.SetErrorText(QStringLiteral("Currently support only 32 bit Picture VII files"));
        return false;
    }
    record.SetSize(codec.Width(), height);
    record.SetSourceRaster(VIDEO_RASTER(codec.Width(), height, aspect_4x3));
    record.SetHasAlpha(true);
    return true;
}

bool vii_pixels(PICTURE_IMPORT& record, BYTE_FILE& file, FBUF& frame)
{
    VII_CODEC codec;
    if (codec.ReadPicture(file, frame))
        return true;
    record.SetErrorText(codec.ErrorText());
    return false;
}

// The table is built at the first call, so a registration that runs before main finds it ready
// with the three formats of this file in it.
std::map<int, PICTURE_FORMAT>& formats()
{
    static std::map<int, PICTURE_FORMAT> table = {
        {PIC_BMP, {bmp_header, bmp_pixels}},
        {PIC_TARGA, {targa_header, targa_pixels}},
        {PIC_VII, {vii_header, vii_pixels}},
    };
    return table;
}

const PICTURE_FORMAT* format_of(int type)
{
    auto& table = formats();
    const auto found = table.find(type);
    // An entry without a header step counts as no entry, so callers can use read_header without
    // testing it.
    return found == table.end() || !found->second.read_header ? nullptr : &found->second;
}
} // namespace

// ---- detection -----------------------------------------------------------------------

bool is_excluded_extension(const QString& name)
{
    const QString ext = lower_extension(name);
    // A name without an extension is excluded as well.
    if (ext.isEmpty() || !ext.startsWith(u'.'))
        return true;
    for (const char* excluded : excluded_extensions)
        if (ext == QLatin1String(excluded))
            return true;
    return false;
}

bool is_movie_file_name(const QString& name)
{
    return lower_extension(name) == QLatin1String(".avi");
}

// The order of the tests decides. Text and native files are settled before the document test,
// which would turn a native name into PIC_NONE, and .vii comes before the export list, so it is
// not checked against it. The type rests on the name alone; the content is first looked at in
// ReadHeader.
int picture_type_of_file(const QString& name, int export_mode, int bits_per_pixel, bool compress)
{
    const QString ext = lower_extension(name);
    if (ext.isEmpty() || !ext.startsWith(u'.'))
        return PIC_NONE;
    if (ext == QLatin1String(".txt"))
        return PIC_TEXT;
    if (ext == graphic_extension() || ext == native_extension())
        return PIC_NATIVE;
    if (is_document_name(name) || is_excluded_extension(name))
        return PIC_NONE;
    if (ext == QLatin1String(".vii"))
        return PIC_VII;
    const bool exporting = export_mode == 1;
    const bool kit = kit_available();
    // The ')' makes the match cover the whole extension: .tga) is found in (*.tga), while .p) is
    // not found although .pct is listed. The search relies on the labels of the export list having
    // this form.
    if (exporting && ext != QLatin1String(".avi") && g_hooks.export_filter_list &&
        !g_hooks.export_filter_list().contains(ext + u')'))
        return PIC_NONE;
    // Reading takes the program's own PICT type. Exporting does so only at 32 bits; at 24 bits,
    // for example, the result is PIC_KIT.
    if (ext == QLatin1String(".pct") || ext == QLatin1String(".pict") || ext == QLatin1String(".pic"))
        return !exporting || bits_per_pixel == 32 ? PIC_PICT : PIC_KIT;
    // Only reading without the library gives PIC_JPEG here. ReadHeader may still change PIC_KIT to
    // it for a JPEG in inks.
    if (ext == QLatin1String(".jpg"))
        return kit || exporting ? PIC_KIT : PIC_JPEG;
    if (ext == QLatin1String(".g"))
        return PIC_GENIE;
    if (ext == QLatin1String(".tif"))
        return kit && exporting ? PIC_KIT : PIC_TIFF;
    // The library's type is chosen only for an uncompressed export; a compressed one and all
    // reading stay with PIC_TARGA.
    if (ext == QLatin1String(".tga"))
        return kit && exporting && !compress ? PIC_KIT : PIC_TARGA;
    // BMP files are the program's own on both roads (the imaging library's BMP coder is
    // not used): one reader and one writer whatever the library's switch says.
    if (ext == QLatin1String(".bmp"))
        return PIC_BMP;
    if (ext == QLatin1String(".fw"))
        return PIC_FW_STILL;
    if (!exporting && ext == QLatin1String(".20k"))
        return PIC_KSERIES;
    if (!exporting && ext == QLatin1String(".tv"))
        return PIC_IMAG;
    // Extensions not named above also end here, so PIC_KIT does not promise that a reader exists.
    return PIC_KIT;
}

// A relative name is taken from the folder of the current graphic document, or from the default
// folder when there is none or it has no path yet. The same name can therefore resolve differently
// after another document becomes current.
QString resolve_picture_path(const QString& name)
{
    FSTRING path(name);
    if (!path.isEmpty() && !path.IsAbsolutePath()) {
        QString folder;
        const DOC_MANAGER* manager = get_doc_manager();
        const DOC_TEMPLATE* graphic = manager ? manager->GetTemplate(kind_graphic) : nullptr;
        const DIVUD_DOC* current = graphic ? graphic->PeekCurrentDocument() : nullptr;
        if (current && !current->GetPathName().isEmpty())
            folder = FSTRING(current->GetPathName()).ToDir(true);
        else
            folder = graphic_default_folder();
        path.PrependDir(folder);
    }
    // The conversion works on a copy, so the path is still whole to return if it fails.
    FSTRING posix(path);
    return posix.ToPosixPath() ? QString(posix) : QString(path);
}

bool hires_recording_allowed()
{
    return g_hires_allowed.load();
}

void set_hires_recording_allowed(bool allowed)
{
    g_hires_allowed.store(allowed);
}

// Returns the entry that was there, and an empty format removes the entry. Passing the returned
// value back in therefore restores the earlier state, even when there was no entry.
PICTURE_FORMAT register_picture_format(int type, const PICTURE_FORMAT& format)
{
    auto& table = formats();
    // Tests with count first, as the index operator alone would insert an empty entry.
    PICTURE_FORMAT before = table.count(type) ? table[type] : PICTURE_FORMAT();
    if (format.read_header)
        table[type] = format;
    else
        table.erase(type);
    return before;
}

void set_picture_import_hooks(const PICTURE_IMPORT_HOOKS& hooks)
{
    g_hooks = hooks;
}

const PICTURE_IMPORT_HOOKS& picture_import_hooks()
{
    return g_hooks;
}

// ---- the record ----------------------------------------------------------------------

PICTURE_IMPORT::PICTURE_IMPORT() = default;

PICTURE_IMPORT::PICTURE_IMPORT(bool load_pixels, const QString& name, int mode, bool keep_open, bool native_only)
    : m_name(name), m_mode(mode), m_keep_open(keep_open), m_native_only(native_only)
{
    Load(load_pixels);
}

// The thread's current pointer is cleared so that FindCurrent cannot return a destroyed record.
// The pointer is per thread, so a record kept open must be destroyed on the thread that loaded it.
PICTURE_IMPORT::~PICTURE_IMPORT()
{
    LogUnreported();
    Close();
    if (t_current_import == this)
        t_current_import = nullptr;
}

// Ownership of the open file goes to the caller and the record stops being current. A later
// ReadImage finds no file and opens it again by name.
std::unique_ptr<BYTE_FILE> PICTURE_IMPORT::TakeFile()
{
    if (t_current_import == this)
        t_current_import = nullptr;
    return std::move(m_file);
}

// Error text and causes are not cleared here: Load does that, after it has logged a line still
// waiting from the previous file.
void PICTURE_IMPORT::Reset(bool load_pixels, const QString& name, int mode, bool keep_open, bool native_only)
{
    Close();
    if (t_current_import == this)
        t_current_import = nullptr;
    m_name = name;
    m_mode = mode;
    m_keep_open = keep_open;
    m_native_only = native_only;
    m_type = PIC_NONE;
    m_width = m_height = 0;
    m_has_alpha = false;
    m_file_length = 0;
    m_modified = QDateTime();
    Load(load_pixels);
}

void PICTURE_IMPORT::LogUnreported()
{
    if (!m_unreported.isEmpty())
        log_write(m_unreported);
    // Cleared after writing, so one failure is logged once even if Load and the destructor both
    // come by.
    m_unreported.clear();
}

void PICTURE_IMPORT::Close()
{
    m_file.reset();
    // A movie ends with its record.
    if (m_movie) {
        m_movie->Close();
        m_movie.reset();
    }
}

// Turns a thrown FILE_ERROR into fields of the record and returns false. m_file is set only after
// a successful open, so a non-null m_file is an open file.
bool PICTURE_IMPORT::OpenFile()
{
    auto file = std::make_unique<DISK_FILE>();
    try {
        file->Open(m_name, DISK_FILE::ReadOnly);
    } catch (const FILE_ERROR& error) {
        if (error.cause() == FILE_ERROR::notAFile) {
            // Said in words: no system error stands behind it.
            m_error = error.Describe();
            return false;
        }
        m_file_cause = error.cause();
        m_os_error = error.os_error();
        return false;
    }
    m_file = std::move(file);
    return true;
}

// Runs in a fixed order: log the old failure, clear the error state, resolve the name, open, take
// the type, read the header. A failure leaves a line in m_unreported instead of throwing.
void PICTURE_IMPORT::Load(bool load_pixels)
{
    // Reset for each load, because several header steps set no source raster and would otherwise
    // leave the previous file's in place.
    m_source_raster = VIDEO_RASTER();
    if (m_name.isEmpty())
        return;
    LogUnreported();
    m_error.clear();
    // ReportError takes 0 as no file error and then shows m_error instead.
    m_file_cause = 0;
    m_os_error = 0;
    m_name = resolve_picture_path(m_name);
    if (!OpenFile()) {
        if (!m_error.isEmpty())
            m_unreported = QStringLiteral("File %1: %2\n").arg(m_name, m_error);
        else
            m_unreported = QStringLiteral("File %1: Could not read. OS error %2\n").arg(m_name).arg(m_os_error);
        return;
    }
    m_type = picture_type_of_file(m_name);
    if (m_type == PIC_NONE) {
        m_unreported = QStringLiteral("File %1: Not a valid import type\n").arg(m_name);
    } else {
        m_file_length = m_file->Length();
        m_modified = QFileInfo(m_name).lastModified();
        if (m_native_only && m_type != PIC_NATIVE) {
            m_type = PIC_NONE;
            m_error = QStringLiteral("Can only open native graphics and text files");
        } else {
            ReadHeader(load_pixels);
        }
        // Only the line for the log is prepared here. It waits so that ReportError can drop it if
        // the failure is shown to the user.
        if (m_type == PIC_NONE) {
            if (!m_error.isEmpty())
                m_unreported = QStringLiteral("File %1: %2\n").arg(m_name, m_error);
            else
                m_unreported = QStringLiteral("File %1: OS error %2\n").arg(m_name).arg(m_os_error);
        }
    }
    // The first record kept open on a thread becomes the current one and holds that place until it
    // is destroyed, reset or gives its file away; later ones stay open without replacing it.
    // Records not kept open close now, and ReadImage opens the file again.
    if (m_keep_open) {
        if (!t_current_import)
            t_current_import = this;
    } else {
        Close();
    }
}

// Works in two stages. The switch tries the program's own readers and may change the type to
// PIC_KIT; the block after it then gives such files to the library. The outcome is in m_type, with
// PIC_NONE for a refusal.
void PICTURE_IMPORT::ReadHeader(bool load_pixels)
{
    (void)load_pixels;   // the imaging kit's reader decides what it reads at once
    const bool kit = kit_available();
    // ReadImage accepts indexes below this count, so with 1 only index 0 is valid.
    m_picture_count = 1;
    try {
        m_file->Seek(0);
        // A JPEG in inks stays with the program's reader when the library is on: the
        // library takes twice as long to hand over its pixels as those of the same picture
        // in colour, and the own reader gives the same ones.
        if (kit && m_type == PIC_KIT && lower_extension(m_name) == QLatin1String(".jpg") && jpeg_holds_inks(*m_file))
            m_type = PIC_JPEG;
        switch (m_type) {
        case PIC_NATIVE: {
            // A temporary document reads just enough to give the raster; the graphic itself is
            // rendered later by RenderDocument.
            DIVUD_DOC header;
            if (!header.ReadHeaderFrom(m_name, m_file.get())) {
                m_error = QStringLiteral("Could not read file header");
                m_type = PIC_NONE;
                break;
            }
            m_width = header.GetRaster().Width();
            m_height = header.GetRaster().Height();
            m_source_raster.SetFrom(header.GetRaster());
            m_has_alpha = true;
            break;
        }
        case PIC_TEXT:
            m_width = 760;
            m_height = 486;
            break;
        case PIC_JPEG:
        case PIC_PICT:
        case PIC_TARGA:
        case PIC_TIFF: {
            // These go to the imaging kit when there is one, and to it when their own
            // header step refuses them. PICT stays with its own reader while that takes
            // the file: the library reads a PICT's colours but drops its key. A JPEG
            // comes here with the library on only when it is in inks (above).
            const bool own = !kit || m_type == PIC_PICT || m_type == PIC_JPEG;
            const PICTURE_FORMAT* format = own ? format_of(m_type) : nullptr;
            // With the library on, a TGA has no format here and goes on as PIC_KIT, while a PICT
            // changes to it only when its own reader refuses. With the library off, a refused TGA
            // also becomes PIC_KIT, finds no reader below and ends as PIC_NONE with the TGA
            // reader's error text.
            if (!format || !format->read_header(*this, *m_file))
                m_type = PIC_KIT;
            break;
        }
        case PIC_BMP: {
            const PICTURE_FORMAT* format = format_of(m_type);
            if (!format || !format->read_header(*this, *m_file))
                m_type = PIC_NONE;
            break;
        }
        case PIC_GENIE:
        case PIC_FW_STILL:
        case PIC_KSERIES:
        case PIC_IMAG:
        case PIC_VII: {
            const PICTURE_FORMAT* format = format_of(m_type);
            // An unregistered type gets its text here; a refused header keeps the text its reader
            // has set.
            if (!format) {
                m_error = QStringLiteral("This kind of picture cannot be read yet");
                m_type = PIC_NONE;
            } else if (!format->read_header(*this, *m_file)) {
                m_type = PIC_NONE;
            }
            break;
        }
        case PIC_KIT:
            break;
        default:
            m_type = PIC_NONE;
            break;
        }
    } catch (const FILE_ERROR& error) {
        m_type = PIC_NONE;
        m_file_cause = error.cause();
        m_os_error = error.os_error();
        return;
    } catch (const std::exception& error) {
        m_type = PIC_NONE;
        m_error = QString::fromLocal8Bit(error.what());
        return;
    }

    if (m_type == PIC_KIT) {
        const PICTURE_FORMAT* kit_format = kit ? format_of(PIC_KIT) : nullptr;
        bool read = false;
        if (kit_format) {
            try {
                // The program's own header step may have moved the position before refusing the
                // file.
                m_file->Seek(0);
                read = kit_format->read_header(*this, *m_file);
            } catch (const std::exception& error) {
                m_error = QString::fromLocal8Bit(error.what());
            }
        } else if (m_error.isEmpty()) {
            m_error = QStringLiteral("There is no reader for this kind of picture");
        }
        if (!read)
            m_type = PIC_NONE;
        return;
    }
    // Sides from 2 to 3000 pass. The source raster has only the upper limit, because readers may
    // leave it at its default.
    if (m_type != PIC_NONE &&
        (m_width < 2 || m_height < 2 || m_width > max_picture_side || m_height > max_picture_side ||
         m_source_raster.Width() > max_picture_side || m_source_raster.Height() > max_picture_side)) {
        m_error = QStringLiteral("Invalid size or resolution");
        m_type = PIC_NONE;
    }
}

// Reads one picture of the file into a new frame, makes its alpha premultiplied and scales it down
// when high resolution is not allowed. Returns null on failure, with the reason left in the record
// where there is one.
FBUF* PICTURE_IMPORT::ReadImage(int index)
{
    if (m_type == PIC_NONE || index < 0 || index >= m_picture_count)
        return nullptr;
    m_picture_index = index;
    if (!m_file) {
        // A library picture repeats the whole Load, header step included, and stays open for the
        // pixel step. The other types only need the file opened again.
        if (m_type == PIC_KIT) {
            m_keep_open = true;
            Load(true);
        } else if (!OpenFile()) {
            return nullptr;
        }
        if (!m_file)
            return nullptr;
    }
    m_file->Seek(0);

    // Looked up after the reopening above, since Load may have changed the type.
    const PICTURE_FORMAT* format = m_type == PIC_NATIVE || m_type == PIC_TEXT ? nullptr : format_of(m_type);
    if (!format || !format->read_pixels) {
        if (!m_keep_open)
            Close();
        return nullptr;
    }
    KPTR<FBUF> picture(new FBUF(m_width, m_height));
    // A reader that stops early leaves transparent black, never old memory.
    picture->Fill(0);
    bool read = false;
    // read stays false when a reader throws, so exceptions and plain refusals leave by the same
    // test below.
    try {
        read = format->read_pixels(*this, *m_file, *picture);
    } catch (const FILE_ERROR& error) {
        m_file_cause = error.cause();
        m_os_error = error.os_error();
    } catch (const std::bad_alloc&) {
        m_error = QStringLiteral("Not enough memory for the picture");
    } catch (const std::exception& error) {
        // A reader's error fails the read as a refusal does: the caller reports it with
        // the file's name, and nothing is thrown past the open.
        m_error = QString::fromLocal8Bit(error.what()).left(255);
    }
    if (!m_keep_open)
        Close();
    if (!read) {
        if (m_error.isEmpty() && m_type == PIC_KIT)
            m_error = QStringLiteral("Could not use imported file data.");
        return nullptr;
    }

    // A picture whose alpha is transparent throughout although it is not blank is made opaque,
    // because premultiplying with zero alpha would wipe out its colours.
    if (!m_has_alpha || (picture->IsTransparent() && !picture->IsBlank()))
        picture->SetAlpha(255);
    else
        picture->Premultiply();

    if (!hires_recording_allowed()) {
        const VIDEO_RASTER& raster = current_raster();
        // The limits are 1.3 times the current raster. At height 486 and aspect 4/3 they are 842
        // by 631, so a picture of 1684 by 1000 gets f = min(0.5, 0.631) = 0.5 and becomes 842 by
        // 500.
        const int width_limit = int(raster.Height() * raster.aspect * 1.3);
        const int height_limit = int(raster.Height() * 1.3);
        if (!raster.IsEmpty() && (m_width > width_limit || m_height > height_limit)) {
            const double f = std::min(double(width_limit) / m_width, double(height_limit) / m_height);
            KPTR<FBUF> reduced(new FBUF(int(m_width * f + 0.5), int(m_height * f + 0.5)));
            reduced->Fill(0);
            DMATRIX scale;
            scale.SetScale(f, f, 1.0);
            IMAGE_WARPER::WarpNow(*picture, *reduced, scale, 1, 0);
            picture = reduced.get();
            m_width = picture->Width();
            m_height = picture->Height();
        }
    }
    FBUF* result = picture.get();
    // Entered in the temp list before the local KPTR goes out of scope, as GetBitmap and
    // LoadPicture do with their results.
    result->AddToTempList();
    return result;
}

FBUF* PICTURE_IMPORT::RenderDocument(const VIDEO_RASTER& target, const PICTURE_CONVERSION& settings)
{
    if (!g_hooks.render_document) {
        m_error = QStringLiteral("Graphics cannot be rendered into pictures yet");
        return nullptr;
    }
    QString error;
    FBUF* picture = g_hooks.render_document(m_name, target, settings, error);
    // The hook's own text wins; the general one stands in when it returns null without a reason.
    if (!picture)
        m_error = error.isEmpty() ? QStringLiteral("Could not render title (missing elements)") : error;
    return picture;
}

// Native graphics and text are rendered straight for the target and need no conversion. Other
// pictures are read first and converted only when their source raster does not match the target.
FBUF* PICTURE_IMPORT::GetBitmap(const VIDEO_RASTER& target, const PICTURE_CONVERSION& settings, int index)
{
    if (m_type == PIC_NATIVE || m_type == PIC_TEXT)
        return RenderDocument(target, settings);
    FBUF* picture = ReadImage(index);
    if (!picture || m_source_raster.Matches(target))
        return picture;
    // Conversion is reported only if the preference asks for it and the target is the current
    // raster.
    const bool report = file_preference("prompt_if_converting") && target.Matches(current_raster());
    FBUF* converted = picture->ConvertToRaster(target, m_source_raster, report, m_name, settings_nonnative_aspect(),
                                               settings_unknown_resolution(), settings.quality);
    if (converted)
        converted->AddToTempList();
    return converted;
}

// Loads the file as a texture. Rendering a graphic can load further textures on the same thread,
// so names in progress are listed to stop a circle: if a.qvx uses b.qvx and that uses a.qvx, the
// third call finds a.qvx in the list and throws.
KOBJ* PICTURE_IMPORT::LoadPicture(const VIDEO_RASTER& target, const PICTURE_CONVERSION& settings)
{
    for (const QString& loading : t_texture_names)
        if (loading.compare(m_name, Qt::CaseInsensitive) == 0) {
            // The exception ends the outer loads too, so the whole list is emptied; their
            // removeOne calls then simply find nothing.
            t_texture_names.clear();
            const QString text = QStringLiteral("Texture %1 is referenced recursively").arg(m_name);
            if (g_hooks.show_message)
                g_hooks.show_message(text);
            else
                report_error(text);
            throw GLYPH_EXCEPTION(text);
        }
    t_texture_names.prepend(m_name);
    KPTR<KOBJ> texture;
    // The name has to leave the list on both ways out, or the next load of the same file would be
    // taken for a recursion.
    try {
        if (FBUF* picture = GetBitmap(target, settings)) {
            const INT_RECT rect(0, 0, picture->Width(), picture->Height());
            KPTR<PIXARR> pixels(new PIXARR(*picture, &target, &rect));
            // Without the hook the bare pixel array itself serves as the texture. If GetBitmap
            // gave no picture, texture stays empty and null is returned.
            texture = g_hooks.make_texture_glyph ? g_hooks.make_texture_glyph(pixels.get(), target)
                                                 : static_cast<KOBJ*>(pixels.get());
        }
    } catch (...) {
        t_texture_names.removeOne(m_name);
        throw;
    }
    t_texture_names.removeOne(m_name);
    KOBJ* result = texture.get();
    if (result)
        result->AddToTempList();
    return result;
}

// Chooses between two reports. Without a file error it shows a text made from m_error; with one it
// passes a FILE_ERROR to a document's own report.
void PICTURE_IMPORT::ReportError(DIVUD_DOC* document, bool saving)
{
    // The report is logged as it is shown: the record's own line would say it twice.
    if (m_file_cause == 0) {
        QString text = QStringLiteral("Could not %1 file '%2'.")
                           .arg(saving ? QStringLiteral("save") : QStringLiteral("open"), m_name);
        // The reason goes on a second line and gets a full stop only if it does not end in one.
        if (!m_error.isEmpty())
            text += u'\n' + m_error + (m_error.endsWith(u'.') ? QString() : QStringLiteral("."));
        m_unreported.clear();
        report_error(text);
        // Marks the failure in the document's load warnings as already shown.
        if (document)
            document->GetLoadWarnings().reported = true;
        return;
    }
    if (!document) {
        const DOC_MANAGER* manager = get_doc_manager();
        const DOC_TEMPLATE* graphic = manager ? manager->GetTemplate(kind_graphic) : nullptr;
        document = graphic ? graphic->PeekCurrentDocument() : nullptr;
    }
    // With no document to report through, nothing is shown, and the line in m_unreported stays to
    // be logged later.
    if (!document)
        return;
    // A system error number takes precedence, and the stored cause is used only when that number
    // is 0.
    const FILE_ERROR error = m_os_error ? FILE_ERROR::FromSystem(m_os_error, m_name)
                                        : FILE_ERROR(FILE_ERROR::Cause(m_file_cause), m_name);
    m_unreported.clear();
    document->ReportSaveLoadException(m_name, &error, saving,
                                      QString::fromLatin1(saving ? "Failed to save document." : "Failed to open document."));
}

PICTURE_IMPORT* PICTURE_IMPORT::FindCurrent(const QString& name)
{
    if (!t_current_import)
        return nullptr;
    // The name is resolved as Load resolved the record's own, so a relative name can match the
    // full path. Case is ignored.
    return t_current_import->m_name.compare(resolve_picture_path(name), Qt::CaseInsensitive) == 0 ? t_current_import
                                                                                                : nullptr;
}

PICTURE_IMPORT* find_current_picture_import(const QString& name)
{
    return PICTURE_IMPORT::FindCurrent(name);
}
