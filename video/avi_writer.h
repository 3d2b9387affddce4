// AVI_WRITER: rendered frames written as the pages of an AVI movie through FFmpeg's
// libraries. The picture export makes one per movie (video/movie_writer.h): Open, Setup
// from the first frame, one WriteFrame per page, Close.
//
// Uncompressed movies ("DIB ") carry the frames as 32-bit BGRA rows, top row first, at
// any size; DV ("dvsd") takes only DV's own sizes (720 x 480, 720 x 576, and the 486-line
// NTSC raster without six of its lines). The file is written beside the target and takes
// its name only when Close finished it, so a failed movie leaves no file and never harms
// the one that was there. The writer shows nothing itself: its messages are its
// ErrorText, which the export reports once through the error layer and so the message
// policy.
#pragma once

#include "video/movie_writer.h"

#include <memory>

struct VIDEO_FORMAT;

// The messages of the writer.
inline constexpr const char* text_avi_open_error = "Error opening AVI file";
inline constexpr const char* text_avi_set_format_error = "Error Set Format";
inline constexpr const char* text_avi_dv_codec_missing = "Quorvale DV25 Codec not found";

// Frames per second as a fraction (num / den).
struct MOVIE_RATE {
    int num = 0;
    int den = 1;
    bool operator==(const MOVIE_RATE&) const = default;
};
// The rate of a movie made under a standard code (1 to 26): the NTSC family and the
// variants named for their 1000/1001 rates (720p59, 1035i29, 1080i29, 1080p23, 1080p23SF,
// 1080i23) run a thousandth slow, every other standard at its whole frame rate; {0, 1}
// for the custom code and codes outside the table.
MOVIE_RATE movie_rate_of_standard(int standard_code);
// The rate of a movie made under the standard applied last: its own rate; a custom raster
// takes its format's whole frame rate; with no standard applied, the standard of the
// frame's size (NTSC when none).
MOVIE_RATE movie_rate_for(int standard_code, const VIDEO_FORMAT& format, int width, int height);

class AVI_WRITER : public MOVIE_WRITER {
public:
    AVI_WRITER();
    // Finishes a movie that was not closed.
    ~AVI_WRITER() override;
    AVI_WRITER(const AVI_WRITER&) = delete;
    AVI_WRITER& operator=(const AVI_WRITER&) = delete;

    // Creates the movie's file (beside the target): "Error opening AVI file '<path>':
    // <reason>" when the folder cannot take it or the target is not a regular file (the
    // reason is the system's, e.g. "Access denied (Permission denied)").
    bool Open(const QString& path) override;
    // Starts the video stream in the first frame's size at the current format's rate;
    // dv asks for DV compression. "Error Set Format" when the stream cannot be made.
    bool Setup(const FBUF& first_frame, bool dv) override;
    // The order goes into the file's video properties (OpenDML's 'vprp' chunk: the fields
    // per frame and the line each field starts on), which the stream carries when the
    // shape of its pixels is known.
    void SetFieldOrder(int order) override;
    int FieldOrder() const;
    // Writes the frame as page frame_number; pages must come in rising order (the pages
    // skipped stay empty). The frame must have the stream's size.
    bool WriteFrame(int frame_number, const FBUF& frame) override;
    // Finishes the file and gives it its name. Every failure before removes the file.
    bool Close() override;
    QString ErrorText() const override;

    // What Setup chose.
    int StreamWidth() const;
    int StreamHeight() const;
    MOVIE_RATE Rate() const;
    // Pages written, skipped ones included.
    int PageCount() const;

private:
    struct STREAM;
    std::unique_ptr<STREAM> m;
    int m_field_order = movie_fields_unknown;
};
