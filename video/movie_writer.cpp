#include "video/movie_writer.h"

#include "video/avi_writer.h"

#include <utility>

namespace
{
MOVIE_WRITER_FACTORY& factory_slot()
{
    // Movies are AVI files from the start: FFmpeg needs nothing set up first.
    static MOVIE_WRITER_FACTORY factory = [] { return std::make_unique<AVI_WRITER>(); };
    return factory;
}
} // namespace

MOVIE_WRITER_FACTORY set_movie_writer_factory(MOVIE_WRITER_FACTORY factory)
{
    return std::exchange(factory_slot(), std::move(factory));
}

std::unique_ptr<MOVIE_WRITER> make_movie_writer()
{
    const MOVIE_WRITER_FACTORY& factory = factory_slot();
    return factory ? factory() : nullptr;
}
