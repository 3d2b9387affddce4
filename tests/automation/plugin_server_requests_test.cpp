// The request server's work on graphics, against a plug-in in the same process (and in
// forked processes where the peer's process is the point): executes rendered into the
// frame area and compared with the program's own render, field modes, areas too small,
// layer lists, macros run as a remote caller, the graphic's three forms, the set-up cycle
// with its ends, abort and continue, the preview push and its wait, and a peer that shrinks
// the mapping under the server.
#include "automation/plugin_server.h"

#include "core/memfile.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "effects/effect_doc.h"
#include "editviews/style/style_doc.h"
#include "effects/effect_documents.h"
#include "effects/seq_doc.h"
#include "effects/trans_effect.h"
#include "fileio/document_file_commands.h"
#include "klang/execute.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "platform/codepage.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "pixels/kcolor.h"
#include "render/kgen_renderer.h"
#include "pixels/warper.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "support/language_scope.h"
#include "support/language_support.h"
#include "support/program_folders.h"
#include "support/undo_scope.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plugin_block;

namespace
{

constexpr int frame_width = 720;
constexpr int frame_height = 486;

PLUGIN_SERVER_NAMES test_names()
{
    static int serial = 0;
    const std::string tail = "-requests-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    return {std::string("/") + memory_name + tail, std::string("/") + event_name + tail,
            std::string("/") + initialized_event_name + tail};
}

void put_record_text(uint8_t* block, uint32_t pair, const QByteArray& bytes)
{
    uint8_t* record = block + record_at;
    write_u32(record, record_size_at, uint32_t(record_head_size + bytes.size()));
    write_u32(record, record_head_size_at, record_head_size);
    write_u32(record, pair, record_head_size);
    write_u32(record, pair + 4, uint32_t(bytes.size()));
    std::memcpy(record + record_head_size, bytes.constData(), size_t(bytes.size()));
}

QByteArray narrow(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    bytes.append('\0');
    return bytes;
}

// A file name as the record's name pair holds it: 260 bytes, at most 259 characters.
QByteArray name_field(const QString& path)
{
    const QByteArray bytes = narrow(path);
    EXPECT_LE(bytes.size(), 260) << "longer than the record's name field: " << path.toStdString();
    return bytes.leftJustified(260, '\0');
}

QByteArray utf16(const QString& text)
{
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    bytes.append(2, '\0');
    return bytes;
}

QString block_text(const uint8_t* at, bool wide)
{
    if (wide)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(at));
    return QString::fromLatin1(reinterpret_cast<const char*>(at));
}

class PluginRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        language.emplace(true);
        preview = get_kgen_doc();
        ASSERT_NE(preview, nullptr);
        preview->OnNewDocument();
        program = std::make_unique<KGEN_DOC>();
        program->OnNewDocument();
        current = this;
        saved_documents = set_effect_document_hooks(
            {[]() { return current->preview; }, []() { return current->program.get(); }});
        StartServer();
        // The graphics a request names lie in the operator's graphics folders, as a
        // plug-in's do: a remote caller reads nothing elsewhere.
        language->Preferences()->SetSearchPath(PREFERENCE::kind_graphic, folder.path());
    }
    // A ready server; `more` adds to the hooks every test gives it.
    void StartServer(const std::function<void(PLUGIN_SERVER_HOOKS&)>& more = {})
    {
        server.reset();
        PLUGIN_SERVER_HOOKS hooks;
        hooks.log = [this](const QString& line) { log << line; };
        hooks.preview_graphic = [this] { return preview; };
        hooks.minimise_box = [this](bool shown) { minimise_box = shown ? 1 : 0; };
        hooks.ask = [this](const QString& question) {
            asked << question;
            return answer;
        };
        hooks.clock_ms = [this] { return now; };
        if (more)
            more(hooks);
        server = std::make_unique<PLUGIN_SERVER>(hooks, names);
        server->SetReady(true);
    }
    void TearDown() override
    {
        plug_in.Close();
        server.reset();
        set_effect_document_hooks(saved_documents);
        program.reset();
        language.reset();
    }

    // A graphic of two named fields (white text on a blue background) in the preview.
    // Until the server's poll ends the push: its timer fires every push_poll_ms, so the wait
    // is for that event, however fast the machine spins the loop.
    void WaitWhilePushPending()
    {
        QElapsedTimer waited;
        waited.start();
        while (server->IsPushPending() && waited.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    void MakeGraphic()
    {
        const char* text = "@root = root\n"
                           "background_shader (rgb 0 0 60)\n"
                           "field box=(fbox 60 -60 -280 280) look=(look (face @white)) font=(font \"DejaVu Sans\" "
                           "size=48.) layer_name=\"Line\"\n"
                           "field box=(fbox -80 -160 -280 280) look=(look (face @white)) font=(font \"DejaVu Sans\" "
                           "size=32.) layer_name=\"Second\"\n";
        const ktest::TEXT_RESULT made = ktest::run_text(QString::fromLatin1(text));
        ASSERT_TRUE(made.error.isEmpty()) << made.error.toStdString();
        ASSERT_EQ(preview->GetLayerCount(), 2);
        for (int n = 1; n <= 2; ++n) {
            auto* field = dynamic_cast<FIELD*>(preview->GetLayer(n));
            ASSERT_NE(field, nullptr);
            QString name;
            field->GetLayerName(name);
            field->SetText(name == QLatin1String("Line") ? QStringLiteral("HELLO") : QStringLiteral("World"), false,
                           true, false);
        }
    }

    // A request as a plug-in writes it: a frame area of `frame_bytes` at the usual place, a
    // text area of `text_bytes`, `change` filling in the rest before the lock is released.
    uint8_t* Write(uint32_t flags, uint32_t frame_area, uint32_t text_bytes,
                   const std::function<void(uint8_t*)>& change = {})
    {
        plug_in.Close();
        std::string error;
        const uint32_t size = usual_frame_offset + frame_area + lock_area_size;
        EXPECT_TRUE(plug_in.Create(names.memory, size, &error)) << error;
        uint8_t* b = plug_in.Data();
        write_u32(b, version_at, 3);
        if (frame_area) {
            write_u32(b, frame_offset_at, usual_frame_offset);
            write_u32(b, frame_size_at, frame_area);
        }
        if (text_bytes) {
            write_u32(b, text_offset_at, usual_frame_offset - text_bytes);
            write_u32(b, text_size_at, text_bytes);
        }
        write_u32(b, width_at, frame_width);
        write_u32(b, height_at, frame_height);
        write_u32(b, flags_at, flags);
        write_u32(b, status_at, uint32_t(status_written));
        std::strcpy(reinterpret_cast<char*>(b + host_name_at), "Premiere");
        if (change)
            change(b);
        plug_in.Unlock();
        return b;
    }
    QString ErrorText(const uint8_t* b) const
    {
        return block_text(b + error_text_at, (read_u32(b, flags_at) & flag_wide_out) != 0);
    }
    // The preview graphic as the program renders it at the raster.
    KPTR<FBUF> OwnRender(int width, int height)
    {
        QString error;
        FBUF* picture = preview->RenderToFrameBuffer(VIDEO_RASTER(width, height, 4.0 / 3.0), error, 4);
        EXPECT_NE(picture, nullptr) << error.toStdString();
        return KPTR<FBUF>(picture ? new FBUF(*picture) : nullptr);
    }
    // Rows of the frame area against rows of a picture (area row 0 is the bottom line).
    static int RowsDiffering(const uint8_t* area, const FBUF& picture, int rows, int first, int step)
    {
        int differing = 0;
        for (int row = 0; row < rows; ++row) {
            const uint32_t* expected = picture.Row(picture.Height() - 1 - (first + row * step));
            if (std::memcmp(area + int64_t(row) * picture.Width() * 4, expected, size_t(picture.Width()) * 4) != 0)
                ++differing;
        }
        return differing;
    }

    static PluginRequests* current;
    PLUGIN_SERVER_NAMES names = test_names();
    // Short, whatever TMPDIR is: the files here are named in the requests' records and in
    // the block's 260-byte folder field.
    std::unique_ptr<QTemporaryDir> short_folder = make_short_folder();
    QTemporaryDir& folder = *short_folder;
    QStringList log;
    QStringList asked;
    int answer = 0;
    int minimise_box = -1;
    int64_t now = 1000;
    std::optional<ktest::LANGUAGE_SCOPE> language;
    KGEN_DOC* preview = nullptr;
    std::unique_ptr<KGEN_DOC> program;
    EFFECT_DOCUMENT_HOOKS saved_documents;
    std::unique_ptr<PLUGIN_SERVER> server;
    SHARED_REQUEST plug_in;
};
PluginRequests* PluginRequests::current = nullptr;

TEST_F(PluginRequests, AnExecuteOfASavedGraphicIsTheProgramsOwnRender)
{
    MakeGraphic();
    const QString path = folder.filePath(QStringLiteral("title.kvo"));
    ASSERT_EQ(preview->SaveNative(path, true, false), 1);
    const KPTR<FBUF> own = OwnRender(frame_width, frame_height);
    ASSERT_TRUE(own);
    // The preview changes afterwards: the request's file is what is rendered.
    ASSERT_TRUE(ktest::run_text(QStringLiteral("type \"changed\"")).error.isEmpty());

    const uint32_t bytes = frame_width * frame_height * 4;
    uint8_t* b = Write(flag_premultiplied, bytes, 0, [&](uint8_t* block) {
        put_record_text(block, record_name_offset_at, name_field(path));
    });
    EXPECT_EQ(server->HandleRequest(request_execute, 0), 1) << log.join(QString()).toStdString();
    EXPECT_EQ(read_i32(b, status_at), status_done) << ErrorText(b).toStdString();
    EXPECT_EQ(read_u32(b, layer_count_at), 2u);
    EXPECT_EQ(read_u32(b + record_at, record_effect_type_at), 17u);
    EXPECT_EQ(RowsDiffering(b + usual_frame_offset, *own, frame_height, 0, 1), 0);
    EXPECT_FALSE(server->IsExecutePending());

    // Straight alpha unless the host asks for premultiplied pixels.
    FBUF straight(*own);
    straight.Unpremultiply();
    b = Write(0, bytes, 0, [&](uint8_t* block) {
        put_record_text(block, record_name_offset_at, name_field(path));
    });
    EXPECT_EQ(server->HandleRequest(request_execute, 0), 1);
    EXPECT_EQ(RowsDiffering(b + usual_frame_offset, straight, frame_height, 0, 1), 0);
}

// The server's hidden graphic keeps the picture it drew last and draws only what changed:
// a change to the graphic shows in the next frame.
TEST_F(PluginRequests, TheHiddenGraphicsKeptPictureFollowsItsChanges)
{
    MakeGraphic();
    const QString path = folder.filePath(QStringLiteral("kept.kvo"));
    ASSERT_EQ(preview->SaveNative(path, true, false), 1);
    preview->OnNewDocument();   // the preview shows another graphic: the file goes to the hidden one
    const uint32_t bytes = frame_width * frame_height * 4;
    const auto execute = [&](bool named) {
        uint8_t* b = Write(flag_premultiplied, bytes, 0, [&](uint8_t* block) {
            if (named)
                put_record_text(block, record_name_offset_at, name_field(path));
            else
                block[target_graphic_at] = 6;   // the server's own graphic, as it is
        });
        EXPECT_EQ(server->HandleRequest(request_execute, 0), 1) << ErrorText(b).toStdString();
        return QByteArray(reinterpret_cast<const char*>(b + usual_frame_offset), int(bytes));
    };
    const auto own = [&] {
        QString error;
        KGEN_DOC* hidden = server->GetDocument(false);
        const FBUF* picture =
            hidden ? hidden->RenderToFrameBuffer(VIDEO_RASTER(frame_width, frame_height, 4.0 / 3.0), error, 4) : nullptr;
        return picture ? QByteArray(reinterpret_cast<const char*>(picture->Row(frame_height - 1)), int(bytes))
                       : QByteArray();
    };
    const QByteArray first = execute(true);
    ASSERT_NE(server->GetDocument(false), preview);
    EXPECT_EQ(first, own());
    EXPECT_EQ(execute(true), first);   // warm: the same file, the same picture

    auto* field = dynamic_cast<FIELD*>(server->GetDocument(false)->GetLayer(1));
    ASSERT_NE(field, nullptr);
    field->SetText(QStringLiteral("CHANGED"), false, true, false);
    const QByteArray changed = execute(false);
    EXPECT_NE(changed, first);
    EXPECT_EQ(changed, own());
}

TEST_F(PluginRequests, FieldModesReturnOneFieldsLinesAndAShortAreaIs301)
{
    MakeGraphic();
    const KPTR<FBUF> own = OwnRender(frame_width, frame_height);
    ASSERT_TRUE(own);
    const uint32_t field_bytes = frame_width * (frame_height / 2) * 4;
    struct ROW {
        const char* name;
        uint32_t field_mode;
        int first;   // memory row of the picture the first area row is
    } rows[] = {{"mode 3: the even lines", 3, 1}, {"mode 4: the odd lines", 4, 0}};
    for (const ROW& row : rows) {
        uint8_t* b = Write(flag_premultiplied, field_bytes, 0, [&](uint8_t* block) {
            write_u32(block, height_at, frame_height / 2);
            write_u32(block, field_mode_at, row.field_mode);
            block[target_graphic_at] = 5;   // the preview graphic itself
        });
        EXPECT_EQ(server->HandleRequest(request_execute, 0), 1) << row.name;
        EXPECT_EQ(read_i32(b, status_at), status_done) << row.name << ": " << ErrorText(b).toStdString();
        EXPECT_EQ(RowsDiffering(b + usual_frame_offset, *own, frame_height / 2, row.first, 2), 0) << row.name;
    }

    // Without the picture-fitting settings (host flag 0x20000): they are back afterwards.
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    const int32_t aspect = settings->nonnative_aspect;
    settings->nonnative_aspect = 2;
    uint8_t* fitted = Write(flag_premultiplied, frame_width * frame_height * 4, 0, [](uint8_t* block) {
        block[target_graphic_at] = 5;
        write_u32(block, host_flags_at, 0x20000);
    });
    EXPECT_EQ(server->HandleRequest(request_execute, 0), 1) << ErrorText(fitted).toStdString();
    EXPECT_EQ(RowsDiffering(fitted + usual_frame_offset, *own, frame_height, 0, 1), 0);
    EXPECT_EQ(settings->nonnative_aspect, 2);
    settings->nonnative_aspect = aspect;

    // One byte short: nothing is rendered, the host learns why.
    uint8_t* b = Write(flag_premultiplied, frame_width * frame_height * 4 - 1, 0,
                       [](uint8_t* block) { block[target_graphic_at] = 5; });
    EXPECT_EQ(server->HandleRequest(request_execute, 0), 0);
    EXPECT_EQ(read_i32(b, status_at), status_failed);
    EXPECT_EQ(read_u32(b, error_code_at), code_no_fit);
    EXPECT_EQ(ErrorText(b), QStringLiteral("VellastroPro: Bitmap area provided is too small"));
}

TEST_F(PluginRequests, TheFolderPlacesARelativeNameWithoutChangingTheWorkingFolder)
{
    MakeGraphic();
    ASSERT_EQ(preview->SaveNative(folder.filePath(QStringLiteral("relative.kvo")), true, false), 1);
    preview->OnNewDocument();
    const QString before = QDir::currentPath();
    uint8_t* b = Write(0, 0, 0, [&](uint8_t* block) {
        put_record_text(block, record_name_offset_at, name_field(QStringLiteral("relative.kvo")));
        const QByteArray place = narrow(folder.path());
        EXPECT_LE(place.size(), qsizetype(folder_bytes));
        std::memcpy(block + folder_at, place.constData(), size_t(place.size()));
    });
    EXPECT_EQ(server->HandleRequest(request_layerinfo, 0), 1) << ErrorText(b).toStdString();
    EXPECT_EQ(read_u32(b, layer_count_at), 2u);
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(PluginRequests, Share5SwitchesToTheHostsStandard)
{
    int switched = -1;
    PLUGIN_SERVER_HOOKS hooks;
    hooks.set_video_standard = [&](int standard) { switched = standard; };
    hooks.preview_graphic = [this] { return preview; };
    server = std::make_unique<PLUGIN_SERVER>(hooks, names);
    server->SetReady(true);
    const VIDEO_RASTER hd(1920, 1080, 16.0 / 9.0);
    ASSERT_GT(hd.GetStandard(), 0);
    uint8_t* b = Write(0, 0, 0, [](uint8_t* block) {
        write_u32(block, sub_request_at, 5);
        write_u32(block, width_at, 1920);
        write_u32(block, height_at, 1080);
        write_u32(block, tv_width_at, 1920);
        write_u32(block, tv_height_at, 1080);
    });
    EXPECT_EQ(server->HandleRequest(request_share, 0), 1);
    EXPECT_EQ(read_i32(b, status_at), status_done);
    EXPECT_EQ(read_u32(b, automation_id_at), 0u);
    if (!hd.Matches(current_raster()))
        EXPECT_EQ(switched, hd.GetStandard());
}

TEST_F(PluginRequests, ALayerListIsWrittenWholeOrNotAtAll)
{
    MakeGraphic();
    // One entry a layer, in layer order: kind, usage, id (4 bytes), text, name.
    QByteArray expected;
    for (int n = 1; n <= 2; ++n) {
        auto* field = dynamic_cast<FIELD*>(preview->GetLayer(n));
        ASSERT_NE(field, nullptr);
        QString name;
        field->GetLayerName(name);
        expected += char(0);
        expected += char(field->StringUsage());
        expected += QByteArray(4, '\0');
        expected += narrow(field->GetText());
        expected += narrow(name);
    }
    ASSERT_TRUE(expected.contains("HELLO") && expected.contains("World") && expected.contains("Second"));
    for (int shortfall : {0, 1}) {
        const uint32_t room = uint32_t(expected.size() - shortfall);
        uint8_t* b = Write(0, 0, room, [](uint8_t* block) { block[target_graphic_at] = 5; });
        uint8_t* area = b + usual_frame_offset - room;
        std::memset(area, 0x5A, room);
        const intptr_t result = server->HandleRequest(request_layer_list, 0);
        if (shortfall == 0) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(read_i32(b, status_at), status_done) << ErrorText(b).toStdString();
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(area), room), expected);
            EXPECT_EQ(read_u32(b, layer_count_at), 2u);
            EXPECT_EQ(b[background_kind_at], 1);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(read_i32(b, status_at), status_failed);
            EXPECT_EQ(read_u32(b, error_code_at), code_no_fit);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(area), room), QByteArray(int(room), 0x5A));
        }
    }
}

TEST_F(PluginRequests, TheHostsFrameIsCompositedBehindAnEmptyGraphic)
{
    // No layers, no background: what comes back is the host's frame (4 x 4 here).
    const struct {
        const char* name;
        uint32_t pixel;     // every pixel of the host's frame
        uint32_t expected;  // every pixel of the answer
    } rows[] = {
        {"colour without alpha is taken as opaque", 0x00204080u, 0xFF204080u},
        {"an all-zero frame stays transparent", 0u, 0u},
        {"a premultiplied pixel stays as it is", 0x80102030u, 0x80102030u},
    };
    for (const auto& row : rows) {
        // The answer's area, then the host's frame of the same size.
        uint8_t* b = Write(flag_premultiplied | flag_background, 2 * 4 * 4 * 4, 0, [&](uint8_t* block) {
            write_u32(block, width_at, 4);
            write_u32(block, height_at, 4);
            write_u32(block, frame_size_at, 4 * 4 * 4);
            write_u32(block, input_frame_offset_at, usual_frame_offset + 4 * 4 * 4);
            write_u32(block, input_frame_size_at, 4 * 4 * 4);
            for (int i = 0; i < 16; ++i)
                write_u32(block, usual_frame_offset + 4 * 4 * 4 + 4 * i, row.pixel);
        });
        EXPECT_EQ(server->HandleRequest(request_execute, 0), 1) << row.name << ": " << ErrorText(b).toStdString();
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(read_u32(b, usual_frame_offset + 4 * i), row.expected) << row.name << " at " << i;
    }
}

TEST_F(PluginRequests, LayerInformationReportsTheAskedLayerOrABadNumber)
{
    MakeGraphic();
    uint8_t* b = Write(0, 0, 64, [](uint8_t* block) {
        block[target_graphic_at] = 5;
        write_u32(block, layer_number_at, 2);
    });
    EXPECT_EQ(server->HandleRequest(request_layerinfo, 0), 1);
    EXPECT_EQ(read_i32(b, status_at), status_done) << ErrorText(b).toStdString();
    auto* second = dynamic_cast<FIELD*>(preview->GetLayer(2));
    ASSERT_NE(second, nullptr);
    QString name;
    second->GetLayerName(name);
    EXPECT_EQ(block_text(b + usual_frame_offset - 64, false), second->GetText());
    EXPECT_FALSE(second->GetText().isEmpty());
    EXPECT_EQ(block_text(b + layer_name_at, false), name);
    EXPECT_GT(read_i32(b, layer_width_at), 0);
    EXPECT_GE(read_i32(b, extent_width_at), 1);

    // A shape: its kind, and no text without a picture texture.
    ASSERT_TRUE(ktest::run_text(QStringLiteral("rectangle box=(fbox -100 -200 -300 300) look=(look (face @white)) "
                                               "layer_name=\"Panel\""))
                    .error.isEmpty());
    ASSERT_EQ(preview->GetLayerCount(), 3);
    int panel = 0;
    for (int n = 1; n <= 3; ++n) {
        QString layer_name;
        preview->GetLayer(n)->GetLayerName(layer_name);
        if (layer_name == QLatin1String("Panel"))
            panel = n;
    }
    ASSERT_GT(panel, 0);
    b = Write(0, 0, 64, [&](uint8_t* block) {
        block[target_graphic_at] = 5;
        write_u32(block, layer_number_at, uint32_t(panel));
    });
    EXPECT_EQ(server->HandleRequest(request_layerinfo, 0), 1) << ErrorText(b).toStdString();
    EXPECT_EQ(b[layer_kind_at], 1);
    EXPECT_EQ(block_text(b + usual_frame_offset - 64, false), QString());
    EXPECT_EQ(block_text(b + layer_name_at, false), QStringLiteral("Panel"));

    b = Write(0, 0, 64, [](uint8_t* block) {
        block[target_graphic_at] = 5;
        write_u32(block, layer_number_at, 4);
    });
    EXPECT_EQ(server->HandleRequest(request_layerinfo, 0), 0);
    EXPECT_EQ(read_u32(b, error_code_at), code_general);
    EXPECT_EQ(ErrorText(b), QStringLiteral("VellastroPro:Bad layer number"));
}

TEST_F(PluginRequests, MacroTextRunsAsARemoteCallerAndAnswersInTheHostsWidth)
{
    for (const bool wide : {false, true}) {
        uint8_t* b = Write(wide ? flag_wide_in : 0, 0, 128, [&](uint8_t* block) {
            const QByteArray text = wide ? utf16(QStringLiteral("\"caf\u00e9 \" %% (6 * 7)"))
                                         : narrow(QStringLiteral("\"cafe \" %% (6 * 7)"));
            std::memcpy(block + usual_frame_offset - 128, text.constData(), size_t(text.size()));
        });
        EXPECT_EQ(server->HandleRequest(request_macro, 0), 1) << wide;
        EXPECT_EQ(read_i32(b, status_at), status_done) << ErrorText(b).toStdString();
        EXPECT_NE(read_u32(b, flags_at) & flag_macro_text, 0u);
        EXPECT_EQ(block_text(b + usual_frame_offset - 128, wide),
                  wide ? QStringLiteral("caf\u00e9 42") : QStringLiteral("cafe 42"));
    }

    // A host may not start programs: the macro fails, nothing runs.
    static int started = 0;
    started = 0;
    const auto saved = shell_hooks().start;
    shell_hooks().start = [](const QString&, const QStringList&, const QString&, int*) { return ++started, true; };
    uint8_t* b = Write(0, 0, 128, [&](uint8_t* block) {
        const QByteArray text = narrow(QStringLiteral("shell open \"/bin/true\""));
        std::memcpy(block + usual_frame_offset - 128, text.constData(), size_t(text.size()));
    });
    EXPECT_EQ(server->HandleRequest(request_macro, 0), 0);
    shell_hooks().start = saved;
    EXPECT_EQ(started, 0);
    EXPECT_EQ(read_i32(b, status_at), status_failed);
    EXPECT_TRUE(ErrorText(b).contains(QStringLiteral("remote caller"))) << ErrorText(b).toStdString();
}

TEST_F(PluginRequests, ADamagedArchiveChangesNothingAndAScriptBuildsTheGraphic)
{
    MakeGraphic();
    uint8_t* b = Write(flag_record_archive, 0, 0, [](uint8_t* block) {
        put_record_text(block, record_archive_offset_at, QByteArray(100, '\x7F'));
    });
    EXPECT_EQ(server->HandleRequest(request_layerinfo, 0), 0);
    EXPECT_EQ(read_u32(b, error_code_at), code_general);
    EXPECT_EQ(ErrorText(b), QStringLiteral("VellastroPro: Bad data received"));
    EXPECT_EQ(preview->GetLayerCount(), 2);

    // A script: the graphic is built from it, and a script that fails is code 5.
    b = Write(0, 0, 0, [](uint8_t* block) {
        put_record_text(block, record_script_offset_at,
                        narrow(QStringLiteral("@root = root\nfield string=\"ONE\" add=1")));
    });
    EXPECT_EQ(server->HandleRequest(request_layerinfo, 0), 1) << ErrorText(b).toStdString();
    EXPECT_EQ(read_u32(b, layer_count_at), 1u);
    b = Write(0, 0, 0, [](uint8_t* block) {
        put_record_text(block, record_script_offset_at, narrow(QStringLiteral("no_such_command 12")));
    });
    EXPECT_EQ(server->HandleRequest(request_layerinfo, 0), 0);
    EXPECT_EQ(read_u32(b, error_code_at), code_command_error);
}

// A graphic the request carries (its script, or the graphic itself serialised) is loaded into
// the preview graphic and rendered from there, also when an earlier execute left the server's
// hidden graphic holding another file.
TEST_F(PluginRequests, AGraphicTheRequestCarriesIsRenderedNotTheHiddenOneBefore)
{
    MakeGraphic();
    const QString path = folder.filePath(QStringLiteral("before.kvo"));
    ASSERT_EQ(preview->SaveNative(path, true, false), 1);
    const QString script = QStringLiteral("@root = root\nbackground_shader (rgb 60 0 0)\n");
    ASSERT_TRUE(ktest::run_text(script).error.isEmpty());
    const KPTR<FBUF> carried = OwnRender(frame_width, frame_height);
    ASSERT_TRUE(carried);
    MEMFILE file(32768);
    file.SetGlyphRecordFlag(1);
    file.SetFileArchiveFlag(1);
    preview->StoreToFile(file);
    const QByteArray archive(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
    ASSERT_LE(record_head_size + uint32_t(archive.size()), record_max_size);

    const uint32_t bytes = frame_width * frame_height * 4;
    const struct CASE {
        const char* name;
        uint32_t pair;
        QByteArray data;
    } cases[] = {
        {"script", record_script_offset_at, narrow(script)},
        {"archive", record_archive_offset_at, archive},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        preview->OnNewDocument();
        // The saved file first: the server's hidden graphic holds it afterwards.
        uint8_t* b = Write(flag_premultiplied, bytes, 0, [&](uint8_t* block) {
            put_record_text(block, record_name_offset_at, name_field(path));
        });
        ASSERT_EQ(server->HandleRequest(request_execute, 0), 1) << ErrorText(b).toStdString();
        ASSERT_EQ(read_u32(b, layer_count_at), 2u);
        b = Write(flag_premultiplied, bytes, 0, [&](uint8_t* block) { put_record_text(block, c.pair, c.data); });
        ASSERT_EQ(server->HandleRequest(request_execute, 0), 1) << ErrorText(b).toStdString();
        EXPECT_EQ(read_u32(b, layer_count_at), 0u);
        EXPECT_EQ(RowsDiffering(b + usual_frame_offset, *carried, frame_height, 0, 1), 0);
    }
}

TEST_F(PluginRequests, ASetUpIsEditedAndAnsweredWhenTheUserUpdates)
{
    const QString host_file = folder.filePath(QStringLiteral("host.kvo"));
    uint8_t* b = Write(flag_save_to_host_name | flag_wake_event, 0, 64, [&](uint8_t* block) {
        put_record_text(block, record_name_offset_at, name_field(host_file));
        write_u32(block, flags_at, read_u32(block, flags_at) | flag_new_graphic);
    });
    NAMED_EVENT wake;
    ASSERT_TRUE(wake.Create(names.event, true, nullptr));
    EXPECT_EQ(server->HandleRequest(request_setup, 0), 1) << log.join(QString()).toStdString();
    EXPECT_TRUE(server->IsSetupPending());
    EXPECT_EQ(read_i32(b, status_at), status_taken);
    EXPECT_EQ(minimise_box, 0);
    EXPECT_EQ(server->GetTargetDocument(), preview);

    // The user composes and presses F12: saved under the host's name, answered with it.
    MakeGraphic();
    server->UpdateHost();
    EXPECT_FALSE(server->IsSetupPending());
    EXPECT_EQ(read_i32(b, status_at), status_done) << ErrorText(b).toStdString();
    EXPECT_EQ(read_u32(b, sub_request_at), 4u);
    EXPECT_EQ(block_text(b + record_at + record_head_size, false), host_file);
    EXPECT_EQ(read_u32(b + record_at, record_name_size_at), 260u);
    EXPECT_TRUE(QFile::exists(host_file));
    EXPECT_EQ(minimise_box, 1);
    EXPECT_TRUE(wake.Wait(0));
}

// The graphic's own file name goes back to the host whole or not at all: a name the record's
// name pair cannot hold (259 characters, in 260 bytes of 8-bit text or 520 of UTF-16), or one
// the 8-bit names cannot carry exactly, would name another file; it is refused with a message
// and the record is left as the plug-in wrote it. The graphic is saved in a real folder of that
// depth, made below a short base so that every row can be made whatever TMPDIR is.
TEST_F(PluginRequests, AGraphicsFileNameTheRecordCannotCarryIsRefusedNeverCut)
{
    const std::unique_ptr<QTemporaryDir> base = make_short_folder();
    ASSERT_TRUE(base->isValid());
    struct CASE {
        const char* what;
        int length;            // characters of the whole path
        bool wide;
        const char16_t* odd;   // a character put into the file's name
        uint32_t limit;        // record_limit
        const char* refusal;   // empty: answered with the name
    };
    const CASE cases[] = {
        {"8-bit, 259 characters", 259, false, u"", 0, ""},
        {"8-bit, 260 characters", 260, false, u"", 0,
         "Graphic file name too long for the host: 260 characters, at most 259"},
        {"8-bit, 400 characters", 400, false, u"", 0,
         "Graphic file name too long for the host: 400 characters, at most 259"},
        {"UTF-16, 259 characters", 259, true, u"", 0, ""},
        {"UTF-16, 260 characters", 260, true, u"", 0,
         "Graphic file name too long for the host: 260 characters, at most 259"},
        {"8-bit, a character outside the code page", 80, false, u"\u0109", 0,
         "Graphic file name has characters the host's 8-bit names cannot carry"},
        {"UTF-16, the same character", 80, true, u"\u0109", 0, ""},
        {"8-bit, a character the code page has", 80, false, u"\u20ac", 0, ""},
        {"UTF-16 within a limit of 520 bytes", 80, true, u"", 520, ""},
        {"UTF-16 past a limit of 260 bytes", 80, true, u"", 260, "Graphic data overflow."},
    };
    int serial = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // base/d.../d.../<odd>fff...f<n>.kvo, exactly c.length characters.
        QString folder_path = base->path() + QStringLiteral("/") + QString::number(++serial);
        while (c.length - folder_path.size() > 150)
            folder_path += QLatin1Char('/') + QString(100, u'd');
        ASSERT_TRUE(QDir().mkpath(folder_path));
        const QString odd = QString::fromUtf16(c.odd);
        const QString path = folder_path + QLatin1Char('/') + odd +
                             QString(c.length - folder_path.size() - 1 - odd.size() - 4, u'f') +
                             QStringLiteral(".kvo");
        ASSERT_EQ(path.size(), c.length);

        uint8_t* b = Write(flag_record_file | (c.wide ? flag_wide_in : 0), 0, 64, [&](uint8_t* block) {
            put_record_text(block, record_script_offset_at,
                            narrow(QStringLiteral("@root = root\nfield string=\"ONE\" layer_name=\"Host\" add=1")));
            write_u32(block, record_limit_at, c.limit);
        });
        ASSERT_EQ(server->HandleRequest(request_setup, 0), 1) << log.join(QString()).toStdString();
        ASSERT_TRUE(preview->DoSave(path, true));
        ASSERT_EQ(preview->GetPathName(), path);
        ASSERT_FALSE(preview->IsModified());
        log.clear();
        server->UpdateHost();
        EXPECT_FALSE(server->IsSetupPending());
        const uint8_t* record = b + record_at;
        if (*c.refusal == '\0') {
            EXPECT_EQ(read_i32(b, status_at), status_done) << ErrorText(b).toStdString();
            EXPECT_EQ(read_u32(record, record_name_offset_at), record_head_size);
            EXPECT_EQ(read_u32(record, record_name_size_at), c.wide ? 520u : 260u);
            const QString sent = c.wide ? block_text(record + record_head_size, true)
                                        : cp1252_to_unicode(reinterpret_cast<const char*>(record + record_head_size),
                                                            qsizetype(std::strlen(reinterpret_cast<const char*>(
                                                                record + record_head_size))));
            EXPECT_EQ(sent, path);
            continue;
        }
        EXPECT_EQ(read_i32(b, status_at), status_failed);
        EXPECT_EQ(ErrorText(b), QString::fromLatin1(c.refusal));
        EXPECT_EQ(read_u32(b, flags_at) & flag_wide_out, c.wide ? flag_wide_out : 0u);
        EXPECT_EQ(read_u32(b, error_code_at), 0u);
        EXPECT_EQ(read_u32(b, sub_request_at), 1u);
        EXPECT_TRUE(log.join(QString()).contains(QStringLiteral("Ext request error: %1").arg(c.refusal)))
            << log.join(QString()).toStdString();
        // The plug-in's own record stands: no name was written into it, cut or whole.
        EXPECT_EQ(read_u32(record, record_name_offset_at), 0u);
        EXPECT_EQ(read_u32(record, record_script_offset_at), record_head_size);
        EXPECT_TRUE(QFile::exists(path));
    }
}

TEST_F(PluginRequests, ReturnWithoutUpdateAbortAndContinueEndASetUp)
{
    const auto start = [&](uint32_t flags) {
        uint8_t* b = Write(flags, 0, 64, [](uint8_t* block) {
            put_record_text(block, record_script_offset_at,
                            narrow(QStringLiteral("@root = root\nfield string=\"ONE\" layer_name=\"Host\" add=1")));
            std::strcpy(reinterpret_cast<char*>(block + layer_name_at), "kept");
        });
        EXPECT_EQ(server->HandleRequest(request_setup, 0), 1) << log.join(QString()).toStdString();
        return b;
    };
    // F11: cancelled, end mode 2.
    uint8_t* b = start(0);
    server->ReturnWithoutUpdate();
    EXPECT_EQ(read_i32(b, status_at), status_cancelled);
    EXPECT_EQ(read_u32(b, sub_request_at), 2u);
    EXPECT_EQ(ErrorText(b), QStringLiteral("Kavo cancelled"));

    // Abort of a pending set-up unwinds it as a failure does.
    b = start(0);
    minimise_box = -1;
    EXPECT_EQ(server->HandleRequest(request_abort, 0), 1);
    EXPECT_EQ(read_i32(b, status_at), status_failed);
    EXPECT_EQ(ErrorText(b), QStringLiteral("Kavo plugin request aborted"));
    EXPECT_FALSE(server->IsSetupPending());
    EXPECT_EQ(minimise_box, 1);
    EXPECT_EQ(server->GetTargetDocument(), nullptr);

    // Continue with -4: answered as an update, the host's layer name kept; in script form.
    b = start(0);
    EXPECT_EQ(server->HandleRequest(request_continue, -4), 1);
    EXPECT_EQ(read_i32(b, status_at), -4) << ErrorText(b).toStdString();
    EXPECT_EQ(block_text(b + layer_name_at, false), QStringLiteral("kept"));
    EXPECT_TRUE(block_text(b + record_at + record_head_size, false).contains(QStringLiteral("ONE")));
    // A continue with nothing pending does nothing.
    EXPECT_EQ(server->HandleRequest(request_continue, 0), 0);
}

TEST_F(PluginRequests, ClosingWithAModifiedSetUpAsksAndCancelKeepsIt)
{
    uint8_t* b = Write(0, 0, 64, [](uint8_t* block) {
        put_record_text(block, record_script_offset_at, narrow(QStringLiteral("@root = root\nfield string=\"A\"")));
    });
    ASSERT_EQ(server->HandleRequest(request_setup, 0), 1);
    ASSERT_TRUE(ktest::run_text(QStringLiteral("type \"B\"")).error.isEmpty());
    preview->SetModified(true);
    answer = -1;
    EXPECT_FALSE(server->QueryClose());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.last(), QStringLiteral("Do you want to save to Premiere?"));
    EXPECT_TRUE(server->IsSetupPending());
    answer = 0;
    EXPECT_TRUE(server->QueryClose());
    EXPECT_EQ(read_i32(b, status_at), status_cancelled);
}

TEST_F(PluginRequests, ARollPushedAtPosition0Of0RendersFrame10Of10AndWaitsOnATimer)
{
    const char* roll = "@root = root\nscroll vertical=on\nfield box=(fbox 200 -200 -280 280) look=(look (face @white)) "
                       "string=\"A\\nB\\nC\\nD\\nE\\nF\\nG\\nH\"";
    const uint32_t bytes = frame_width * frame_height * 4;
    uint8_t* b = Write(flag_preview_push | flag_premultiplied, bytes, 0, [&](uint8_t* block) {
        put_record_text(block, record_script_offset_at, narrow(QString::fromLatin1(roll)));
    });
    ASSERT_EQ(server->HandleRequest(request_setup, 0), 1) << log.join(QString()).toStdString();
    preview->SetGraphicType(graphic_roll);
    ASSERT_TRUE(server->UpdateHostPreview()) << log.join(QString()).toStdString();
    EXPECT_EQ(read_i32(b, status_at), status_preview);
    EXPECT_TRUE(server->IsPushPending());
    EXPECT_TRUE(server->IsSetupPending());

    EFFECT_DOC* effects = get_effect_doc(true);
    ASSERT_NE(effects, nullptr);
    KPTR<FBUF> expected(effects->RenderHostFrame(graphic_roll, 0, 10, 10, interleave_fields,
                                                 VIDEO_RASTER(frame_width, frame_height, 4.0 / 3.0)));
    ASSERT_TRUE(expected);
    EXPECT_EQ(RowsDiffering(b + usual_frame_offset, *expected, frame_height, 0, 1), 0);

    // The host shows it and writes -2: the next tick takes the request up again.
    ASSERT_EQ(plug_in.Lock(1000), LOCK::taken);
    write_u32(b, status_at, uint32_t(status_written));
    plug_in.Unlock();
    WaitWhilePushPending();
    EXPECT_FALSE(server->IsPushPending());
    EXPECT_EQ(read_i32(b, status_at), status_taken);
    EXPECT_TRUE(server->IsSetupPending());

    // A host that never answers: the wait ends at the deadline, the set-up stays.
    ASSERT_TRUE(server->UpdateHostPreview());
    now += PLUGIN_SERVER::push_deadline_ms;
    WaitWhilePushPending();
    EXPECT_TRUE(log.contains(QStringLiteral("Plugin Dll request timed out\n")));
    EXPECT_TRUE(server->IsSetupPending());
}

// While a sequence waits at a pause its graphics are on air: a moving graphic's frame,
// which the effect would play over the program graphic, is refused before the program
// graphic is touched, the host hears why, and the run stays where it waits.
TEST_F(PluginRequests, AMovingFrameAskedWhileASequenceWaitsIsRefusedWithTheReason)
{
    static SEQ_DOC* waiting = nullptr;
    SEQ_DOC sequence;
    waiting = &sequence;
    const SEQ_DOC_SOURCE previous = set_seq_doc_source([](bool) { return waiting; });
    KPTR<CUT_EFFECT> pause(new CUT_EFFECT());
    pause->SetControl(control_pause);
    sequence.Events().AddTail(pause.get());
    KPTR<CUT_EFFECT> next(new CUT_EFFECT());
    sequence.Events().AddTail(next.get());
    sequence.Play(0, true);
    for (int round = 0; round < 1000 && sequence.IsPlaying() && !sequence.IsPaused(); ++round)
        sequence.OnIdleWork();
    ASSERT_TRUE(sequence.IsPaused());
    const uint64_t program_count = program->GetContentCount();

    const char* roll = "@root = root\nscroll vertical=on\nfield box=(fbox 200 -200 -280 280) look=(look (face @white)) "
                       "string=\"A\\nB\\nC\"";
    const uint32_t bytes = frame_width * frame_height * 4;
    Write(flag_preview_push | flag_premultiplied, bytes, 0, [&](uint8_t* block) {
        put_record_text(block, record_script_offset_at, narrow(QString::fromLatin1(roll)));
    });
    ASSERT_EQ(server->HandleRequest(request_setup, 0), 1) << log.join(QString()).toStdString();
    preview->SetGraphicType(graphic_roll);
    EXPECT_FALSE(server->UpdateHostPreview());
    EXPECT_TRUE(log.join(QString()).contains(
        QStringLiteral(":Cannot render an effect while a sequence plays or is paused\n")))
        << log.join(QString()).toStdString();
    EXPECT_FALSE(server->IsPushPending());
    EXPECT_EQ(program->GetContentCount(), program_count);
    EXPECT_TRUE(sequence.IsPaused());
    EXPECT_EQ(sequence.CurrentEffect(), pause.get());
    EFFECT_DOC* effects = get_effect_doc(false);
    EXPECT_FALSE(effects && effects->IsHoldingStill());

    sequence.Cancel();
    for (int round = 0; round < 1000 && sequence.IsPlaying(); ++round)
        sequence.OnIdleWork();
    set_seq_doc_source(previous);
    waiting = nullptr;
}

TEST_F(PluginRequests, APushedRequestWhosePlugInDiedEndsLogged)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SHARED_REQUEST request;
        const uint32_t size = usual_frame_offset + 64 * 48 * 4 + lock_area_size;
        if (!request.Create(names.memory, size, nullptr))
            _exit(2);
        uint8_t* block = request.Data();
        write_u32(block, version_at, 3);
        write_u32(block, frame_offset_at, usual_frame_offset);
        write_u32(block, frame_size_at, 64 * 48 * 4);
        write_u32(block, width_at, 64);
        write_u32(block, height_at, 48);
        write_u32(block, flags_at, flag_preview_push | flag_new_graphic);
        write_u32(block, status_at, uint32_t(status_written));
        request.Unlock();
        const char go = 1;
        (void)!write(ready[1], &go, 1);
        pause();   // until killed, the mapping left behind
        _exit(0);
    }
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    ASSERT_EQ(server->HandleRequest(request_setup, 0), 1) << log.join(QString()).toStdString();
    ASSERT_TRUE(server->UpdateHostPreview()) << log.join(QString()).toStdString();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    WaitWhilePushPending();
    EXPECT_FALSE(server->IsSetupPending());
    EXPECT_EQ(server->Result(), 1);
    EXPECT_TRUE(log.join(QString()).contains(QStringLiteral("the plug-in ended")));
    shm_unlink(names.memory.c_str());
    close(ready[0]);
    close(ready[1]);
}

TEST_F(PluginRequests, APeerThatShrinksTheMappingDuringASetUpCostsOnlyItsAnswer)
{
    const uint32_t bytes = 64 * 48 * 4;
    Write(flag_host_file_name, bytes, 64, [](uint8_t* block) {
        put_record_text(block, record_name_offset_at, name_field(QStringLiteral("/tmp/host.kvo")));
        write_u32(block, flags_at, read_u32(block, flags_at) | flag_new_graphic);
    });
    ASSERT_EQ(server->HandleRequest(request_setup, 0), 1) << log.join(QString()).toStdString();
    // Another process of the same user truncates the object the server has mapped.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = shm_open(names.memory.c_str(), O_RDWR, 0);
        _exit(fd >= 0 && ftruncate(fd, 0) == 0 ? 0 : 3);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
    server->UpdateHost();   // the answer cannot be written: no fault, the request ends
    EXPECT_FALSE(server->IsSetupPending());
    EXPECT_TRUE(log.join(QString()).contains(QStringLiteral("Kavo: setup failed to return graphic.")))
        << log.join(QString()).toStdString();
    plug_in.Close();

    // The server serves on.
    uint8_t* b = Write(0, 0, 0, [](uint8_t* block) { write_u32(block, sub_request_at, 1); });
    EXPECT_EQ(server->HandleRequest(request_share, 0), 1);
    EXPECT_EQ(read_i32(b, status_at), status_done);
    EXPECT_EQ(read_u32(b, automation_id_at), 2u);
}

// The program graphic as its own storage writes it.
QByteArray stored_bytes(KGEN_DOC& document)
{
    MEMFILE image;
    document.StoreToFile(image);
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

// A frame of a moving graphic: the effect moves it in over an empty program graphic, and a
// request of another screen aspect lays both graphics out at its raster for the render and
// gives them their own back. The operator's program graphic, saved or not, comes back as
// it was, whatever the render needed it to be.
TEST_F(PluginRequests, AMovingFrameStartsFromAnEmptyProgramAndGivesTheOperatorsGraphicBack)
{
    struct CASE {
        const char* what;
        bool named;
    };
    const CASE cases[] = {
        {"an unsaved graphic with text", false},
        {"a graphic read from a file", true},
    };
    const char* roll = "@root = root\nscroll vertical=on\nfield box=(fbox 200 -200 -280 280) look=(look (face @white)) "
                       "string=\"A\\nB\\nC\\nD\\nE\\nF\\nG\\nH\"";
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        MakeGraphic();
        program->CopyFrom(*preview, true, true);
        ASSERT_EQ(program->GetLayerCount(), 2);
        if (c.named)
            program->SetPathText(folder.filePath(QStringLiteral("on_air.kvo")));
        program->SetModified(!c.named);
        const bool modified = program->IsModified();
        ASSERT_EQ(modified, !c.named);
        const QString path = program->GetPathName();
        const VIDEO_RASTER program_raster = program->GetRaster();
        const DRECT program_view = program->GetViewWorldRect();
        const QByteArray bytes_before = stored_bytes(*program);
        ASSERT_FALSE(bytes_before.isEmpty());

        preview->OnNewDocument();
        ASSERT_TRUE(ktest::run_text(QString::fromLatin1(roll)).error.isEmpty());
        preview->SetGraphicType(graphic_roll);
        const VIDEO_RASTER standard = render_current_raster();
        const VIDEO_RASTER own = preview->GetRaster();
        const int width = standard.Width();
        const int height = standard.Height();
        const uint32_t bytes = uint32_t(width * height * 4);
        uint8_t* b = Write(flag_premultiplied, bytes, 0, [&](uint8_t* block) {
            write_u32(block, width_at, uint32_t(width));
            write_u32(block, height_at, uint32_t(height));
            write_u32(block, position_at, 5);
            write_u32(block, duration_at, 20);
            block[aspect_x_at] = 16;   // 16:9 on a 4:3 standard
            block[aspect_y_at] = 9;
            block[target_graphic_at] = 5;
        });
        ASSERT_GT(std::fabs(standard.aspect - 16.0 / 9.0), 0.01);
        ASSERT_EQ(server->HandleRequest(request_execute, 0), 1) << ErrorText(b).toStdString();
        EXPECT_EQ(read_i32(b, status_at), status_done);

        // The operator's graphic is back as it was.
        EXPECT_EQ(program->GetLayerCount(), 2);
        EXPECT_EQ(stored_bytes(*program), bytes_before) << "the program graphic's contents came back";
        EXPECT_EQ(program->IsModified(), modified);
        EXPECT_EQ(program->GetPathName(), path);
        EXPECT_TRUE(program->GetRaster().Matches(program_raster));
        EXPECT_EQ(program->GetViewWorldRect(), program_view);
        EXPECT_TRUE(preview->GetRaster().Matches(own)) << "the graphic has its raster back";

        // The same frame, the program graphic emptied and the graphics laid out by hand:
        // what the host got.
        EFFECT_DOC* effects = get_effect_doc(true);
        ASSERT_NE(effects, nullptr);
        effects->StopClipPlayback();
        const VIDEO_RASTER wide(width, height, 16.0 / 9.0);
        // Both graphics laid out at the host's raster for one render, then given their own back.
        const auto render_wide = [&] {
            const VIDEO_RASTER program_own = program->GetRaster();
            preview->SetRaster(wide, 0);
            program->SetRaster(wide, 0);
            KPTR<FBUF> frame(effects->RenderHostFrame(graphic_roll, 0, 10, 20, interleave_fields, wide));
            preview->SetRaster(own, 0);
            program->SetRaster(program_own, 0);
            effects->StopClipPlayback();
            return frame;
        };
        KGEN_DOC kept;
        kept.CopyFrom(*program, false, true);
        program->OnNewDocument();
        KPTR<FBUF> expected = render_wide();
        ASSERT_TRUE(expected);
        EXPECT_EQ(RowsDiffering(b + usual_frame_offset, *expected, height, 0, 1), 0);
        // Drawn as it stands at the standard's raster, it would be another picture.
        KPTR<FBUF> unswapped(effects->RenderHostFrame(graphic_roll, 0, 10, 20, interleave_fields, wide));
        effects->StopClipPlayback();
        ASSERT_TRUE(unswapped);
        EXPECT_GT(RowsDiffering(b + usual_frame_offset, *unswapped, height, 0, 1), 0);
        // Over the operator's graphic it would be another picture too.
        program->CopyFrom(kept, false, true);
        KPTR<FBUF> over_graphic = render_wide();
        ASSERT_TRUE(over_graphic);
        EXPECT_GT(RowsDiffering(b + usual_frame_offset, *over_graphic, height, 0, 1), 0);

        program->OnNewDocument();
        preview->OnNewDocument();
    }
}

// Host flag 0x10000: a graphic of another raster is drawn at its own and converted to the
// host's as a picture is; without the flag it is laid out at the host's raster.
TEST_F(PluginRequests, TheHostsOwnRasterFlagConvertsThePictureOfTheGraphicsRaster)
{
    MakeGraphic();
    const FBUF_HOOKS saved_hooks = fbuf_hooks();
    install_image_warper();
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    const int32_t aspect_choice = settings->nonnative_aspect;
    const int32_t resolution_choice = settings->unknown_resolution;
    settings->nonnative_aspect = 0;
    settings->unknown_resolution = 0;
    const VIDEO_RASTER standard = render_current_raster();
    const int width = 960;
    const int height = 540;
    const VIDEO_RASTER wide(width, height, 16.0 / 9.0);
    const auto execute = [&](uint32_t host_flags) {
        uint8_t* b = Write(flag_premultiplied, uint32_t(width * height * 4), 0, [&](uint8_t* block) {
            write_u32(block, width_at, width);
            write_u32(block, height_at, height);
            block[aspect_x_at] = 16;
            block[aspect_y_at] = 9;
            block[target_graphic_at] = 5;
            write_u32(block, host_flags_at, host_flags);
        });
        EXPECT_EQ(server->HandleRequest(request_execute, 0), 1) << ErrorText(b).toStdString();
        return b;
    };

    QString error;
    FBUF* own = preview->RenderToFrameBuffer(standard, error, 4);
    ASSERT_NE(own, nullptr) << error.toStdString();
    KPTR<FBUF> converted(own->ConvertToRaster(wide, standard, false, QString(), 0, 0, 4));
    ASSERT_TRUE(converted);
    KPTR<FBUF> expected(new FBUF(width, height));
    expected->Fill(0);
    expected->CopyFrom(*converted);
    uint8_t* b = execute(0x10000);
    EXPECT_EQ(RowsDiffering(b + usual_frame_offset, *expected, height, 0, 1), 0);
    b = execute(0);
    EXPECT_GT(RowsDiffering(b + usual_frame_offset, *expected, height, 0, 1), 0) << "laid out, not converted";
    FBUF* direct = preview->RenderToFrameBuffer(wide, error, 4);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(RowsDiffering(b + usual_frame_offset, *direct, height, 0, 1), 0);

    settings->nonnative_aspect = aspect_choice;
    settings->unknown_resolution = resolution_choice;
    set_fbuf_hooks(saved_hooks);
}

// A layer whose name gives it a role (a track of the host's editor) waits for the host in
// the graphic's own picture; a second pass draws it in its track's colour over the frame.
TEST_F(PluginRequests, LayersWithARoleAreDrawnInTheirTracksColourOverTheFrame)
{
    MakeGraphic();
    ASSERT_TRUE(ktest::run_text(QStringLiteral("rectangle box=(fbox -150 -200 -300 -200) look=(look (face @white)) "
                                               "layer_name=\"V1;Video 1\" add=1"))
                    .error.isEmpty());
    LAYER* track = nullptr;
    for (LAYER* layer = preview->GetFirstLayer(); layer; layer = layer->GetNextLayer(false))
        if (layer->GetNameRole() != 0)
            track = layer;
    ASSERT_NE(track, nullptr);
    track->SetAssociated(QStringLiteral("V1;Video 1"));
    const uint32_t bytes = frame_width * frame_height * 4;
    const auto magenta_pixels = [&](const uint8_t* area) {
        int count = 0;
        for (uint32_t at = 0; at < bytes; at += 4) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, area + at, 4);
            count += pixel == RGBA::Magenta75.Word();
        }
        return count;
    };
    const KPTR<FBUF> own = OwnRender(frame_width, frame_height);
    ASSERT_TRUE(own);
    ASSERT_EQ(magenta_pixels(reinterpret_cast<const uint8_t*>(own->Row(frame_height - 1))), 0)
        << "the graphic's own picture leaves the track out";
    uint8_t* b = Write(flag_premultiplied, bytes, 0, [](uint8_t* block) { block[target_graphic_at] = 5; });
    ASSERT_EQ(server->HandleRequest(request_execute, 0), 1) << ErrorText(b).toStdString();
    EXPECT_GT(magenta_pixels(b + usual_frame_offset), 100);
    // Everything else is the graphic's own picture.
    EXPECT_GT(RowsDiffering(b + usual_frame_offset, *own, frame_height, 0, 1), 0);
    EXPECT_LT(RowsDiffering(b + usual_frame_offset, *own, frame_height, 0, 1), frame_height / 2);
}

// A clip the effect document plays (its held still) stops when a request loads another
// graphic, when a set-up takes the graphic up, and after a preview push; a request that
// loads nothing leaves it.
TEST_F(PluginRequests, TheClipPlayingStopsWhenARequestTakesTheProgramsGraphics)
{
    MakeGraphic();
    const QString path = folder.filePath(QStringLiteral("shown.kvo"));
    const QString other = folder.filePath(QStringLiteral("other.kvo"));
    ASSERT_EQ(preview->SaveNative(other, true, false), 1);
    ASSERT_TRUE(preview->DoSave(path, true));
    ASSERT_FALSE(preview->IsModified());
    EFFECT_DOC* effects = get_effect_doc(true);
    ASSERT_NE(effects, nullptr);
    const auto play_clip = [&] {
        KPTR<FBUF> frame(effects->RenderHostFrame(1, 0, 4, 10, interleave_fields, render_current_raster()));
        ASSERT_TRUE(frame);
        ASSERT_TRUE(effects->IsHoldingStill());
    };
    const uint32_t bytes = frame_width * frame_height * 4;
    const auto execute = [&](const QString& name) {
        uint8_t* b = Write(flag_premultiplied, bytes, 0, [&](uint8_t* block) {
            put_record_text(block, record_name_offset_at, name_field(name));
        });
        EXPECT_EQ(server->HandleRequest(request_execute, 0), 1) << ErrorText(b).toStdString();
    };

    play_clip();
    execute(path);   // the graphic shown already: nothing is loaded
    EXPECT_TRUE(effects->IsHoldingStill());
    execute(other);
    EXPECT_FALSE(effects->IsHoldingStill()) << "a graphic was loaded";

    play_clip();
    uint8_t* b = Write(flag_preview_push | flag_premultiplied, bytes, 0, [&](uint8_t* block) {
        put_record_text(block, record_name_offset_at, name_field(path));
    });
    ASSERT_EQ(server->HandleRequest(request_setup, 0), 1) << ErrorText(b).toStdString();
    EXPECT_FALSE(effects->IsHoldingStill()) << "the set-up took the graphic up";
    play_clip();
    ASSERT_TRUE(server->UpdateHostPreview());
    EXPECT_FALSE(effects->IsHoldingStill()) << "pushed to the host";
    server->ReturnWithoutUpdate();
}

// Taking up a set-up: a graphic loaded anew cannot be undone into, the style follows the
// text at the cursor again, and what the graphic's file could not find is told.
TEST_F(PluginRequests, ASetUpRearmsUndoFreesTheStyleAndTellsTheLoadsFindings)
{
    UNDO_SCOPE undo;
    ASSERT_NE(execute_command_undoable(QStringLiteral("font_edit size=2")), nullptr);
    STYLE_DOC* style = get_style_doc(create_never);
    ASSERT_NE(style, nullptr);
    ASSERT_TRUE(style->GetKeepStyle());
    ASSERT_TRUE(undo->CanUndo());

    ASSERT_TRUE(ktest::run_text(QStringLiteral("@root = root\nrectangle box=(fbox 50 -50 -100 100) "
                                               "look=(look (face (texture \"/nonexistent/wood.tga\"))) add=1"))
                    .error.isEmpty());
    const QString path = folder.filePath(QStringLiteral("textured.kvo"));
    ASSERT_EQ(preview->SaveNative(path, true, false), 1);
    preview->OnNewDocument();
    ktest::LANGUAGE_SCOPE::shown.clear();
    uint8_t* b = Write(0, 0, 64, [&](uint8_t* block) {
        put_record_text(block, record_name_offset_at, name_field(path));
    });
    ASSERT_EQ(server->HandleRequest(request_setup, 0), 1) << ErrorText(b).toStdString();
    EXPECT_FALSE(undo->CanUndo());
    EXPECT_FALSE(style->GetKeepStyle());
    ASSERT_EQ(ktest::LANGUAGE_SCOPE::shown.size(), 1) << ktest::LANGUAGE_SCOPE::shown.join(u'|').toStdString();
    EXPECT_TRUE(ktest::LANGUAGE_SCOPE::shown[0].startsWith(QStringLiteral("Warning! The following texture was not found")))
        << ktest::LANGUAGE_SCOPE::shown[0].toStdString();
    server->ReturnWithoutUpdate();

    // Undo recorded while the set-up is edited stays.
    ASSERT_NE(execute_command_undoable(QStringLiteral("font_edit size=3")), nullptr);
    b = Write(0, 0, 64, [&](uint8_t* block) {
        put_record_text(block, record_name_offset_at, name_field(path));
    });
    ASSERT_TRUE(preview->DoSave(path, true));
    ASSERT_TRUE(undo->CanUndo());
    ktest::LANGUAGE_SCOPE::shown.clear();
    ASSERT_EQ(server->HandleRequest(request_setup, 0), 1) << ErrorText(b).toStdString();
    EXPECT_TRUE(undo->CanUndo()) << "the graphic shown already was not replaced";
    EXPECT_TRUE(ktest::LANGUAGE_SCOPE::shown.isEmpty()) << "nothing was read";
    server->ReturnWithoutUpdate();
}

// A graphic built afresh from a script starts upright: the style's rotation and skew go
// back to 0 (as one style step) before an empty script and before a new one.
TEST_F(PluginRequests, AGraphicBuiltFromAScriptStartsWithoutTheStylesRotationAndSkew)
{
    const struct {
        const char* name;
        const char* script;
    } cases[] = {{"an empty script", ""}, {"a new script", "@root = root\nfield string=\"UP\" add=1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ktest::run_text(QStringLiteral("font_edit rotate=30. skew=10.")).error.isEmpty());
        STYLE_DOC* style = get_style_doc(create_never);
        ASSERT_NE(style, nullptr);
        ASSERT_DOUBLE_EQ(style->PeekFont()->rotate, 30.0);
        uint8_t* b = Write(0, 0, 0, [&](uint8_t* block) {
            put_record_text(block, record_script_offset_at, narrow(QString::fromLatin1(c.script)));
        });
        ASSERT_EQ(server->HandleRequest(request_layerinfo, 0), 1) << ErrorText(b).toStdString();
        EXPECT_EQ(style->PeekFont()->rotate, 0.0);
        EXPECT_EQ(style->PeekFont()->skew, 0.0);
    }
}

// A macro run on another graphic leaves the operator's style as it was.
TEST_F(PluginRequests, AMacroOnAnotherGraphicKeepsTheStyle)
{
    KGEN_DOC* active = preview;
    StartServer([&](PLUGIN_SERVER_HOOKS& hooks) {
        hooks.active_graphic = [&] { return active; };
        hooks.activate_graphic = [&](KGEN_DOC* graphic) { active = graphic; };
    });
    ASSERT_TRUE(ktest::run_text(QStringLiteral("font_edit size=2")).error.isEmpty());
    STYLE_DOC* style = get_style_doc(create_never);
    ASSERT_NE(style, nullptr);
    const double size = style->GetFont()->size;
    const auto macro = [&](uint8_t target) {
        uint8_t* b = Write(0, 0, 128, [&](uint8_t* block) {
            const QByteArray text = narrow(QStringLiteral("font_edit size=5"));
            std::memcpy(block + usual_frame_offset - 128, text.constData(), size_t(text.size()));
            block[target_graphic_at] = target;
        });
        EXPECT_EQ(server->HandleRequest(request_macro, 0), 1) << ErrorText(b).toStdString();
    };
    macro(5);
    EXPECT_EQ(style->GetFont()->size, size);
    EXPECT_EQ(active, preview);
    // On the graphic the operator works on, the macro's style is the operator's.
    macro(0);
    EXPECT_NE(style->GetFont()->size, size);
}

} // namespace
