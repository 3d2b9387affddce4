// MOVIE_WRITER: what the picture export asks of a movie writer when frames are rendered
// to an .avi file (one record of the export keeps one writer for the whole series of
// frames). The AVI writer of the video subsystem (video/avi_writer.h) implements it and
// is the factory's choice from the start; without a factory no movie can be written.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class FBUF;

// How the two fields of an interlaced page lie in the movie's pictures: which one is shown
// first (its lines from the top one, or from the second).
enum MOVIE_FIELD_ORDER : int {
    movie_fields_unknown = 0,
    movie_fields_progressive = 1,
    movie_fields_top_first = 2,
    movie_fields_bottom_first = 3,
};

class MOVIE_WRITER {
public:
    // Finishes the file when it was not closed.
    virtual ~MOVIE_WRITER() = default;
    // Opens the movie file for writing; false with ErrorText set.
    virtual bool Open(const QString& path) = 0;
    // The field order the stream is marked with; set before Setup (unknown by default).
    virtual void SetFieldOrder(int order) { (void)order; }
    // Starts the video stream in the first frame's format; dv asks for DV compression.
    virtual bool Setup(const FBUF& first_frame, bool dv) = 0;
    // Writes one frame (opaque: the alpha bytes are 255) as frame number n.
    virtual bool WriteFrame(int frame_number, const FBUF& frame) = 0;
    // Finishes the file.
    virtual bool Close() = 0;
    virtual QString ErrorText() const = 0;
};

using MOVIE_WRITER_FACTORY = std::function<std::unique_ptr<MOVIE_WRITER>()>;
// Installs (or with an empty factory removes) the maker of movie writers; returns the
// one that was there.
MOVIE_WRITER_FACTORY set_movie_writer_factory(MOVIE_WRITER_FACTORY factory);
// A new writer, or null when no factory is installed.
std::unique_ptr<MOVIE_WRITER> make_movie_writer();
