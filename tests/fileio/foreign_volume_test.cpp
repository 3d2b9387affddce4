// The foreign volume on a raw disk image: the signature, the directory walk and its
// catalogue, message records and font files, on images that tests/fileio/
// foreign_volume_image.py builds byte by byte from the format's tables; then the same
// images cut short and bit-flipped, which must be read as far as they go and no further.
#include "fileio/foreign_records.h"
#include "fileio/foreign_volume.h"
#include "fileio/raw_disk_reader.h"

#include "fileio_test_support.h"
#include "support/special_files.h"
#include "support/test_env.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace
{
using ftest::fresh_folder;

// The image of a scenario, built once per test program run and process.
QString volume_image(const QString& scenario)
{
    const QString folder = test_root_dir() + "/foreign_images";
    const QString path = folder + "/" + scenario + ".img";
    if (QFile::exists(path))
        return path;
    QDir().mkpath(folder);
    int exit_code = -1;
    QByteArray errors;
    const QString building = path + ".part";
    ftest::run_tool(ftest::python_tool, {source_path("tests/fileio/foreign_volume_image.py"), scenario, building},
                    &exit_code, &errors);
    EXPECT_EQ(exit_code, 0) << errors.toStdString();
    QFile::rename(building, path);
    return path;
}

// What a visitor is handed, one line a visit.
class VISIT_LOG : public CHYRON_VISITOR {
public:
    QStringList lines;
    void VisitRow(const CHYRON_ROW_RECORD& row) override { lines << QString("row %1").arg(row.line); }
    void VisitChar(const CHYRON_CHAR_RECORD& c) override
    {
        lines << QString("char %1 dot=%2 colour=%3 slot=%4 line=%5")
                     .arg(QChar(c.code))
                     .arg(c.dot)
                     .arg(c.colour)
                     .arg(c.slot)
                     .arg(c.row ? c.row->line : -1);
    }
    void VisitColour(const CHYRON_COLOUR_RECORD& colour, int index) override
    {
        QStringList bytes;
        for (auto b : colour.bytes)
            bytes << QString::number(b);
        lines << QString("colour %1: %2").arg(index).arg(bytes.join(' '));
    }
    void VisitFont(CHYRON_MACHINE* font, int slot) override
    {
        lines << QString("font %1 %2").arg(slot).arg(font ? font->Name() : "-");
    }
    void VisitSpace(const CHYRON_SPACE_RECORD& space) override
    {
        lines << QString("space before %1").arg(QChar(space.character->code));
    }
    void VisitPicture(const CHYRON_PICTURE_RECORD& picture, int mode) override
    {
        lines << QString("picture %1 top=%2 %3x%4 %5 bytes")
                     .arg(mode)
                     .arg(picture.top)
                     .arg(picture.width)
                     .arg(picture.height)
                     .arg(picture.pixels.size());
    }
    void VisitShape(const CHYRON_SHAPE_RECORD& shape) override
    {
        lines << QString("shape %1 %2x%3 %4 bytes").arg(shape.index).arg(shape.width).arg(shape.height).arg(shape.pixels.size());
    }
};

struct OPENED_VOLUME {
    RAW_DISK_READER reader;
    CHYRON_VOLUME volume{&reader};
    explicit OPENED_VOLUME(const QString& image)
    {
        const VOLUME_SIGNATURE signature = volume_signature();
        EXPECT_TRUE(reader.Open(image, signature.sector, signature.text)) << reader.Error().toStdString();
        EXPECT_TRUE(volume.Load());
    }
};

std::vector<std::uint16_t> numbers_of(const CHYRON_VOLUME& volume, const QString& group, bool fonts)
{
    std::vector<std::uint16_t> numbers;
    fonts ? volume.GetFontNumbers(group, numbers) : volume.GetMessageNumbers(group, numbers);
    return numbers;
}

// Every record of every message and every shape of every font, visited: what a damaged
// image may do is give less, never read outside its bytes.
int visit_everything(const CHYRON_VOLUME& volume)
{
    VISIT_LOG log;
    QStringList groups;
    volume.GetMessageGroups(groups);
    for (const QString& group : groups)
        for (std::uint16_t number : numbers_of(volume, group, false)) {
            QString name;
            volume.GetMessageName(group, number, name);
            std::vector<std::uint16_t> fonts;
            volume.GetMessageFontNumbers(group, number, fonts);
            volume.ConvertMessage(group, group, number, &log);
        }
    volume.GetFontGroups(groups);
    for (const QString& group : groups)
        for (std::uint16_t number : numbers_of(volume, group, true)) {
            QString name, second;
            volume.GetFontNames(group, number, name, second);
            volume.ImportFontShapes(group, number, &log);
        }
    return int(log.lines.size());
}
} // namespace

TEST(ForeignVolume, TheSignatureAtSectorFourDecidesWhetherADiskOpens)
{
    const VOLUME_SIGNATURE signature = volume_signature();
    EXPECT_EQ(signature.sector, 4u);
    EXPECT_EQ(signature.text, "SCRIBEVOL3");
    const QString folder = fresh_folder("foreign_signature");
    const QString tiny = folder + "/tiny.img";
    ftest::write_bytes(tiny, QByteArray(2048, 'S'));
    const struct {
        QString image;
        bool opens;
    } cases[] = {
        {volume_image("edges"), true},
        {volume_image("long_signature"), true},  // "SCRIBEVOL3" followed by anything
        {volume_image("short_signature"), false}, // "SCRIBEVOL" and a NUL
        {tiny, false},                            // no sector 4 at all
        {folder + "/missing.img", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image.toStdString());
        RAW_DISK_READER reader;
        EXPECT_EQ(reader.Open(c.image, signature.sector, signature.text), c.opens);
        EXPECT_EQ(reader.Found(), c.opens);
        EXPECT_EQ(reader.Error().isEmpty(), c.opens);
    }
    // A pipe, a socket, a folder or a character device is refused without waiting.
    const SPECIAL_FILES specials(folder + "/specials", QString());
    HANG_WATCHDOG watchdog("RAW_DISK_READER::Open");
    for (const SPECIAL_FILE& special : specials.All()) {
        RAW_DISK_READER reader;
        EXPECT_FALSE(reader.Open(special.path, signature.sector, signature.text)) << special.kind;
        EXPECT_EQ(reader.Error(), "'" + special.path + "' is not a file");
    }
}

TEST(ForeignVolume, SectorReadsAreWholeSectorsInsideTheDisk)
{
    RAW_DISK_READER reader;
    char buffer[2048] = {};
    EXPECT_FALSE(reader.ReadSectors(0, 512, buffer)); // nothing open
    ASSERT_TRUE(reader.Open(volume_image("early_end"), 4, "SCRIBEVOL3"));
    EXPECT_EQ(reader.SectorSize(), 512u);
    const std::uint64_t size = reader.Size();
    const struct {
        std::uint64_t offset;
        std::uint32_t count;
        bool reads;
    } cases[] = {
        {2048, 512, true},      {100, 512, false},      {0, 0, false},         {0, 100, false},
        {0, 700, false},        {size - 512, 512, true}, {size, 512, false},   {size - 512, 1024, false},
        {std::uint64_t(1) << 40, 512, false},
    };
    for (const auto& c : cases) {
        std::memset(buffer, 0x55, sizeof buffer);
        EXPECT_EQ(reader.ReadSectors(c.offset, c.count, buffer), c.reads) << c.offset << " " << c.count;
        if (c.offset == 2048 && c.reads)
            EXPECT_EQ(QByteArray(buffer, 10), "SCRIBEVOL3");
        if (!c.reads)
            EXPECT_EQ(buffer[0], 0x55) << "a refused read reads nothing";
    }
}

// Numbers out of the directory's order come back in order; a number met again takes the
// earlier file's place, and an entry naming the replaced file as its parent is walked safely
// and left out. Loaded twice, the catalogue is the same.
TEST(ForeignVolume, ALaterFileOfTheSameNumberReplacesTheEarlierOne)
{
    OPENED_VOLUME opened(volume_image("renumbered"));
    CHYRON_VOLUME& volume = opened.volume;
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        ASSERT_TRUE(volume.Load());
        EXPECT_EQ(numbers_of(volume, "NEWS", false), (std::vector<std::uint16_t>{1, 2, 5}));
        EXPECT_EQ(numbers_of(volume, "NEWS", true), std::vector<std::uint16_t>{3});
        const struct {
            std::uint16_t number;
            const char* name;
        } messages[] = {{1, "ONE"}, {2, "TWO"}, {5, "SECOND FIVE"}};
        for (const auto& m : messages) {
            QString name;
            EXPECT_TRUE(volume.GetMessageName("NEWS", m.number, name));
            EXPECT_EQ(name, m.name);
        }
        EXPECT_EQ(volume.FindMessage("NEWS", 9), nullptr);
        EXPECT_EQ(volume.FindMessage("NEWS", 3), nullptr);
        QString name, second;
        ASSERT_TRUE(volume.GetFontNames("NEWS", 3, name, second));
        EXPECT_EQ(name, "NEW");
    }
}

TEST(ForeignVolume, TheWalkCataloguesNumberedFilesInMessageAndMachineFolders)
{
    OPENED_VOLUME opened(volume_image("edges"));
    const CHYRON_VOLUME& volume = opened.volume;
    EXPECT_EQ(volume.CreationDate(), QDateTime(QDate(1998, 7, 6), QTime(5, 4, 3)));
    QStringList groups;
    ASSERT_TRUE(volume.GetMessageGroups(groups));
    EXPECT_EQ(groups, QStringList{"NEWS"});
    ASSERT_TRUE(volume.GetFontGroups(groups));
    EXPECT_EQ(groups, QStringList{"NEWS"});
    // ".0042" is message 42; "0043" (no dot) and the entry whose parent number is not
    // below its own are not catalogued.
    EXPECT_EQ(numbers_of(volume, "NEWS", false), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 42}));
    EXPECT_EQ(numbers_of(volume, "NEWS", true), (std::vector<std::uint16_t>{1, 2, 3, 10}));
    std::vector<std::uint16_t> numbers{7};
    EXPECT_FALSE(volume.GetMessageNumbers("MESSAGE", numbers));
    EXPECT_TRUE(numbers.empty());
    EXPECT_EQ(volume.FindMessage("NEWS", 43), nullptr);
    EXPECT_EQ(volume.FindMessage("NEWS", 77), nullptr);

    // Twelve extents: ten from the entry, two from the overflow block, read end to end.
    CHYRON_MESSAGE* twelve = volume.FindMessage("NEWS", 42);
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->File()->extents.size(), 12u);
    QString name;
    ASSERT_TRUE(volume.GetMessageName("NEWS", 42, name));
    EXPECT_EQ(name, "TWELVE");
    ASSERT_TRUE(twelve->Parse());
    EXPECT_EQ(twelve->Records().size(), 80u * 21u); // 80 rows of 20 characters
    const auto* last = dynamic_cast<const CHYRON_CHAR_RECORD*>(twelve->Records().back().get());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->code, 'T');
    EXPECT_EQ(last->row->line, 179);
    // A font number of 10000 is given as 0xFFFF.
    ASSERT_TRUE(volume.GetMessageFontNumbers("NEWS", 42, numbers));
    EXPECT_EQ(numbers, (std::vector<std::uint16_t>{1, 0xFFFF, 9999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(volume.GetMessageFontNumbers("NEWS", 3, numbers));
    EXPECT_TRUE(numbers.empty()); // a picture message has no fonts
    QByteArray bytes;
    EXPECT_EQ(volume.ReadMessageFile("NEWS", 42, bytes), twelve->File()->TotalLength());
    EXPECT_EQ(volume.ReadMessageFile("NEWS", 99, bytes), 0u);
}

TEST(ForeignVolume, ByteOneHundredTwentyThreeEndsTheDirectoryOnlyAfterEntryZero)
{
    // In the edge image entry 0 has it zero and the walk goes on; here entry 1 (in use)
    // has it zero and nothing after it is seen.
    OPENED_VOLUME opened(volume_image("early_end"));
    QStringList groups{"stale"};
    EXPECT_TRUE(opened.volume.GetMessageGroups(groups));
    EXPECT_TRUE(groups.isEmpty());
    // Queries on a volume that is not loaded fail or give nothing.
    RAW_DISK_READER reader;
    CHYRON_VOLUME unloaded(&reader);
    EXPECT_FALSE(unloaded.Load());
    EXPECT_FALSE(unloaded.GetMessageGroups(groups));
    EXPECT_EQ(unloaded.FindFont("NEWS", 1), nullptr);
    QString a, b;
    EXPECT_FALSE(unloaded.GetFontNames("NEWS", 1, a, b));
}

TEST(ForeignVolume, MessagesReadIntoRecordsByKind)
{
    OPENED_VOLUME opened(volume_image("edges"));
    const struct {
        std::uint16_t number;
        int kind;
        int layout;
        QStringList visits;
    } cases[] = {
        {1, 32, 4, {"row 50", "char A dot=64 colour=0 slot=0 line=50", "char B dot=74 colour=0 slot=0 line=50"}},
        {2, CHYRON_MESSAGE::row_message, 4, {"row 60", "char A dot=64 colour=0 slot=0 line=60"}},
        {3, CHYRON_MESSAGE::picture_message, 0, {"picture 1 top=30 2x2 16 bytes"}},
        {4, CHYRON_MESSAGE::picture_message, 1, {}}, // flags 0x01: no picture
        // The 0x7F end mark on the second character ends the message.
        {5, CHYRON_MESSAGE::row_message, 4,
         {"row 70", "char A dot=64 colour=0 slot=0 line=70", "char B dot=80 colour=0 slot=0 line=70"}},
        {6, CHYRON_MESSAGE::row_message, 4,
         {"row 70", "char A dot=64 colour=0 slot=0 line=70", "space before C", "char C dot=90 colour=0 slot=0 line=70"}},
        // Flags 0x27: rows, eight colour blocks, 1950 bytes skipped, text records; the
        // colour records are visited first.
        {7, 32, 7,
         {"colour 0: 255 0 0 128 0 0 0 0", "colour 1: 0 0 0 0 0 0 0 0", "colour 2: 0 0 0 0 0 0 0 0",
          "colour 3: 0 0 0 0 0 0 0 0", "colour 4: 0 0 0 0 0 0 0 0", "colour 5: 0 0 0 0 0 0 0 0",
          "colour 6: 0 0 0 0 0 0 0 0", "colour 7: 0 0 0 0 0 0 0 0", "row 40",
          "char A dot=64 colour=0 slot=0 line=40", "char B dot=74 colour=0 slot=0 line=40",
          "char C dot=84 colour=0 slot=0 line=40"}},
        {8, 32, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        CHYRON_MESSAGE* message = opened.volume.FindMessage("NEWS", c.number);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetKind(), CHYRON_MESSAGE::not_read);
        EXPECT_EQ(message->GetLayout(), 0);
        ASSERT_TRUE(message->Parse());
        EXPECT_EQ(message->GetKind(), c.kind);
        EXPECT_EQ(message->GetLayout(), c.layout);
        VISIT_LOG log;
        message->SetVisitor(&log);
        EXPECT_TRUE(message->Accept());
        EXPECT_EQ(log.lines, c.visits);
        message->Clear();
        EXPECT_EQ(message->GetKind(), CHYRON_MESSAGE::not_read);
    }
    // Text records: two in message 7, and a header byte of 25 gives one (25 / 13).
    const auto text_records = [&](std::uint16_t number) {
        CHYRON_MESSAGE* message = opened.volume.FindMessage("NEWS", number);
        message->Parse();
        QStringList names;
        for (const auto& record : message->Records())
            if (const auto* text = dynamic_cast<const CHYRON_TEXT_RECORD*>(record.get()))
                names << text->name;
        message->Clear();
        return names;
    };
    EXPECT_EQ(text_records(7), (QStringList{"FIRST", "SECOND"}));
    EXPECT_EQ(text_records(8), QStringList{"ONLY"});

    // A message in flash fonts is refused, and stays read (without records) until cleared.
    CHYRON_MESSAGE* flash = opened.volume.FindMessage("NEWS", 9);
    set_message_text(QString());
    EXPECT_FALSE(flash->Parse());
    EXPECT_EQ(current_message_text(), "Flash fonts not supported");
    EXPECT_TRUE(flash->Parse());
    EXPECT_TRUE(flash->Records().empty());
    flash->Clear();
    EXPECT_FALSE(flash->Parse());
}

TEST(ForeignVolume, FontFilesGiveTheirHeaderAndShapes)
{
    OPENED_VOLUME edges(volume_image("edges"));
    const struct {
        std::uint16_t number;
        const char* name;
        const char* second;
        int kind;
        int direction;
        int height;
    } cases[] = {
        {1, "SHADOW3", "S3", CHYRON_MACHINE::shadow_font, 3, 60}, // code 3: the height
        {2, "SHADOW2", "S2", CHYRON_MACHINE::shadow_font, 2, 56}, // code 2: less the size
        {3, "NOSHAPES", "", 0, 0, 60},
        {10, "EDGE", "E", CHYRON_MACHINE::edge_font, 0, 37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        CHYRON_MACHINE* font = edges.volume.FindFont("NEWS", c.number);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->GetHeight(), -1);
        EXPECT_FALSE(font->LoadShapes(0)); // the header first
        QString name, second;
        ASSERT_TRUE(edges.volume.GetFontNames("NEWS", c.number, name, second));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(font->Kind(), c.kind);
        EXPECT_EQ(font->Direction(), c.direction);
        EXPECT_EQ(font->GetHeight(), c.height);
    }
    QString name, second;
    EXPECT_FALSE(edges.volume.GetFontNames("NEWS", 10000, name, second));
    // Offset 258 is 0: no shapes, though the character table has two entries.
    VISIT_LOG log;
    ASSERT_TRUE(edges.volume.ImportFontShapes("NEWS", 3, &log));
    EXPECT_TRUE(log.lines.isEmpty());
    const CHYRON_MACHINE* none = edges.volume.FindFont("NEWS", 3);
    EXPECT_NE(none->Entry(65), nullptr);
    EXPECT_NE(none->Entry(66), nullptr);
    EXPECT_EQ(none->Entry(67), nullptr);
    EXPECT_EQ(none->ShapeOffset(), 0u);

    OPENED_VOLUME first(volume_image("first"));
    ASSERT_TRUE(first.volume.ImportFontShapes("NEWS", 1, &log));
    EXPECT_EQ(log.lines, QStringList{"shape 65 3x2 24 bytes"});
    EXPECT_FALSE(first.volume.ImportFontShapes("NEWS", 5, &log));
}

TEST(ForeignVolume, DamagedDirectoriesAreRefusedOrCut)
{
    OPENED_VOLUME opened(volume_image("damage"));
    // 139 extents: refused; an extent past the disk: cut to nothing, so the message cannot
    // be read; a name of 14 bytes without NUL: cut at 14 (".0004ABCDEFGHI" is message 4).
    EXPECT_EQ(numbers_of(opened.volume, "BAD", false), (std::vector<std::uint16_t>{1, 3, 4}));
    EXPECT_TRUE(opened.volume.FindMessage("BAD", 1)->Parse());
    EXPECT_EQ(opened.volume.FindMessage("BAD", 3)->File()->TotalLength(), 0u);
    EXPECT_FALSE(opened.volume.FindMessage("BAD", 3)->Parse());
    QString name;
    EXPECT_TRUE(opened.volume.GetMessageName("BAD", 4, name));
    EXPECT_EQ(name, "NONUL");
}

TEST(ForeignVolume, AFolderIsReadWholeUpToFourMegabytes)
{
    // A folder's extents may claim the whole disk: its name records are read up to 4 MB,
    // past that refused before anything is taken for them; a message may be larger.
    const QString folder = fresh_folder("foreign_large_folder");
    const QString path = folder + "/large.img";
    ftest::write_bytes(path, ftest::read_bytes(volume_image("first")));
    {
        QFile file(path);
        ASSERT_TRUE(file.resize(qint64(8) << 20));
    }
    RAW_DISK_READER reader;
    ASSERT_TRUE(reader.Open(path, 4, "SCRIBEVOL3")) << reader.Error().toStdString();
    const struct {
        const char* name;
        std::uint64_t length;
        bool read;
    } cases[] = {
        {"4 MB", CHYRON_FILE::folder_limit, true},
        {"past 4 MB", CHYRON_FILE::folder_limit + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHYRON_FILE file(&reader, nullptr, "FOLDER", CHYRON_DATE());
        file.extents.push_back({0, c.length});
        QByteArray bytes;
        EXPECT_EQ(file.ReadAll(bytes, CHYRON_FILE::folder_limit), c.read);
        EXPECT_EQ(std::uint64_t(bytes.size()), c.read ? c.length : 0u);
        EXPECT_TRUE(file.ReadAll(bytes));
        EXPECT_EQ(std::uint64_t(bytes.size()), c.length);
    }
}

TEST(ForeignVolume, CutAndFlippedImagesAreReadAsFarAsTheyGo)
{
    const QString folder = fresh_folder("foreign_damage");
    QFile source(volume_image("edges"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    QByteArray first_image = ftest::read_bytes(volume_image("first"));
    QRandomGenerator random(94);
    const QString path = folder + "/damaged.img";
    int opened = 0;
    for (int round = 0; round < 60; ++round) {
        QByteArray bytes = round % 2 ? whole : first_image;
        if (round % 3 == 0) {
            bytes.truncate(2560 + int(random.bounded(bytes.size() - 2560)));
        } else {
            // Flips in the header, the directory and the files.
            for (int flip = 0; flip < 12; ++flip) {
                const int at = 2048 + int(random.bounded(bytes.size() - 2048));
                bytes[at] = char(bytes[at] ^ (1 << random.bounded(8)));
            }
            bytes[2048 + 39] = char(4); // keep the directory where it is, mostly
        }
        ftest::write_bytes(path, bytes);
        RAW_DISK_READER reader;
        if (!reader.Open(path, 4, "SCRIBEVOL3"))
            continue;
        CHYRON_VOLUME volume(&reader);
        if (volume.Load()) {
            ++opened;
            visit_everything(volume);
        }
    }
    EXPECT_GT(opened, 30);
}
