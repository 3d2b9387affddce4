// PICTURE_IMPORT: the one road by which pictures enter the system from files. The record
// decides the picture type from the file name's extension alone, measures the picture
// from its header (size, the video raster it was made for, whether it carries a key),
// and later reads the pixels into a frame buffer with premultiplied alpha, fitted to the
// raster the caller asks for.
//
// The formats read here are BMP (through the shell's BMP functions, whether the imaging
// library is on or off), Targa and VII, and the native graphic's header. The
// other formats register their header and pixel steps with register_picture_format:
// GENIE, FW still, K-Series, PICT and TIFF (picture_formats.cpp), whatever the imaging
// library reads (file_dib.cpp), JPEG (jpeg_import.cpp) and IMAG (imag_picture.cpp);
// documents (native graphics and text) are rendered through the rendering hook.
#pragma once

#include "pixels/video_raster.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class BYTE_FILE;
class DIVUD_DOC;
class FBUF;
class KOBJ;
class MOVIE_WRITER;

// Picture type codes (4, 8 and 15 are never produced).
enum PICTURE_TYPE : int32_t {
    PIC_BMP = 0,
    PIC_NATIVE = 1,
    PIC_GENIE = 2,
    PIC_FW_STILL = 3,
    PIC_JPEG = 5,
    PIC_KSERIES = 6,
    PIC_PICT = 7,
    PIC_TARGA = 9,
    PIC_TIFF = 10,
    PIC_IMAG = 11,
    PIC_VII = 12,
    PIC_KIT = 13,
    PIC_TEXT = 14,
    PIC_NONE = 16,
};

// The type of a file name: import uses export mode 0 (the last two arguments then count
// for nothing); the picture export passes 1 with the depth it writes and its compression.
int picture_type_of_file(const QString& name, int export_mode = 0, int bits_per_pixel = 0, bool compress = false);
// True when the name is a movie's: it ends ".avi", in any case (".AVI", ".Avi").
bool is_movie_file_name(const QString& name);
// True when the name has no extension, or one that is never a picture (.exe, .h, .tmp ...).
bool is_excluded_extension(const QString& name);
// A relative name goes below the current graphic's folder, or the graphic folder of the
// preferences when there is no current graphic with a path.
QString resolve_picture_path(const QString& name);

// While clear, pictures larger than 1.3 times the current raster are reduced on reading.
// The program starts with it set (the command hires_record sets it too).
bool hires_recording_allowed();
void set_hires_recording_allowed(bool allowed);

// The rest of the conversion settings record goes to the renderer and the raster
// conversion unchanged; callers choose the quality (1 or 4).
struct PICTURE_CONVERSION {
    int quality = 1;
};

class PICTURE_IMPORT;

// The steps of one format. read_header measures the picture from the open file (at its
// start): width, height, source raster and alpha (and for a file of several pictures
// their count), or false with the error text set. read_pixels fills a frame buffer of
// the record's size (zeroed) with straight colour: the record's PictureIndex of them.
struct PICTURE_FORMAT {
    std::function<bool(PICTURE_IMPORT& record, BYTE_FILE& file)> read_header;
    std::function<bool(PICTURE_IMPORT& record, BYTE_FILE& file, FBUF& frame)> read_pixels;
};
// Registers (or with empty steps removes) the steps of a type; the program's own formats
// are there from the start. Returns the steps that were there.
PICTURE_FORMAT register_picture_format(int type, const PICTURE_FORMAT& format);

// What the import asks of the parts built later. Unset members: no imaging kit, no
// export filter check, no rendering of documents, and textures as bare pixel arrays.
struct PICTURE_IMPORT_HOOKS {
    // Whether the imaging kit can be had (asked once per run).
    std::function<bool()> imaging_kit_available;
    // The lower-cased export filter list ("... (*.tga) ...") that export mode checks.
    std::function<QString()> export_filter_list;
    // Renders a native graphic or a text file at the target raster; null with the error
    // text set when it cannot.
    std::function<FBUF*(const QString& path, const VIDEO_RASTER& target, const PICTURE_CONVERSION& settings,
                        QString& error)>
        render_document;
    // Makes the texture glyph of a pixel array (the glyph memory manager); unset: the
    // array itself stands for the texture.
    std::function<KOBJ*(KOBJ* pixel_array, const VIDEO_RASTER& target)> make_texture_glyph;
    // Shows the recursive-texture message (a message box); unset: the error report.
    std::function<void(const QString& text)> show_message;
};
void set_picture_import_hooks(const PICTURE_IMPORT_HOOKS& hooks);
const PICTURE_IMPORT_HOOKS& picture_import_hooks();

class PICTURE_IMPORT {
public:
    // An empty record (no name, type 16), loaded later with Reset or used for export.
    PICTURE_IMPORT();
    PICTURE_IMPORT(bool load_pixels, const QString& name, int mode = 0, bool keep_open = false,
                   bool native_only = false);
    virtual ~PICTURE_IMPORT();
    PICTURE_IMPORT(const PICTURE_IMPORT&) = delete;
    PICTURE_IMPORT& operator=(const PICTURE_IMPORT&) = delete;

    // Close, then load again as the constructor does.
    void Reset(bool load_pixels, const QString& name, int mode = 0, bool keep_open = false, bool native_only = false);
    void LoadFile(const QString& name, int mode = 0, bool keep_open = false, bool native_only = false)
    {
        Reset(true, name, mode, keep_open, native_only);
    }
    // Opens the file, decides the type and reads the header; the results are the fields.
    // A failure is logged once: by ReportError when it is reported, else when the record
    // goes (or is loaded again).
    void Load(bool load_pixels);
    void Close();
    // The failure was said in the caller's own words: the record does not log it.
    void MarkReported() { m_unreported.clear(); }

    // A new frame buffer (on the temporary list) holding the picture (of that index in a
    // file of several) at its own size with premultiplied alpha; null on failure
    // (ErrorText says why).
    FBUF* ReadImage(int picture = 0);
    // The picture for the target raster: as read when it was made for that raster, else
    // converted by the settings' fit choices; documents are rendered. Null on failure.
    FBUF* GetBitmap(const VIDEO_RASTER& target, const PICTURE_CONVERSION& settings, int picture = 0);
    // The picture as a texture for the target raster (on the temporary list); a texture
    // that refers to itself shows a message and raises GLYPH_EXCEPTION.
    KOBJ* LoadPicture(const VIDEO_RASTER& target, const PICTURE_CONVERSION& settings);
    // Reports the last error ("Could not Open file '...'." and the error text).
    void ReportError(DIVUD_DOC* document, bool saving);
    // Writes the picture to the file its name's extension chooses (picture_export.cpp),
    // 24 or 32 bits per pixel, the key in the 32nd; unpremultiply asks for straight colour
    // in the file; compress asks the Targa and TIFF writers to code their rows and a movie
    // for DV. The picture is not changed. 1, or 0 with the error fields set (report them
    // with ReportError, saving set); a failed write leaves no file behind. An .avi name
    // starts a movie that this record keeps: every later export through it, whatever the
    // name, is frame `frame_number` of that movie until the record is closed. With
    // rethrow a file error is passed on (as FILE_ERROR) after it was recorded.
    int export_picture_file(const QString& name, const FBUF& picture, int bits_per_pixel, bool compress,
                            bool unpremultiply, int frame_number = 0, bool rethrow = false);
    // The field order a movie this record starts is marked with (MOVIE_FIELD_ORDER of
    // video/movie_writer.h); a movie already started keeps its own.
    void SetMovieFieldOrder(int order) { m_movie_field_order = order; }

    // ---- the record ----
    const QString& FileName() const { return m_name; }
    int Type() const { return m_type; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const VIDEO_RASTER& SourceRaster() const { return m_source_raster; }
    bool HasAlpha() const { return m_has_alpha; }
    int64_t FileLength() const { return m_file_length; }
    const QDateTime& ModificationTime() const { return m_modified; }
    int Mode() const { return m_mode; }
    const QString& ErrorText() const { return m_error; }
    // How many pictures the file holds (1 but for the imaging library's animations), and
    // the one the pixel step is reading.
    int PictureCount() const { return m_picture_count; }
    int PictureIndex() const { return m_picture_index; }
    bool HasMovie() const { return m_movie != nullptr; }
    // The last file error: none (0) or a FILE_ERROR cause, with the system's error number.
    int FileErrorCause() const { return m_file_cause; }
    int OsError() const { return m_os_error; }
    bool IsOpen() const { return m_file != nullptr; }
    // The file the record read, still open, for a reader that goes on with it instead of
    // opening it again (null unless loaded with keep open); the record is no longer the
    // thread's current import.
    std::unique_ptr<BYTE_FILE> TakeFile();

    // What the header steps fill.
    void SetSize(int width, int height) { m_width = width, m_height = height; }
    void SetSourceRaster(const VIDEO_RASTER& raster) { m_source_raster = raster; }
    void SetHasAlpha(bool has_alpha) { m_has_alpha = has_alpha; }
    // Kept whole: a reason that follows a long path must not be cut off.
    void SetErrorText(const QString& text) { m_error = text; }
    void SetPictureCount(int count) { m_picture_count = count < 1 ? 1 : count; }

    // The calling thread's import that was loaded with keep open, when it holds the
    // resolved name (compared without regard to case).
    static PICTURE_IMPORT* FindCurrent(const QString& name);

private:
    bool OpenFile();
    // Writes the log line of a failure nobody reported.
    void LogUnreported();
    void ReadHeader(bool load_pixels);
    FBUF* RenderDocument(const VIDEO_RASTER& target, const PICTURE_CONVERSION& settings);

    QString m_name;
    QDateTime m_modified;
    int m_width = 0;
    int m_height = 0;
    VIDEO_RASTER m_source_raster;
    int m_type = PIC_NONE;
    int64_t m_file_length = 0;
    bool m_has_alpha = false;
    int m_mode = 0;
    QString m_error;
    int m_file_cause = 0;
    int m_os_error = 0;
    // The log line of the last failed load while nobody has reported the failure.
    QString m_unreported;
    std::unique_ptr<BYTE_FILE> m_file;
    std::unique_ptr<MOVIE_WRITER> m_movie;
    int m_movie_field_order = 0;
    int m_picture_count = 1;
    int m_picture_index = 0;
    bool m_keep_open = false;
    bool m_native_only = false;
};

// The thread's current import for the name, or null.
PICTURE_IMPORT* find_current_picture_import(const QString& name);
