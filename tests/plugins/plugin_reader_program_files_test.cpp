// Graphics saved by the program's own writer, read as the plug-ins read them: a still's
// header, thumbnail and full picture (imported locally, the frame the program renders), a
// roll's and a crawl's frame record (the Targa picture the program writes for them); the
// effect plug-in's executes of such a still, the first decoded from the file, the next ones
// copied from its cache.
#include "plugins/reader/local_frames.h"
#include "plugins/host/plugin_host.h"

#include "shell/graphic_file_interface.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "support/language_scope.h"
#include "support/language_support.h"
#include "support/program_folders.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace
{
uint16_t u16_at(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

class ProgramFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder->isValid());
        language.emplace(true);
        document = get_kgen_doc();
        ASSERT_NE(document, nullptr);
        document->OnNewDocument();
        // A still with its background shown, whatever a test before left.
        document->SetGraphicType(graphic_cut);
        document->SetBackgroundHidden(false);
        GRAPHIC_SAVE_OPTIONS options;
        options.bitmap = 1;   // the pictures the plug-ins read are recorded
        document->SetSaveOptions(options);
    }
    void TearDown() override
    {
        frame_cache_free(cache);
        if (document) {
            document->SetSaveOptions(GRAPHIC_SAVE_OPTIONS());
            document->OnNewDocument();
        }
        language.reset();
    }

    // A field of white DejaVu Sans with the text, in the box (top, bottom, left, right).
    void AddField(const char* box, int size, const QString& text)
    {
        const QString command = QStringLiteral("field box=(fbox %1) look=(look (face @white)) font=(font \"DejaVu "
                                               "Sans\" size=%2.)")
                                    .arg(QString::fromLatin1(box))
                                    .arg(size);
        const ktest::TEXT_RESULT made = ktest::run_text(command);
        ASSERT_TRUE(made.error.isEmpty()) << made.error.toStdString();
        auto* field = dynamic_cast<FIELD*>(document->GetLayer(document->GetLayerCount()));
        ASSERT_NE(field, nullptr);
        field->SetText(text, false, true, false);
    }
    // Saves the document; the file's header as the reader has it.
    std::string Save(const char* name, GRAPHIC_FILE_INFO& info)
    {
        const QString path = folder->filePath(QString::fromLatin1(name));
        EXPECT_EQ(document->SaveNative(path, true, false), 1) << ktest::LANGUAGE_SCOPE::shown.join('\n').toStdString();
        const std::string file = path.toStdString();
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(read_graphic_header(fd, info), GRAPHIC_READ_RESULT::ok);
        ::close(fd);
        return file;
    }
    // The frame record's pixels and the Targa picture the program writes of the graphic.
    void ExpectFrameRecordIsTheProgramsTarga(const std::string& file, const GRAPHIC_FILE_INFO& info,
                                             uint16_t* x_origin, uint16_t* tile_width, uint16_t* tile_height)
    {
        MEMORY_FILE targa(1 << 20);
        ASSERT_TRUE(document->SaveTga(targa, true));
        ASSERT_GT(targa.Length(), 18);
        const uint8_t* header = targa.Data();
        *x_origin = u16_at(header + 8);
        *tile_width = u16_at(header + 12);
        *tile_height = u16_at(header + 14);
        EXPECT_EQ(uint64_t(info.frame_data_size), uint64_t(targa.Length()) - 18);
        std::vector<uint8_t> stored(info.frame_data_size);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pread(fd, stored.data(), stored.size(), off_t(info.frame_data_offset)), ssize_t(stored.size()));
        ::close(fd);
        EXPECT_EQ(std::memcmp(stored.data(), targa.Data() + 18, stored.size()), 0);
        EXPECT_EQ(info.frame_y_origin, u16_at(header + 10));
    }

    // Short, whatever TMPDIR is: the saved files are named in the clips' records, whose name
    // field holds 259 characters.
    std::unique_ptr<QTemporaryDir> folder = make_short_folder();
    std::optional<ktest::LANGUAGE_SCOPE> language;
    KGEN_DOC* document = nullptr;
    FRAME_CACHE cache;
};

TEST_F(ProgramFiles, AStillSavedByTheProgramImportsLocallyAsTheProgramRendersIt)
{
    ASSERT_TRUE(ktest::run_text(QStringLiteral("background_shader (rgb 0 0 60)")).error.isEmpty());
    AddField("60 -60 -280 280", 48, QStringLiteral("HELLO"));
    AddField("-80 -160 -280 280", 32, QStringLiteral("World"));
    GRAPHIC_FILE_INFO info;
    const std::string file = Save("still.kvo", info);
    EXPECT_EQ(info.kind, graphic_file::kind_still);
    EXPECT_EQ(info.frame_offset, 0u);
    int32_t width = 0, height = 0;
    stored_picture_size(info, STORED_PICTURE::thumbnail, &width, &height);
    EXPECT_EQ(width, 144);   // a fifth of the raster each way
    EXPECT_EQ(height, 97);
    stored_picture_size(info, STORED_PICTURE::full, &width, &height);
    ASSERT_EQ(width, 720);
    ASSERT_EQ(height, 486);

    // The clip's record as the plug-in builds it, then the host's request for the frame.
    std::vector<uint8_t> record(324, 0);
    const uint32_t head[] = {324, 64, 0, 0, 0, 0, 0, 0, 64, 260};
    std::memcpy(record.data(), head, sizeof head);
    ASSERT_LT(file.size(), 260u) << "the record's name field holds 259 characters";
    std::memcpy(record.data() + 64, file.c_str(), file.size() + 1);
    ASSERT_TRUE(store_record_graphic_fields(record.data(), record.size(), info));
    LOCAL_FRAME_REQUEST request;
    ASSERT_TRUE(local_frame_request_from_record(record.data(), record.size(), request));
    std::vector<uint8_t> host(720 * 486 * 4, 0xEE);
    request.width = 720;
    request.height = 486;
    request.pixels = host.data();
    request.buffer_size = host.size();
    ASSERT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::ok);

    // The program's own render of the graphic, in the frame area's order (the bottom line
    // first), as the program answers an execute.
    QString error;
    KPTR<FBUF> own(document->RenderToFrameBuffer(VIDEO_RASTER(720, 486, 4.0 / 3.0), error, 4));
    ASSERT_TRUE(own) << error.toStdString();
    int differing = 0;
    for (int row = 0; row < 486; ++row)
        if (std::memcmp(host.data() + int64_t(row) * 720 * 4, own->Row(485 - row), 720 * 4) != 0)
            ++differing;
    EXPECT_EQ(differing, 0);   // the two lines of text show which way is up

    // A preview at the thumbnail's size, scaled from the full picture: the background's
    // colour where the text is not.
    std::vector<uint8_t> preview(144 * 97 * 4, 0xEE);
    request.preview = true;
    request.width = 144;
    request.height = 97;
    request.pixels = preview.data();
    request.buffer_size = preview.size();
    ASSERT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::ok);
    EXPECT_EQ(std::memcmp(preview.data(), own->Row(485), 4), 0);
}

TEST_F(ProgramFiles, ARollSavedByTheProgramCarriesItsPictureAsTheFrameRecord)
{
    document->SetGraphicType(graphic_roll);
    AddField("230 -1400 -300 300", 40,
             QStringLiteral("ONE\nTWO\nTHREE\nFOUR\nFIVE\nSIX\nSEVEN\nEIGHT\nNINE\nTEN\nELEVEN\nTWELVE\nTHIRTEEN"));
    GRAPHIC_FILE_INFO info;
    const std::string file = Save("roll.kvo", info);
    EXPECT_EQ(info.kind, graphic_file::kind_roll);
    ASSERT_NE(info.frame_data_offset, 0u) << (info.frame_note ? info.frame_note : "no frame record");
    EXPECT_EQ(info.frame_width, 720);
    EXPECT_GT(info.frame_height, 486);
    uint16_t x_origin = 0, tile_width = 0, tile_height = 0;
    ExpectFrameRecordIsTheProgramsTarga(file, info, &x_origin, &tile_width, &tile_height);
    EXPECT_EQ(info.frame_height, tile_height);

    // A roll's frame is the program's to render; a preview takes the thumbnail in the
    // Speed Razor build.
    std::vector<uint8_t> host(720 * 486 * 4, 0xEE);
    LOCAL_FRAME_REQUEST request;
    request.file_name = file.c_str();
    request.kind = info.kind;
    request.has_thumbnail = true;
    request.width = 720;
    request.height = 486;
    request.pixels = host.data();
    request.buffer_size = host.size();
    EXPECT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::not_produced);
    request.preview = true;
    request.host = LOCAL_FRAME_HOST::speed_razor;
    EXPECT_EQ(import_frame_locally(request, cache), GRAPHIC_READ_RESULT::ok);
}

TEST_F(ProgramFiles, ACrawlSavedByTheProgramIsAStripAsWideAsTheCrawl)
{
    document->SetGraphicType(graphic_crawl);
    document->SetVerticalScroll(0);
    document->SetHorizontalScroll(1);
    AddField("230 180 -300 300", 40,
             QStringLiteral("CRAWLING NEWS: MARKETS CLOSE HIGHER, RAIN EXPECTED TONIGHT, LATE SCORES NEXT"));
    GRAPHIC_FILE_INFO info;
    const std::string file = Save("crawl.kvo", info);
    EXPECT_EQ(info.kind, graphic_file::kind_crawl);
    ASSERT_NE(info.frame_data_offset, 0u) << (info.frame_note ? info.frame_note : "no frame record");
    uint16_t x_origin = 0, tile_width = 0, tile_height = 0;
    ExpectFrameRecordIsTheProgramsTarga(file, info, &x_origin, &tile_width, &tile_height);
    EXPECT_EQ(tile_width, 720);
    EXPECT_EQ(info.frame_height, tile_height);
    // The strip is as wide as the crawl the program composes: whole tiles and a last one
    // x origin wide.
    int64_t crawl_width = 0;
    int top = 0, band = 0;
    ASSERT_TRUE(document->ComposeCrawl(&crawl_width, &top, &band));
    EXPECT_GT(crawl_width, 720);
    EXPECT_EQ(info.frame_width, crawl_width);
}
TEST_F(ProgramFiles, TheEffectDecodesAStillOnceThenGivesItFromItsCache)
{
    ASSERT_TRUE(ktest::run_text(QStringLiteral("background_shader (rgb 0 0 60)")).error.isEmpty());
    AddField("60 -60 -280 280", 48, QStringLiteral("HELLO"));
    GRAPHIC_FILE_INFO info;
    const std::string file = Save("effect_still.kvo", info);
    QString error;
    KPTR<FBUF> own(document->RenderToFrameBuffer(VIDEO_RASTER(720, 486, 4.0 / 3.0), error, 4));
    ASSERT_TRUE(own) << error.toStdString();
    // The program's render, bottom line first and unpremultiplied, as the effect hands it over.
    std::vector<uint8_t> expected(720 * 486 * 4);
    for (int row = 0; row < 486; ++row)
        std::memcpy(expected.data() + int64_t(row) * 720 * 4, own->Row(485 - row), 720 * 4);
    unpremultiply_frame(expected.data(), 720, 486);

    plugin_host::EFFECT_HOST host;
    std::string loaded;
    ASSERT_TRUE(host.Load(VELLASTRO_EFFECT, &loaded)) << loaded;
    void* instance = nullptr;
    ASSERT_EQ(host.Open(file, &instance), 1);
    std::vector<uint8_t> params = host.MakeParams(file, 720, 486);
    plugin_host::FRAME first, again;
    EXPECT_EQ(host.Execute(instance, params, &first), 1);
    EXPECT_TRUE(first.pixels == expected) << "decoded from the file";
    // The file gone, the same still at another position is the cached frame.
    ASSERT_EQ(std::remove(file.c_str()), 0);
    host_records::set_i32(params.data(), host_records::effect_params::position, 12);
    EXPECT_EQ(host.Execute(instance, params, &again), 1);
    EXPECT_TRUE(again.pixels == expected) << "copied from the cache";
    host.Close(instance, params);
    host.Unload();
}
} // namespace
