// Fuzz target: arbitrary bytes as a raw disk image of the foreign volume: the signature,
// the directory walk with its extents, overflow blocks and name records, then every
// catalogued message and font file read and visited. Every input must end in a refusal or
// a catalogue, never a read outside the image, a crash, a huge allocation or a leak.
//
//   make fuzz FUZZ_SECONDS=60      (every target; this one is build-san/fuzz_foreign_volume)
#include "fileio/foreign_records.h"
#include "fileio/foreign_volume.h"
#include "fileio/raw_disk_reader.h"

#include <QStringList>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace
{
class QUIET_VISITOR : public CHYRON_VISITOR {
public:
    std::size_t seen = 0;
    void VisitRow(const CHYRON_ROW_RECORD&) override { ++seen; }
    void VisitChar(const CHYRON_CHAR_RECORD& c) override { seen += c.code + (c.row ? c.row->line : 0); }
    void VisitColour(const CHYRON_COLOUR_RECORD& colour, int) override { seen += colour.bytes[3]; }
    void VisitFont(CHYRON_MACHINE* font, int) override
    {
        if (font && font->ReadHeader())
            seen += std::size_t(font->GetHeight() + 1) + std::size_t(font->Name().size());
    }
    void VisitSpace(const CHYRON_SPACE_RECORD& space) override { seen += space.character->code; }
    void VisitPicture(const CHYRON_PICTURE_RECORD& picture, int) override
    {
        if (!picture.pixels.isEmpty())
            seen += std::uint8_t(picture.pixels.back());
    }
    void VisitShape(const CHYRON_SHAPE_RECORD& shape) override
    {
        if (!shape.pixels.isEmpty())
            seen += std::uint8_t(shape.pixels.back());
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::memfd_create("foreign_volume_fuzz", 0);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return 0;
    }
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    RAW_DISK_READER reader;
    const VOLUME_SIGNATURE signature = volume_signature();
    // The signature is what a disk must have; a fuzzer finds it from the seeds.
    if (reader.Open(path, signature.sector, signature.text)) {
        CHYRON_VOLUME volume(&reader);
        if (volume.Load()) {
            QUIET_VISITOR visitor;
            QStringList groups;
            volume.GetMessageGroups(groups);
            for (const QString& group : groups) {
                std::vector<std::uint16_t> numbers;
                volume.GetMessageNumbers(group, numbers);
                for (std::uint16_t number : numbers) {
                    QString name;
                    volume.GetMessageName(group, number, name);
                    volume.ConvertMessage(group, group, number, &visitor);
                }
            }
            volume.GetFontGroups(groups);
            for (const QString& group : groups) {
                std::vector<std::uint16_t> numbers;
                volume.GetFontNumbers(group, numbers);
                for (std::uint16_t number : numbers)
                    volume.ImportFontShapes(group, number, &visitor);
            }
        }
    }
    ::close(fd);
    return 0;
}
