// Fuzz target: arbitrary bytes as one file of the foreign volume, read both as a message
// (rows, characters, spaces, colour blocks, the skipped section, text records, a picture)
// and as a font file (header, character table, shape records), every record visited; the
// message visited again by the script writer, whose every line must be one statement.
// Every input must be read as far as it goes and no further: never a crash, a huge
// allocation or a leak.
//
//   make fuzz FUZZ_SECONDS=60      (every target; this one is build-san/fuzz_foreign_files)
#include "core/errors.h"
#include "editviews/foreign/foreign_script_writer.h"
#include "fuzz_statement.h"
#include "fileio/foreign_records.h"
#include "fileio/foreign_volume.h"
#include "fileio/raw_disk_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
class COUNTING_VISITOR : public CHYRON_VISITOR {
public:
    std::size_t seen = 0;
    void VisitRow(const CHYRON_ROW_RECORD& row) override { seen += row.count; }
    void VisitChar(const CHYRON_CHAR_RECORD& c) override { seen += c.dot + c.slot + c.colour; }
    void VisitColour(const CHYRON_COLOUR_RECORD& colour, int index) override { seen += colour.bytes[7] + unsigned(index); }
    void VisitFont(CHYRON_MACHINE*, int) override {}
    void VisitSpace(const CHYRON_SPACE_RECORD& space) override { seen += space.character->dot; }
    void VisitPicture(const CHYRON_PICTURE_RECORD& picture, int) override
    {
        if (!picture.pixels.isEmpty())
            seen += std::uint8_t(picture.pixels.front()) + std::uint8_t(picture.pixels.back());
    }
    void VisitShape(const CHYRON_SHAPE_RECORD& shape) override
    {
        if (!shape.pixels.isEmpty())
            seen += std::uint8_t(shape.pixels.front()) + std::uint8_t(shape.pixels.back());
    }
};

// The bytes as the one file of an image: the file starts at block 8 of the image.
std::unique_ptr<CHYRON_FILE> file_of(RAW_DISK_READER& reader, std::size_t size)
{
    auto file = std::make_unique<CHYRON_FILE>(&reader, nullptr, QStringLiteral(".0001"), CHYRON_DATE());
    const std::uint64_t blocks = (size + 1023) / 1024;
    if (blocks)
        file->extents.push_back(CHYRON_EXTENT{8 * 1024, blocks * 1024});
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::memfd_create("foreign_files_fuzz", 0);
    if (fd < 0)
        return 0;
    // An image: the signature at sector 4, the bytes at block 8, zeros to the next block.
    std::vector<char> image(8 * 1024 + (size + 1023) / 1024 * 1024, 0);
    std::memcpy(image.data() + 2048, "SCRIBEVOL3", 10);
    if (size)
        std::memcpy(image.data() + 8 * 1024, data, size);
    if (::write(fd, image.data(), image.size()) != ssize_t(image.size())) {
        ::close(fd);
        return 0;
    }
    RAW_DISK_READER reader;
    if (reader.Open(QStringLiteral("/proc/self/fd/%1").arg(fd), 4, "SCRIBEVOL3")) {
        COUNTING_VISITOR visitor;
        CHYRON_MESSAGE message(file_of(reader, size));
        std::vector<std::uint16_t> numbers;
        message.GetFontNumbers(numbers);
        (void)message.GetName();
        message.SetVisitor(&visitor);
        message.Accept();
        message.Clear();

        // The lines are checked, never run.
        CHYRON_MESSAGE written(file_of(reader, size));
        {
            CHYRON_SCRIPT_WRITER writer(QString(), CHYRON_SCRIPT_WRITER::PURPOSE::message, fuzz_expect_one_statement);
            writer.SetFontNames({QStringLiteral("Helvetica"), QStringLiteral("A\"B;C")});
            written.SetVisitor(&writer);
            written.Accept();
            writer.Finish();
        }

        CHYRON_MACHINE font(file_of(reader, size));
        if (font.ReadHeader()) {
            (void)font.GetHeight();
            font.SetVisitor(&visitor);
            font.LoadShapes(0);
        }
    }
    ::close(fd);
    return 0;
}
