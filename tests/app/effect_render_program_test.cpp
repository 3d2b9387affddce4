// Render Current Effect To AVI File and To TGA Files from the sequence window's menu in the
// running program: the save dialog names the first file, the render goes a page at a time
// with its progress dialog ("page n of N") while the windows keep working, and writes the
// fill and the key (ffprobe counts the movies' pages, ImageMagick reads the pictures). Escape
// or Cancel on the progress dialog stops it after the page being written: the pages written
// stay (a movie closed with them, readable), the key is not begun, and the status line says
// so. A movie of interlaced fields says which field comes first in its video properties.
// The progress names the page being written and the count from the first label on. A
// render into a folder that cannot be written fails at its first page: the status line and
// the log say so, and no key pass follows.
#include "effects/effect_render.h"
#include "effects/seq_doc.h"
#include "effects/seq_frame.h"
#include "platform/control_table.h"
#include "saved_pictures.h"
#include "shell/child_frame.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "support/program_folders.h"
#include "support/program_run.h"
#include "support/special_files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <cstdint>

namespace
{
// The pages ffprobe decodes in a movie; -1 when it cannot read the file.
int pages_decoded(const QString& path)
{
    QString error;
    const QByteArray out = run_tool(QStringLiteral("/usr/bin/ffprobe"),
                                    {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                     "stream=nb_read_frames", "-of", "csv=p=0", path},
                                    error);
    bool number = false;
    const int pages = QString::fromLatin1(out).trimmed().toInt(&number);
    return number ? pages : -1;
}

// What ffprobe reads of the field order (it says "unknown" for an AVI file, whatever the
// file holds: its AVI reader takes only the picture's shape from the video properties).
QString probed_field_order(const QString& path)
{
    QString error;
    return QString::fromLatin1(run_tool(QStringLiteral("/usr/bin/ffprobe"),
                                        {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=field_order,sample_aspect_ratio", "-of", "csv=p=0", path},
                                        error))
        .trimmed();
}

// The video properties of an AVI file (OpenDML's 'vprp' chunk): the fields per frame and
// the line each field's picture starts on; empty when the file has none.
std::vector<uint32_t> video_properties(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(1 << 16);
    const qsizetype at = head.indexOf("vprp");
    if (at < 0 || at + 8 > head.size())
        return {};
    const auto word = [&](qsizetype offset) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | uint8_t(head[offset + i]);
        return value;
    };
    const uint32_t size = word(at + 4);
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i + 4 <= size && at + 8 + qsizetype(i) + 4 <= head.size(); i += 4)
        words.push_back(word(at + 8 + i));
    return words;
}

class EffectRender : public ProgramInProcess {
protected:
    void SetUp() override
    {
        m_hooks = file_dialog_hooks();
        // The renders lie at a short path: the status bar shows 120 characters, and the
        // messages read there end with the page count after the file's whole name.
        m_renders = make_short_folder();
        ASSERT_TRUE(m_renders && m_renders->isValid());
        m_folder = m_renders->path();
        const QString temp = qEnvironmentVariable("TMPDIR");
        QFile::remove(temp + "/sequence_new.seq");
        ASSERT_TRUE(QFile::copy(sample_file(QStringLiteral("sequence_new.seq")), temp + "/sequence_new.seq"));
        ASSERT_TRUE(Start({}));
        ASSERT_TRUE(WaitUntilSettled());
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        ASSERT_NE(main, nullptr);
        // A card saved as a graphic and a sequence whose event dissolves to it in two
        // seconds: 120 fields of NTSC, 61 pages of two fields.
        const QString made = ktest::run_text(QStringLiteral(
                                                 "view_show preview\n"
                                                 "@root = root\n"
                                                 "rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 90 0)))\n"
                                                 "file_save_as \"%1/green_card.kvo\" \"Green\"\n"
                                                 "file_open \"%2/sequence_new.seq\"\n"
                                                 "view_show sequence\n"
                                                 "dissolve name=\"%1/green_card.kvo\" rate=2 units=seconds")
                                                 .arg(m_folder, temp))
                                 .error;
        ASSERT_TRUE(made.isEmpty()) << made.toStdString();
        ASSERT_TRUE(WaitUntilSettled());
        SEQ_DOC* sequence = get_seq_doc(false);
        ASSERT_TRUE(sequence && sequence->GetEventCount() == 1);
        window = frame_of_document(sequence);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        file_dialog_hooks() = m_hooks;
        ProgramInProcess::TearDown();
    }

    // The menu item picked with the sequence window worked in; the save dialog answered
    // with the name.
    void RenderFromTheMenu(const QString& words, const QString& name, QString folder = QString())
    {
        if (folder.isEmpty())
            folder = m_folder;
        file_dialog_hooks().run_modal = [folder, name](FILE_DEL_DLG& dialog) {
            EXPECT_FALSE(dialog.IsOpen());
            dialog.SetFolder(folder);
            dialog.NameBox()->setText(name);
            dialog.show();
            dialog.grab().save(test_output_path(QStringLiteral("effect_render_dialog.png")), "PNG");
            QTest::mouseClick(qobject_cast<QPushButton*>(dlg_item(&dialog, FILE_DEL_DLG::id_ok)), Qt::LeftButton);
            return dialog.result();
        };
        window->ActivateFrame();
        QMenu* menu = main->TopMenu(QStringLiteral("Se&quence"));
        ASSERT_NE(menu, nullptr);
        emit menu->aboutToShow();
        QAction* item = nullptr;
        for (QAction* action : menu->actions())
            if (action->text().remove('&').contains(words))
                item = action;
        ASSERT_NE(item, nullptr) << words.toStdString();
        ASSERT_TRUE(item->isEnabled()) << words.toStdString() << " is greyed";
        emit menu->triggered(item);
        ASSERT_TRUE(effect_file_render_running());
    }
    QProgressDialog* Progress() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(widget);
                dialog && dialog->objectName() == QStringLiteral("effect_render_progress") && dialog->isVisible())
                return dialog;
        return nullptr;
    }
    // Waits until the progress dialog shows the page; its label then, the picture kept.
    QString WaitForPage(int page, const QString& shot, const QString& pass = QStringLiteral("fill"))
    {
        const QRegularExpression reached(QStringLiteral("Rendering the %1: page (\\d+) of (\\d+)").arg(pass));
        QString label;
        const bool seen = run_events_until(
            [&] {
                QProgressDialog* dialog = Progress();
                if (!dialog)
                    return !effect_file_render_running();
                label = dialog->labelText();
                const QRegularExpressionMatch match = reached.match(label);
                return match.hasMatch() && match.captured(1).toInt() >= page;
            },
            600000);
        EXPECT_TRUE(seen);
        if (QProgressDialog* dialog = Progress())
            dialog->grab().save(test_output_path(shot), "PNG");
        return label;
    }
    bool WaitForTheEnd() { return run_events_until([] { return !effect_file_render_running(); }, 600000); }
    QString StatusText() const { return main->PaneText(pane_message); }

    MAIN_FRAME* main = nullptr;
    CHILD_FRAME* window = nullptr;
    std::unique_ptr<QTemporaryDir> m_renders;
    QString m_folder;

private:
    FILE_DIALOG_HOOKS m_hooks;
};

TEST_F(EffectRender, AMovieRenderedFromTheMenuShowsItsProgressAndWritesFillAndKey)
{
    RenderFromTheMenu(QStringLiteral("To AVI File"), QStringLiteral("whole"));
    const QString label = WaitForPage(3, QStringLiteral("effect_render_progress.png"));
    EXPECT_TRUE(label.contains(QStringLiteral("Rendering the fill: page"))) << label.toStdString();
    EXPECT_TRUE(label.contains(QStringLiteral("of 61"))) << label.toStdString();
    // The windows keep working meanwhile: the status line shows the same progress.
    EXPECT_TRUE(StatusText().contains(QStringLiteral("Rendering the fill: page"))) << StatusText().toStdString();
    WaitForPage(2, QStringLiteral("effect_render_key_progress.png"), QStringLiteral("key"));
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(Progress(), nullptr);

    const QString fill = m_folder + "/whole.avi";
    const QString key = m_folder + "/whole_key.avi";
    EXPECT_EQ(pages_decoded(fill), 61);
    EXPECT_EQ(pages_decoded(key), 61);
    EXPECT_TRUE(StatusText().contains(QStringLiteral("Effect render complete. %1 created with 61 pages").arg(key)))
        << StatusText().toStdString();
    // Field 0 comes first and lies on the top line: the properties name two fields a frame,
    // the first starting on line 0 and the second on line 1.
    const std::vector<uint32_t> properties = video_properties(fill);
    ASSERT_GE(properties.size(), 25u) << "no video properties";
    EXPECT_EQ(properties[8], 2u);
    EXPECT_EQ(properties[16], 0u);
    EXPECT_EQ(properties[24], 1u);
    EXPECT_TRUE(probed_field_order(fill).startsWith(QStringLiteral("9:10,"))) << probed_field_order(fill).toStdString();
}

TEST_F(EffectRender, EscapeOnTheProgressStopsAfterThePageBeingWrittenAndKeepsThePages)
{
    struct CASE {
        const char* item;
        const char* name;
        bool escape;   // else the Cancel button
    };
    const CASE cases[] = {
        {"To AVI File", "cut_short.avi", true},
        {"To TGA Files", "frame0000.tga", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        RenderFromTheMenu(QString::fromLatin1(c.item), QString::fromLatin1(c.name));
        const QString label =
            WaitForPage(5, QStringLiteral("effect_render_cancel_%1.png").arg(c.escape ? "escape" : "button"));
        // Between two pages: the label names the page to come, the ones before it are written.
        const int shown = QRegularExpression(QStringLiteral("page (\\d+)")).match(label).captured(1).toInt();
        QProgressDialog* dialog = Progress();
        ASSERT_NE(dialog, nullptr);
        if (c.escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            auto* cancel = dialog->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        ASSERT_TRUE(WaitForTheEnd());
        EXPECT_EQ(Progress(), nullptr);
        const QString said = StatusText();
        const QRegularExpressionMatch count =
            QRegularExpression(QStringLiteral("Effect render cancelled\\. .*?(\\d+) (pages|pictures) written")).match(said);
        ASSERT_TRUE(count.hasMatch()) << said.toStdString();
        const int written = count.captured(1).toInt();
        EXPECT_GE(written, shown - 1);
        EXPECT_GE(written, 4);
        EXPECT_LT(written, 61);
        if (QString::fromLatin1(c.name).endsWith(QStringLiteral(".avi"))) {
            EXPECT_EQ(pages_decoded(m_folder + "/cut_short.avi"), written);
            EXPECT_FALSE(QFileInfo::exists(m_folder + "/cut_short_key.avi"));
        } else {
            const QStringList pictures = QDir(m_folder).entryList({QStringLiteral("frame*.tga")}, QDir::Files, QDir::Name);
            EXPECT_EQ(pictures.size(), written);
            EXPECT_TRUE(QDir(m_folder).entryList({QStringLiteral("frame*_key.tga")}, QDir::Files).isEmpty());
            // Every picture written is whole: ImageMagick reads the last one.
            QString error;
            const QByteArray size = run_tool(QString::fromLatin1(identify_tool),
                                             {"-format", "%w %h", m_folder + u'/' + pictures.last()}, error);
            EXPECT_EQ(QString::fromLatin1(size).trimmed(), QStringLiteral("720 486")) << error.toStdString();
        }
    }
}

TEST_F(EffectRender, TheFirstLabelKnowsThePageCountAndEachNamesThePageBeingWritten)
{
    RenderFromTheMenu(QStringLiteral("To TGA Files"), QStringLiteral("count0000.tga"));
    // The label the dialog comes up with, before a page is written.
    QProgressDialog* dialog = Progress();
    ASSERT_NE(dialog, nullptr);
    const QString first = dialog->labelText();
    EXPECT_TRUE(first.startsWith(QStringLiteral("Rendering the fill: page 1 of 61"))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral("/count0000.tga"))) << first.toStdString();
    // Later labels name the file of the page they number.
    const QString later = WaitForPage(4, QStringLiteral("effect_render_count.png"));
    const QRegularExpressionMatch page = QRegularExpression(QStringLiteral("page (\\d+) of 61\n.*/count(\\d+)\\.tga")).match(later);
    ASSERT_TRUE(page.hasMatch()) << later.toStdString();
    EXPECT_EQ(page.captured(1).toInt(), page.captured(2).toInt() + 1) << later.toStdString();
    ASSERT_TRUE(WaitForTheEnd());
}

TEST_F(EffectRender, ARenderIntoAFolderThatCannotBeWrittenFailsAndRunsNoKeyPass)
{
    const QString locked = unwritable_folder(m_folder);
    struct CASE {
        const char* item;
        const char* name;
        const char* key;
    };
    const CASE cases[] = {
        {"To TGA Files", "locked0000.tga", "locked0000_key.tga"},
        {"To AVI File", "locked.avi", "locked_key.avi"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        RenderFromTheMenu(QString::fromLatin1(c.item), QString::fromLatin1(c.name), locked);
        bool key_pass = false;
        ASSERT_TRUE(run_events_until(
            [&] {
                if (QProgressDialog* dialog = Progress())
                    key_pass = key_pass || dialog->labelText().contains(QStringLiteral("Rendering the key"));
                return !effect_file_render_running();
            },
            600000));
        EXPECT_FALSE(key_pass) << "the key pass ran after the fill failed";
        const QString said = StatusText();
        EXPECT_TRUE(said.startsWith(QStringLiteral("Effect render failed after 0 pages: "))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("complete"))) << said.toStdString();
        EXPECT_TRUE(read_program_log().contains(said)) << "the log does not say: " << said.toStdString();
        EXPECT_FALSE(QFileInfo::exists(locked + u'/' + QString::fromLatin1(c.name)));
        EXPECT_FALSE(QFileInfo::exists(locked + u'/' + QString::fromLatin1(c.key)));
    }
}
} // namespace
