// The picture formats the program reads itself beside Targa, VII and BMP: GENIE, FW
// stills, K-Series, PICT and TIFF, registered with the picture import before the program
// starts, as its own formats are there from the start.

#include "fileio/fw_still.h"
#include "fileio/fileio_registrations.h"
#include "fileio/genie.h"
#include "fileio/kseries.h"
#include "fileio/pict.h"
#include "fileio/picture_import.h"
#include "fileio/tiff.h"
#include "pixels/fbuf.h"

namespace
{
// Adapts five format readers to the two steps the picture import calls: a header step that
// measures the file into the record, and a pixel step that fills a frame already made in that
// size. The import rewinds the file before each step. A header step that returns false refuses the
// file, and the import then turns to the imaging library or gives up, depending on the type.
// register_picture_formats enters the pairs in the import's table and has to run before files of
// these types are opened.
bool genie_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    GENIE_HEADER header;
    QString error;
    if (!genie_read_header(file, header, error)) {
        record.SetErrorText(error);
        return false;
    }
    record.SetSize(int(header.width), int(header.height));
    record.SetSourceRaster(VIDEO_RASTER(int(header.width), int(header.height), aspect_4x3));
    record.SetHasAlpha(true);
    return true;
}

bool genie_pixels(PICTURE_IMPORT&, BYTE_FILE& file, FBUF& frame)
{
    // Only a result of 1 counts as read; after any other, ReadImage drops the frame and returns
    // null.
    return genie_read_image(file, frame) == 1;
}

bool fw_still_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    FW_STILL_INFO info;
    QString error;
    if (!read_fw_still_header(file, info, error)) {
        record.SetErrorText(error);
        return false;
    }
    record.SetSize(info.width, info.height);
    // The raster has its own size in the file, apart from the picture's. GetBitmap compares it
    // with the target to decide whether to convert.
    record.SetSourceRaster(VIDEO_RASTER(info.raster_width, info.raster_height, aspect_4x3));
    record.SetHasAlpha(info.has_alpha);
    return true;
}

bool fw_still_pixels(PICTURE_IMPORT&, BYTE_FILE& file, FBUF& frame)
{
    return decode_stil_rows(file, frame) == 1;
}

bool kseries_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    KSERIES_INFO info;
    QString error;
    if (!kseries_read_header(file, info, error)) {
        record.SetErrorText(error);
        return false;
    }
    // No source raster is set, so the record keeps the default one that Load gave it.
    record.SetSize(info.width, info.height);
    record.SetHasAlpha(true);
    return true;
}

bool kseries_pixels(PICTURE_IMPORT&, BYTE_FILE& file, FBUF& frame)
{
    return kseries_read_image(file, frame) == 1;
}

bool pict_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    PICT_INFO info;
    // A refusal brings no error text; without the imaging library ReadHeader then sets its own.
    if (!pict_read_info(file, info))
        return false;
    record.SetSize(info.width, info.height);
    record.SetHasAlpha(info.has_alpha);
    return true;
}

bool pict_pixels(PICTURE_IMPORT&, BYTE_FILE& file, FBUF& frame)
{
    return pict_read_image(file, frame);
}

bool tiff_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    TIFF_INFO info;
    QString error;
    if (!read_tiff_header(file, info, error)) {
        // ReadHeader keeps this text when there is no imaging library, as it adds its own only
        // where none is set.
        record.SetErrorText(error);
        return false;
    }
    record.SetSize(info.width, info.height);
    record.SetHasAlpha(info.has_alpha);
    return true;
}

bool tiff_pixels(PICTURE_IMPORT& record, BYTE_FILE& file, FBUF& frame)
{
    QString error;
    if (read_tiff(file, frame, error))
        return true;
    record.SetErrorText(error);
    return false;
}

} // namespace

void register_picture_formats()
{
    // Each call replaces an entry already in the table for that type; the previous entry it
    // returns is not needed here.
    register_picture_format(PIC_GENIE, {genie_header, genie_pixels});
    register_picture_format(PIC_FW_STILL, {fw_still_header, fw_still_pixels});
    register_picture_format(PIC_KSERIES, {kseries_header, kseries_pixels});
    register_picture_format(PIC_PICT, {pict_header, pict_pixels});
    register_picture_format(PIC_TIFF, {tiff_header, tiff_pixels});
}
