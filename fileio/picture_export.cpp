// Picture export: a rendered picture written to the file type its name chooses, by the
// program's own writers or through the imaging library, or as the next frame of a movie.
// A file is written beside the target and renamed into place only when the whole picture
// is in it, so a failed export never leaves a broken file or takes away the one that was
// there.

#include "fileio/picture_import.h"

#include "core/fstring.h"
#include "fileio/file_dib.h"
#include "fileio/fw_still.h"
#include "fileio/genie.h"
#include "fileio/pict.h"
#include "fileio/targa.h"
#include "fileio/tiff.h"
#include "fileio/vii_codec.h"
#include "platform/file_error.h"
#include "pixels/fbuf.h"
#include "shell/bmp_files.h"
#include "shell/doc_io.h"
#include "video/movie_writer.h"

#include <QFileInfo>
#include <memory>

int PICTURE_IMPORT::export_picture_file(const QString& name, const FBUF& picture, int bits_per_pixel, bool compress,
                                        bool unpremultiply, int frame_number, bool rethrow)
{
    // The file of an earlier load goes; a movie this record writes stays.
    m_file.reset();
    m_file_cause = 0;
    m_os_error = 0;
    m_error.clear();
    m_name = name;
    m_type = picture_type_of_file(name, 1, bits_per_pixel, compress);
    if (m_type == PIC_NONE) {
        // A name whose ending is no picture type (a name typed after the one proposed, say)
        // is refused with that reason, not with none.
        const QString suffix = QFileInfo(name).suffix();
        SetErrorText(suffix.isEmpty() ? QStringLiteral("The name has no picture type at its end (such as .qvx or .tga)")
                                      : QStringLiteral("No picture is saved as type \".%1\"").arg(suffix));
        return 0;
    }
    if (!picture.HasPixels()) {
        SetErrorText(QStringLiteral("No image to save"));
        return 0;
    }
    // The copy takes the changes the file needs; the caller's picture stays as it is.
    FBUF copy(picture);
    if (!copy.HasPixels()) {
        SetErrorText(QStringLiteral("Not enough memory to save the picture"));
        return 0;
    }

    // A movie: the first .avi export makes the writer and starts the stream in the first
    // frame's format; from then on every export through this record is a frame of it.
    if (m_movie || is_movie_file_name(name)) {
        // Movie frames are the picture as it shows over black, opaque: a player that
        // honours the stream's alpha shows each page as its still picture shows.
        copy.SetAlpha(255);
        if (!m_movie) {
            std::unique_ptr<MOVIE_WRITER> writer = make_movie_writer();
            if (!writer) {
                SetErrorText(QStringLiteral("Movies cannot be written here"));
                return 0;
            }
            writer->SetFieldOrder(m_movie_field_order);
            if (!writer->Open(name) || !writer->Setup(copy, compress)) {
                SetErrorText(writer->ErrorText());
                return 0;
            }
            m_movie = std::move(writer);
        }
        if (!m_movie->WriteFrame(frame_number, copy)) {
            SetErrorText(m_movie->ErrorText());
            return 0;
        }
        return 1;
    }

    const bool with_key = bits_per_pixel == 32;
    if (m_type == PIC_KIT) {
        if (!kit_available())
            return 0;
        int bits = bits_per_pixel;
        if (with_key && !kit_export_keeps_alpha(name))
            bits = 24;
        else if (with_key && unpremultiply)
            copy.Unpremultiply();
        FileDib kit_image;
        if (!kit_image.SetFromFrame(copy)) {
            SetErrorText(QStringLiteral("No image to save"));
            return 0;
        }
        try {
            const int saved = kit_image.SaveFile(name, bits, compress);
            if (!saved)
                SetErrorText(kit_image.ErrorText());
            return saved;
        } catch (const FILE_ERROR& error) {
            // The error's own number: errno by now is whatever the clean-up left in it
            // (a refused folder read as "No such file or directory").
            m_file_cause = error.cause();
            m_os_error = error.os_error();
            if (rethrow)
                throw;
            return 0;
        }
    }

    // The program's own writers. FW stills and VII pictures always keep their key in
    // straight colour when asked; the others only at 32 bits.
    const bool always_keyed = m_type == PIC_FW_STILL || m_type == PIC_VII;
    if (m_type != PIC_BMP && m_type != PIC_GENIE && m_type != PIC_FW_STILL && m_type != PIC_PICT &&
        m_type != PIC_TARGA && m_type != PIC_TIFF && m_type != PIC_VII)
        return 0;
    if (unpremultiply && (always_keyed || with_key))
        copy.Unpremultiply();

    std::unique_ptr<DOC_SAVE_FILE> file;
    try {
        file = make_doc_save_file(name);
        file->Open();
        int written = 0;
        switch (m_type) {
        case PIC_BMP:
            // Any depth of the BMP road: 1, 4 and 8 bits on their fixed palettes, 16 as
            // 5-6-5, 24 without the key, 32 with it.
            written = write_fbuf_as_bmp(*file, copy, bits_per_pixel) ? 1 : 0;
            if (!written)
                SetErrorText(QStringLiteral("A BMP picture cannot be written at %1 bits per pixel").arg(bits_per_pixel));
            break;
        case PIC_GENIE:
            written = genie_write_image(*file, copy, bits_per_pixel);
            break;
        case PIC_FW_STILL:
            written = write_fw_still(*file, copy, m_error);
            break;
        case PIC_PICT:
            written = pict_write_image(*file, copy, bits_per_pixel) ? 1 : 0;
            break;
        case PIC_TARGA:
            written = write_targa(*file, copy, with_key ? 32 : 24, compress, 0, 0);
            if (!written)
                SetErrorText(targa_size_refusal(copy.Width(), copy.Height()));
            break;
        case PIC_TIFF:
            written = write_tiff(*file, copy, bits_per_pixel);
            break;
        default: {
            VII_CODEC codec;
            written = codec.WritePicture(*file, copy);
            if (!written)
                SetErrorText(codec.ErrorText());
            break;
        }
        }
        if (!written) {
            file->Abort();
            return 0;
        }
        file->Commit();
    } catch (const FILE_ERROR& error) {
        if (error.cause() == FILE_ERROR::notAFile) {
            SetErrorText(error.Describe());
        } else {
            m_file_cause = error.cause();
            m_os_error = error.os_error();
        }
        if (file)
            file->Abort();
        if (rethrow)
            throw;
        return 0;
    }
    return 1;
}
