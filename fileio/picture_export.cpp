// Picture export: a rendered picture written to the file type its name chooses, with the
// writers the program has itself (Targa and VII). The file is written beside the target
// and renamed into place only when the whole picture is in it, so a failed export never
// leaves a broken file or takes away the one that was there.

#include "fileio/picture_import.h"

#include "fileio/targa.h"
#include "fileio/vii_codec.h"
#include "platform/file_error.h"
#include "render/fbuf.h"
#include "shell/doc_io.h"

#include <memory>

int PICTURE_IMPORT::export_picture_file(const QString& name, const FBUF& picture, int bits_per_pixel, bool compress,
                                        bool unpremultiply)
{
    Close();
    m_file_cause = 0;
    m_os_error = 0;
    m_error.clear();
    m_name = name;
    m_type = picture_type_of_file(name, 1, bits_per_pixel, compress);
    if (m_type == PIC_NONE)
        return 0;
    if (m_type != PIC_TARGA && m_type != PIC_VII) {
        SetErrorText(QStringLiteral("Pictures of this type cannot be written yet"));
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
    const bool with_key = bits_per_pixel == 32;
    if (unpremultiply && (m_type == PIC_VII || with_key))
        copy.Unpremultiply();

    std::unique_ptr<DOC_SAVE_FILE> file;
    try {
        file = make_doc_save_file(name);
        file->Open();
        int written = 0;
        if (m_type == PIC_TARGA) {
            written = write_targa(*file, copy, with_key ? 32 : 24, compress, 0, 0);
            if (!written)
                SetErrorText(targa_size_refusal(copy.Width(), copy.Height()));
        } else {
            VII_CODEC codec;
            written = codec.WritePicture(*file, copy);
            if (!written)
                SetErrorText(codec.ErrorText());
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
        return 0;
    }
    return 1;
}
