// The title document's native file: the smallest body schema, what a save and a reopen
// keep (down to the same bytes and the same learned command text), what only memory
// images keep, the repairs and defaults of reading, and damaged files that change nothing.
// The header is read back by a reader of its own, written from the header's byte table, as
// the host-editor plug-ins read it.
#include "core/memfile.h"
#include "core/version.h"
#include "klang/settings.h"
#include "model/rollinfo.h"
#include "klang/learning.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/root.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "support/language_support.h"
#include "support/special_files.h"
#include "support/test_env.h"
#include "pixels/video_raster.h"
#include "text_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace
{
// ---- the header, read from its byte table alone ----

struct HEADER {
    bool ok = false;
    QString error;
    uint16_t format = 0;
    uint16_t class_schema = 0;
    QByteArray class_name;
    QString release;
    uint32_t build = 0;
    int32_t width = 0;
    int32_t height = 0;
    double aspect = 0;
    double world_height = 0;
    QString comment;
    uint32_t picture_count = 1;
    uint32_t preview = 0;
    std::vector<uint32_t> pictures;
    uint32_t cap_size = 0;
    uint32_t header_value = 0;
    qsizetype body = 0;   // where the document class's body begins
};

class BYTE_READER {
public:
    explicit BYTE_READER(const QByteArray& bytes) : m_bytes(bytes) {}
    bool Need(qsizetype n) const { return n >= 0 && m_at + n <= m_bytes.size(); }
    template <class T>
    T Read()
    {
        if (!Need(sizeof(T)))
            throw std::runtime_error("short");
        T value = qFromLittleEndian<T>(m_bytes.constData() + m_at);
        m_at += sizeof(T);
        return value;
    }
    QByteArray Bytes(qsizetype n)
    {
        if (!Need(n))
            throw std::runtime_error("short");
        const QByteArray part = m_bytes.mid(m_at, n);
        m_at += n;
        return part;
    }
    // A text: FF FE FF then the length (a byte; FF and a u16; FF FF and a u32) and UTF-16
    // units; without the FE FF mark the length is counted in 8-bit characters.
    QString String()
    {
        uint32_t length = Read<uint8_t>();
        bool wide = false;
        if (length == 0xFF) {
            length = Read<uint16_t>();
            if (length == 0xFFFE) {
                wide = true;
                length = Read<uint8_t>();
                if (length == 0xFF)
                    length = Read<uint16_t>();
            }
            if (length == 0xFFFF)
                length = Read<uint32_t>();
        }
        const QByteArray units = Bytes(qsizetype(length) * (wide ? 2 : 1));
        return wide ? QString::fromUtf16(reinterpret_cast<const char16_t*>(units.constData()), units.size() / 2)
                    : QString::fromLatin1(units);
    }
    qsizetype At() const { return m_at; }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
};

HEADER read_header(const QByteArray& bytes)
{
    HEADER header;
    BYTE_READER in(bytes);
    try {
        if (in.Bytes(4) != QByteArray("kavo"))
            throw std::runtime_error("not kavo");
        header.format = in.Read<uint16_t>();
        header.class_schema = in.Read<uint16_t>();
        header.class_name = in.Bytes(in.Read<uint16_t>());
        header.release = in.String();
        header.build = in.Read<uint32_t>();
        header.width = in.Read<int32_t>();
        header.height = in.Read<int32_t>();
        header.aspect = in.Read<double>();
        header.world_height = in.Read<double>();
        header.comment = in.String();
        if (header.format >= 2)
            header.picture_count = in.Read<uint32_t>();
        header.preview = in.Read<uint32_t>();
        for (uint32_t i = 0; i < header.picture_count; ++i)
            header.pictures.push_back(in.Read<uint32_t>());
        if (header.format >= 3)
            header.cap_size = in.Read<uint32_t>();
        if (header.format >= 4)
            header.header_value = in.Read<uint32_t>();
        header.body = in.At();
        header.ok = true;
    } catch (const std::exception& error) {
        header.error = QString::fromLatin1(error.what());
    }
    return header;
}

QByteArray file_bytes_at(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_bytes_at(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class KgenDocFileTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // The program's video standard: graphics are saved at it.
        set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
        m_folder = test_root_dir() + QStringLiteral("/titles/");
        QDir().mkpath(m_folder);
    }
    QString Path(const QString& name) const { return m_folder + name; }

    // The graphic as learned text, with the numbering of learned variables started afresh.
    QString Learned(KGEN_DOC* document)
    {
        Run(QStringLiteral("free -variables"));
        reset_learn_numbering();
        return document->Learn(true);
    }
    // The current graphic emptied and the file read into it, as a new window would.
    KGEN_DOC* Reopen(const QString& path)
    {
        KGEN_DOC* document = Document();
        document->OnNewDocument();
        EXPECT_EQ(document->OpenFile(path, 0), 1) << document->GetLoadWarnings().ErrorText().toStdString();
        return document;
    }
    static QString FieldText(KGEN_DOC* document)
    {
        FIELD* field = document->GetField(1);
        return field ? field->GetText() : QStringLiteral("(no field)");
    }

    QString m_folder;
};

TEST_F(KgenDocFileTest, TheHeaderReadsAsItsByteTableSays)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type \"Evening news\""));
    document->SetComment(QStringLiteral("Tonight's opener"));
    const QString path = Path(QStringLiteral("header.kvo"));
    ASSERT_EQ(document->SaveNative(path, true, false), 1);

    const HEADER header = read_header(file_bytes_at(path));
    ASSERT_TRUE(header.ok) << header.error.toStdString();
    EXPECT_EQ(header.class_name, QByteArray("KGEN_DOC"));
    EXPECT_EQ(header.class_schema, 1);
    EXPECT_EQ(header.format, 1);   // no pictures, no header value, no cap-size flag
    EXPECT_EQ(header.release, document->GetRelease());
    EXPECT_EQ(header.build, uint32_t(document->GetBuildNumber()));
    EXPECT_EQ(header.width, document->GetRaster().Width());
    EXPECT_EQ(header.height, document->GetRaster().Height());
    EXPECT_EQ(header.aspect, document->GetRaster().aspect);
    EXPECT_EQ(header.comment, QStringLiteral("Tonight's opener"));
    EXPECT_EQ(header.pictures, std::vector<uint32_t>({0}));
    // The thumbnail follows the body.
    EXPECT_GT(header.preview, uint32_t(header.body));
    EXPECT_LT(header.preview, uint32_t(file_bytes_at(path).size()));
    // The body begins with its schema word.
    const QByteArray bytes = file_bytes_at(path);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(bytes.constData() + header.body), 3);
}

TEST_F(KgenDocFileTest, TheSmallestSchemaThatHoldsTheGraphicIsWrittenAndReadBack)
{
    struct CASE {
        const char* name;
        uint16_t schema;
        const char* clip;
        const char* effect;
        const char* external;
        bool automation;
        bool override_rate;
    };
    const CASE cases[] = {
        {"nothing associated", 3, "", "", "", false, false},
        {"a clip", 4, "clip7", "", "", false, false},
        {"an automation layer", 5, "", "", "", true, false},
        {"an effect", 6, "clip7", "fx/open.efx", "", false, false},
        {"an external clip", 7, "", "", "GX12", false, false},
        {"a rate of its own", 8, "clip7", "fx/open.efx", "GX12", true, true},
    };
    for (const CASE& c : cases) {
        KGEN_DOC* document = Document();
        document->OnNewDocument();
        Run(QStringLiteral("type Weather"));
        if (c.automation) {
            document->GetField(1)->SetStringUsage(usage_query);
            document->GetField(1)->SetAutomationId(3);
        }
        document->SetAssociatedClip(QString::fromUtf8(c.clip));
        document->SetAssociatedExtClip(QString::fromUtf8(c.external));
        const QString effect = c.effect[0] ? Path(QString::fromUtf8(c.effect)) : QString();
        document->SetAssociatedEffect(effect);
        document->SetEffectRate(c.override_rate, 2.5);
        const QString path = Path(QStringLiteral("schema.kvo"));
        ASSERT_EQ(document->SaveNative(path, true, false), 1) << c.name;
        const QByteArray bytes = file_bytes_at(path);
        const HEADER header = read_header(bytes);
        ASSERT_TRUE(header.ok) << c.name;
        EXPECT_EQ(qFromLittleEndian<uint16_t>(bytes.constData() + header.body), c.schema) << c.name;

        KGEN_DOC* again = Reopen(path);
        EXPECT_EQ(again->GetLoadedSchema(), c.schema) << c.name;
        EXPECT_EQ(again->GetAssociatedClip(), QString::fromUtf8(c.clip)) << c.name;
        EXPECT_EQ(again->GetAssociatedExtClip(), QString::fromUtf8(c.external)) << c.name;
        EXPECT_EQ(again->GetAssociatedEffect(), effect) << c.name;
        EXPECT_EQ(again->GetRateOverride(), c.override_rate) << c.name;
        EXPECT_EQ(again->GetEffectRate(), c.override_rate ? 2.5 : 1.0) << c.name;
        EXPECT_EQ(again->HasAutomationLayers(), c.automation) << c.name;
        EXPECT_EQ(FieldText(again), QStringLiteral("Weather ")) << c.name;
    }
}

TEST_F(KgenDocFileTest, ASavedTitleReopensToTheSameLearnedTextAndTheSameBytes)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type \"Rain tonight\""));
    Run(QStringLiteral("newline"));
    Run(QStringLiteral("text_control tab"));
    Run(QStringLiteral("type \"Lows near 5\""));
    document->SetAssociatedClip(QStringLiteral("clip7"));
    document->SetGraphicType(graphic_reveal);
    // A read puts the text cursor at the field's first letter; so does the original here.
    document->GetField(1)->GetFirstLetter(false)->MakeCurrent(false);
    const QString learned = Learned(document);
    EXPECT_TRUE(learned.contains(QStringLiteral("associate_clip clip7\r\n"))) << learned.toStdString();
    // Typed letters take their field's look: written as such, not left to the current style;
    // nor is the font they have of their own.
    EXPECT_TRUE(learned.contains(QStringLiteral("\t\tletter R $FONT1 @null\r\n"))) << learned.toStdString();

    const QString first = Path(QStringLiteral("first.kvo"));
    ASSERT_EQ(document->SaveNative(first, true, false), 1);
    EXPECT_FALSE(document->IsModified());
    KGEN_DOC* again = Reopen(first);
    EXPECT_EQ(again->GetPathName(), first);
    EXPECT_EQ(again->GetGraphicType(), graphic_reveal);
    EXPECT_EQ(again->GetCurrentNode(), again->GetField(1)->GetFirstLetter(false));
    EXPECT_EQ(Learned(again), learned);

    const QString second = Path(QStringLiteral("second.kvo"));
    ASSERT_EQ(again->SaveNative(second, true, false), 1);
    EXPECT_EQ(file_bytes_at(second), file_bytes_at(first));
}

// Saving the same title again and again writes the same bytes each time, and the objects a
// save shares or holds are let go when it ends: a long session of saves keeps no more than
// one save needs, whatever the save wrote (text, shapes, stored pictures, glyph records).
TEST_F(KgenDocFileTest, EverySaveWritesTheSameBytesAndKeepsNothingOfTheOnesBefore)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type \"Evening news\""));
    Run(QStringLiteral("field box=(fbox 100 -200 -50 200) string=\"and the weather\" look=(look (face (rgb 100 0 0)) (edge (rgb 0 0 100)))"));
    Run(QStringLiteral("rectangle box=(fbox -100 -200 -150 200) look=(look (face (rgb 0 80 0)))"));
    const QString path = Path(QStringLiteral("saved_often.kvo"));
    // The second field's text is still waiting to be put into letters: the first save puts
    // it there before it writes the body, not afterwards for its preview, so the first file
    // holds the letters as every later one does (and as its preview and glyph records show).
    QByteArray first;
    for (int save = 1; save <= 12; ++save) {
        SCOPED_TRACE(save);
        document->SetModifiedFlag(true);
        ASSERT_EQ(document->SaveNative(path, true, false), 1);
        EXPECT_FALSE(document->IsModified());
        const QByteArray bytes = file_bytes_at(path);
        if (save == 1) {
            first = bytes;
            ASSERT_TRUE(QFile::copy(path, Path(QStringLiteral("first_save.kvo"))));
        }
        EXPECT_EQ(bytes.size(), first.size());
        EXPECT_TRUE(bytes == first);
        EXPECT_EQ(document->SharedObjects().GetCount(), 0);
        EXPECT_EQ(document->ReferencedObjects().GetCount(), 0);
    }
    const QString learned = Learned(document);
    EXPECT_TRUE(learned.contains(QStringLiteral("\t\tletter w"))) << learned.toStdString();

    // The first file reopens to the title that was saved, its letters read from the body
    // (nothing left to run on opening, which would leave it modified).
    KGEN_DOC* again = Reopen(Path(QStringLiteral("first_save.kvo")));
    ASSERT_NE(again->GetField(2), nullptr);
    EXPECT_EQ(again->GetField(2)->GetText(), QStringLiteral("and the weather "));
    EXPECT_FALSE(again->IsModified());
    EXPECT_EQ(Learned(again), learned);
}

TEST_F(KgenDocFileTest, MemoryImagesKeepTheCursorAndFilesDoNot)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type Scores"));
    FIELD* field = document->GetField(1);
    LETTER* last = field->GetLastLetter(false);
    last->MakeCurrent(false);
    field->SetCursorOffset(12.5, 0.0);
    const int index = last->GetTreeIndex();

    KGEN_DOC copy;
    CopyThroughImage(document, copy);
    ASSERT_NE(copy.GetCurrentNode(), nullptr);
    EXPECT_EQ(copy.GetCurrentNode()->GetTreeIndex(), index);
    EXPECT_EQ(copy.GetCurrentField(KGEN_DOC::field_look)->ClickOffset().x, 12.5);
    EXPECT_EQ(FieldText(&copy), QStringLiteral("Scores "));

    const QString path = Path(QStringLiteral("cursor.kvo"));
    ASSERT_EQ(document->SaveNative(path, true, false), 1);
    KGEN_DOC* again = Reopen(path);
    EXPECT_EQ(again->GetCurrentNode(), again->GetField(1)->GetFirstLetter(false));
    EXPECT_EQ(again->GetCurrentField(KGEN_DOC::field_look)->ClickOffset().x, 0.0);
}

TEST_F(KgenDocFileTest, ABackgroundIsStoredOnlyWhenShown)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type Sky"));
    KPTR<KCOLOR> red(new KCOLOR(RGBA::Red));
    document->SetBackgroundShader(red.get(), false);
    EXPECT_TRUE(document->IsModified());
    const QString shown = Path(QStringLiteral("shown.kvo"));
    ASSERT_EQ(document->SaveNative(shown, true, false), 1) << current_message_text().toStdString();
    document->SetBackgroundHidden(true);
    const QString hidden = Path(QStringLiteral("hidden.kvo"));
    ASSERT_EQ(document->SaveNative(hidden, true, false), 1);

    KGEN_DOC* again = Reopen(shown);
    auto* colour = dynamic_cast<KCOLOR*>(again->GetBackgroundShader());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->Pixel(), RGBA::Red);
    EXPECT_FALSE(again->IsBackgroundHidden());
    again = Reopen(hidden);
    colour = dynamic_cast<KCOLOR*>(again->GetBackgroundShader());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->Pixel(), RGBA::DarkGrey);
    EXPECT_TRUE(again->IsBackgroundHidden());
    EXPECT_LT(file_bytes_at(hidden).size(), file_bytes_at(shown).size());
}

TEST_F(KgenDocFileTest, AnEffectBesideTheFileTravelsWithIt)
{
    const QString d = Path(QStringLiteral("D/"));
    const QString e = Path(QStringLiteral("E/"));
    QDir().mkpath(d + "fx");
    QDir().mkpath(e);
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type Roll"));
    document->SetAssociatedEffect(QStringLiteral(" ") + d + QStringLiteral("fx/open.efx "));
    ASSERT_EQ(document->SaveNative(d + "title.kvo", true, false), 1);
    const QByteArray bytes = file_bytes_at(d + "title.kvo");
    EXPECT_TRUE(bytes.contains(QByteArray("f\0x\0/\0o\0p\0e\0n\0", 14)));
    EXPECT_FALSE(bytes.contains(QByteArray("D\0/\0f\0x\0", 8)));
    write_bytes_at(e + "title.kvo", bytes);
    KGEN_DOC* again = Reopen(e + "title.kvo");
    EXPECT_EQ(again->GetAssociatedEffect(), e + QStringLiteral("fx/open.efx"));
}

TEST_F(KgenDocFileTest, AnOldFileWithoutSaveOptionsTakesThemFromTheSettings)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type Old"));
    const QString path = Path(QStringLiteral("new.kvo"));
    ASSERT_EQ(document->SaveNative(path, true, false), 1);
    const QByteArray bytes = file_bytes_at(path);
    const HEADER header = read_header(bytes);
    ASSERT_TRUE(header.ok);
    // Schema 1: no roll information (2 + 1 + 7 x 4 bytes) and no save options (7 bytes).
    const qsizetype body = header.body;
    QByteArray old = bytes.left(body);
    old += QByteArray("\x01\x00", 2);
    old += bytes.mid(body + 2 + 31, 5);                      // background hidden, scroll flags
    old += bytes.mid(body + 2 + 31 + 5 + 7);                 // the root and the background
    const QString old_path = Path(QStringLiteral("old.kvo"));
    write_bytes_at(old_path, old);

    SETTINGS* settings = GetSettings();
    settings->glyph_record = 2;
    settings->bitmap_record = 1;
    settings->use_file_compression = 0;
    KGEN_DOC* again = Reopen(old_path);
    EXPECT_EQ(again->GetLoadedSchema(), 1u);
    EXPECT_EQ(again->GetGlyphRecording(), 2u);
    EXPECT_EQ(again->GetRecordBitmap(), 1);
    EXPECT_EQ(again->GetCompressExports(), 0);
    EXPECT_EQ(again->GetGraphicType(), graphic_cut);
    EXPECT_EQ(FieldText(again), QStringLiteral("Old "));
}

TEST_F(KgenDocFileTest, ADamagedFileLeavesTheGraphicAsItWas)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type Good"));
    const QString good = Path(QStringLiteral("good.kvo"));
    ASSERT_EQ(document->SaveNative(good, true, false), 1);
    const QByteArray bytes = file_bytes_at(good);
    const qsizetype body = read_header(bytes).body;
    // The tree ends where the thumbnail behind it begins.
    const qsizetype tree_end = read_header(bytes).preview ? qsizetype(read_header(bytes).preview) : bytes.size();

    QByteArray newer = bytes;
    qToLittleEndian<uint16_t>(9, newer.data() + body);
    // The header's own format word, after the product's mark.
    QByteArray newer_header = bytes;
    qToLittleEndian<uint16_t>(5, newer_header.data() + 4);
    const QByteArray newer_header_refusal = QStringLiteral("Incompatible Graphic created with Release %1 Build %2")
                                                .arg(QString::fromLatin1(vellastro_release))
                                                .arg(vellastro_build_number)
                                                .toUtf8();
    QByteArray foreign = bytes;
    foreign[body + 2 + 31 + 5 + 7 + 6] = 'X';   // the root's class record names "XOOT"
    struct CASE {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    const CASE cases[] = {
        {"cut in the header", bytes.left(body - 3), nullptr},
        {"cut in the roll information", bytes.left(body + 10), nullptr},
        {"cut in the tree", bytes.left(tree_end - 20), nullptr},
        {"a newer body", newer, "Incompatible Graphic"},
        {"a class of no tree", foreign, nullptr},
    };
    for (const CASE& c : cases) {
        document->OnNewDocument();
        Run(QStringLiteral("type Kept"));
        document->SetPathText(Path(QStringLiteral("kept.kvo")));
        document->SetModified(true);
        const QString path = Path(QStringLiteral("damaged.kvo"));
        write_bytes_at(path, c.bytes);
        EXPECT_EQ(document->OpenFile(path, 1), 0) << c.name;
        const QString error = document->GetLoadWarnings().ErrorText();
        EXPECT_FALSE(error.isEmpty()) << c.name;
        if (c.message)
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << c.name << ": " << error.toStdString();
        EXPECT_EQ(FieldText(document), QStringLiteral("Kept ")) << c.name;
        EXPECT_EQ(document->GetPathName(), Path(QStringLiteral("kept.kvo"))) << c.name;
        EXPECT_TRUE(document->IsModified()) << c.name;
        EXPECT_EQ(document->GetField(1)->GetDocument(), document) << c.name;
    }
    // A header of a newer form, read as a title: refused by the name a title goes by.
    const QString newer_header_path = Path(QStringLiteral("newer_header.kvo"));
    write_bytes_at(newer_header_path, newer_header);
    EXPECT_EQ(document->LoadFromFile(newer_header_path, nullptr, 0), 0);
    EXPECT_EQ(document->GetLoadWarnings().ErrorText(), QString::fromUtf8(newer_header_refusal));
}

TEST_F(KgenDocFileTest, ATitleIsOpenedFromARegularFileOnlyAndSavedOverNothingElse)
{
    // Graphics, pictures and text files opened into the title, and saves of it: a folder,
    // a pipe nobody writes to, a socket, a device and a link to the pipe are refused at
    // once, the graphic keeps what was typed, and the special file stays what it was.
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type Kept"));
    HANG_WATCHDOG watchdog("the title document's open and save");
    for (const char* extension : {".kvo", ".qvx", ".tga", ".txt"}) {
        const SPECIAL_FILES specials(m_folder + "specials", extension);
        ASSERT_EQ(specials.All().size(), 5u);
        for (const SPECIAL_FILE& special : specials.All()) {
            SCOPED_TRACE(std::string(special.kind) + extension);
            EXPECT_EQ(document->OpenFile(special.path, 1), 0);
            EXPECT_EQ(document->GetLoadWarnings().ErrorText(), "'" + special.path + "' is not a file");
            EXPECT_EQ(FieldText(document), QStringLiteral("Kept "));
            if (QString(extension) == ".txt")
                continue;
            EXPECT_EQ(document->SaveNative(special.path, true, false), 0);
            EXPECT_FALSE(QFileInfo(special.path).isFile());
        }
    }
}

TEST_F(KgenDocFileTest, AFailedOpenByCommandKeepsWhatWasTyped)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type Unsaved"));
    // The graphic template's own extension: the road knows it without the picture reader.
    const QString path = Path(QStringLiteral("broken.qvx"));
    write_bytes_at(path, QByteArray("kavo\x01\x00\x01\x00", 8));
    const ktest::TEXT_RESULT opened = ktest::run_text(QStringLiteral("file_open \"") + path + QStringLiteral("\" -quiet"));
    EXPECT_EQ(opened.value.payload.i, 0) << opened.error.toStdString();
    EXPECT_EQ(Document(), document);
    EXPECT_EQ(FieldText(document), QStringLiteral("Unsaved "));
    EXPECT_TRUE(document->GetPathName().isEmpty());
    EXPECT_TRUE(document->IsModified());
}

TEST_F(KgenDocFileTest, ReadingRollInformationStopsBeforeTheTreeOnlyForAMeasuredRecord)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type Credits"));
    document->SetGraphicType(graphic_roll);
    const QString path = Path(QStringLiteral("roll.kvo"));
    // Without a measurer (the program installs the roll's) the record stays unmeasured.
    const ROLLINFO_MEASURER installed = set_rollinfo_measurer(nullptr);
    const int unmeasured_save = document->SaveNative(path, true, false);
    set_rollinfo_measurer(installed);
    ASSERT_EQ(unmeasured_save, 1);

    KGEN_DOC reader;
    ROLLINFO* info = reader.ReadRollInfo(path);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetGraphicType(), graphic_roll);
    EXPECT_EQ(reader.GetGraphicType(), graphic_roll);
    EXPECT_TRUE(reader.IsVerticalScroll());
    // Unmeasured records hold no roll information, so the tree was read.
    EXPECT_EQ(reader.GetLayerCount(), 1);

    // A measured record is all that is read.
    const auto measure = [](ROLLINFO& record, KGEN_DOC&) {
        record.flags |= ROLLINFO::flag_measured;
        record.roll_height = 900;
        record.blank_row_count = 2;
    };
    const ROLLINFO_MEASURER before = set_rollinfo_measurer(measure);
    document->GetRollInfo()->Invalidate();
    const int measured_save = document->SaveNative(path, true, false);
    info = reader.ReadRollInfo(path);
    set_rollinfo_measurer(before);
    ASSERT_EQ(measured_save, 1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->roll_height, 900);
    EXPECT_EQ(info->blank_row_count, 2);
    EXPECT_EQ(reader.GetRootIfAny(), nullptr);
}
} // namespace
