// The File Save Options and File Open Options dialogs, driven by clicks: what they show,
// what OK stores and that Cancel stores nothing, reached the way the file dialog's Options
// button reaches them. Screenshots go to the build folder's test-output.
#include "fileio/file_options_dialogs.h"

#include "klang/settings.h"
#include "fileio/picture_filters.h"
#include "fileio/picture_import.h"
#include "fileio/vii_codec.h"
#include "klang/command_language.h"
#include "platform/control_table.h"
#include "shell/file_options.h"
#include "support/test_env.h"
#include "pixels/video_raster.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QImage>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>

namespace
{
// Clicks through the save and open options dialogs and compares the shared settings before and
// after. RunWith puts a script into the run_modal hook; run_file_save_options or
// run_file_open_options then builds the dialog, the script clicks in it, and OK or Cancel decides
// whether the settings change. Tests that only look at what is shown build the dialog directly on
// a clone of the settings. The fixture starts the settings afresh, fixes the current raster at 720
// by 486, and puts hooks and raster back afterwards.
class FileOptionsDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Order matters: old settings are released and the command language started before the
        // pointer is fetched, and that pointer is good only until TearDown releases the settings
        // again.
        release_settings();
        start_command_language();
        settings = GetSettings();
        ASSERT_NE(settings, nullptr);
        // The hooks are copied before install_file_options_dialogs runs below, so that TearDown
        // returns to the state from before this test.
        saved_options = file_options_hooks();
        saved_dialogs = file_options_dialog_hooks();
        saved_pictures = picture_import_hooks();
        saved_raster = current_raster();
        // Every expected 720, 486 and NTSC in the tests below comes from this raster.
        set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 2);
        install_file_options_dialogs();
        folder = test_root_dir() + "/file_options_dialogs";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        set_file_options_hooks(saved_options);
        file_options_dialog_hooks() = saved_dialogs;
        set_picture_import_hooks(saved_pictures);
        set_current_raster(saved_raster, 2);
        // The hooks and the raster go back first; the language stops before the settings are
        // released, the reverse of SetUp.
        stop_command_language();
        release_settings();
    }

    static void Click(QWidget* item)
    {
        ASSERT_NE(item, nullptr);
        // Six pixels from the left edge and halfway down hits the indicator of a radio button or
        // check box. The centre of a wide control may lie beyond its label, where a click does
        // nothing.
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
    }
    static void Shoot(QWidget& dialog, const char* name)
    {
        // Unlike the scripts' dialogs, those built directly in a test have not been shown yet, and
        // the wait below needs a visible window.
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 60000));
        const QImage shot = dialog.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
        QDir().mkpath(out);
        const QString file = out + u'/' + QString::fromLatin1(name);
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
        std::printf("file options screenshot: %s\n", qPrintable(QDir::cleanPath(file)));
    }
    // The dialogs run through the hook: the script gets the dialog, shown, and ends it.
    void RunWith(std::function<void(DIVUD_DIALOG&)> script)
    {
        // The script is copied into the hook and stays there until it is replaced, so anything it
        // captures by reference must still exist when the dialog runs. It has to click OK or
        // Cancel itself, since nothing else ends the dialog.
        file_options_dialog_hooks().run_modal = [script](DIVUD_DIALOG& dialog) {
            dialog.show();
            script(dialog);
            return dialog.result();
        };
    }

    SETTINGS* settings = nullptr;
    QString folder;
    FILE_OPTIONS_HOOKS saved_options;
    FILE_OPTIONS_DIALOG_HOOKS saved_dialogs;
    PICTURE_IMPORT_HOOKS saved_pictures;
    VIDEO_RASTER saved_raster;
};

TEST_F(FileOptionsDialogsTest, SaveOptionsStoreTheFiveValuesOnOkAndNothingOnCancel)
{
    struct CASE {
        const char* name;
        int glyph_record;
        int shown;        // the radio index shown
        int stored;       // glyph_record after OK
    };
    // A value outside 0 to 2 shows the last radio button, and OK then stores what is shown: 5 is
    // displayed as 2 and saved as 2.
    const CASE cases[] = {
        {"always", 0, 0, 0},
        {"never", 1, 1, 1},
        {"sometimes", 2, 2, 2},
        {"out of range", 5, 2, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // All five values are set again in every pass. The four switches hold a mix of 0 and 1,
        // and OK without touching them must give back the same mix.
        settings->glyph_record = c.glyph_record;
        settings->auto_comment = 0;
        settings->bitmap_record = 1;
        settings->use_file_compression = 1;
        settings->export_with_key = 0;
        // Stays -1 if the script never ran, which no case expects.
        int shown = -1;
        RunWith([&](DIVUD_DIALOG& dialog) {
            // The cast holds because run_file_save_options, called below, opens this kind of
            // dialog.
            shown = static_cast<FILE_SAVE_OPTIONS_DLG&>(dialog).GlyphChoice();
            Click(dlg_item(&dialog, FILE_SAVE_OPTIONS_DLG::id_ok));
        });
        // Starting at -1 shows that the caller's variable is really written, since the expected
        // value is 0.
        int32_t auto_comment = -1;
        EXPECT_TRUE(run_file_save_options(nullptr, &auto_comment));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(settings->glyph_record, c.stored);
        EXPECT_EQ(settings->auto_comment, 0);
        EXPECT_EQ(auto_comment, 0);
        EXPECT_EQ(settings->bitmap_record, 1);
        EXPECT_EQ(settings->use_file_compression, 1);
        EXPECT_EQ(settings->export_with_key, 0);
    }

    // Every box changed, then Cancel: nothing is stored.
    settings->glyph_record = 5;
    RunWith([](DIVUD_DIALOG& dialog) {
        // One click each: the first picks a radio button, the other four flip their check boxes.
        for (int id : {FILE_SAVE_OPTIONS_DLG::id_glyphs_never, FILE_SAVE_OPTIONS_DLG::id_auto_comment,
                       FILE_SAVE_OPTIONS_DLG::id_bitmap, FILE_SAVE_OPTIONS_DLG::id_compression,
                       FILE_SAVE_OPTIONS_DLG::id_key})
            Click(dlg_item(&dialog, id));
        Click(dlg_item(&dialog, FILE_SAVE_OPTIONS_DLG::id_cancel));
    });
    // The pointer for the comment choice is optional and left out here.
    EXPECT_FALSE(run_file_save_options(nullptr));
    EXPECT_EQ(settings->glyph_record, 5);
    EXPECT_EQ(settings->auto_comment, 0);
    EXPECT_EQ(settings->bitmap_record, 1);
    EXPECT_EQ(settings->use_file_compression, 1);
    EXPECT_EQ(settings->export_with_key, 0);

    // The same changes with OK are all stored, and the comment choice reaches the caller.
    RunWith([](DIVUD_DIALOG& dialog) {
        for (int id : {FILE_SAVE_OPTIONS_DLG::id_glyphs_never, FILE_SAVE_OPTIONS_DLG::id_auto_comment,
                       FILE_SAVE_OPTIONS_DLG::id_bitmap, FILE_SAVE_OPTIONS_DLG::id_compression,
                       FILE_SAVE_OPTIONS_DLG::id_key})
            Click(dlg_item(&dialog, id));
        Click(dlg_item(&dialog, FILE_SAVE_OPTIONS_DLG::id_ok));
    });
    // The settings are still as they were before Cancel, so the same clicks turn the switches 0,
    // 1, 1, 0 into 1, 0, 0, 1 and the glyph choice from 5 into 1.
    int32_t auto_comment = 0;
    EXPECT_TRUE(run_file_save_options(nullptr, &auto_comment));
    EXPECT_EQ(settings->glyph_record, 1);
    EXPECT_EQ(settings->auto_comment, 1);
    EXPECT_EQ(auto_comment, 1);
    EXPECT_EQ(settings->bitmap_record, 0);
    EXPECT_EQ(settings->use_file_compression, 0);
    EXPECT_EQ(settings->export_with_key, 1);
}

TEST_F(FileOptionsDialogsTest, SaveOptionsShowTheCurrentRaster)
{
    // The dialog works on a copy, so looking at it cannot alter the shared settings. The copy is
    // declared first and therefore outlives the dialog.
    KPTR<SETTINGS> copy(static_cast<SETTINGS*>(settings->Clone()));
    FILE_SAVE_OPTIONS_DLG dialog(*copy);
    auto text = [&](int id) { return qobject_cast<QLineEdit*>(dlg_item(&dialog, id))->text(); };
    EXPECT_EQ(text(FILE_SAVE_OPTIONS_DLG::id_width), QStringLiteral("720"));
    EXPECT_EQ(text(FILE_SAVE_OPTIONS_DLG::id_height), QStringLiteral("486"));
    EXPECT_EQ(text(FILE_SAVE_OPTIONS_DLG::id_standard), QStringLiteral("NTSC"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("File Save Options"));
    Shoot(dialog, "file_save_options.png");
}

TEST_F(FileOptionsDialogsTest, AJpegHasNoResolutionAndOffersHowToFormat)
{
    // Installed for this test only; TearDown brings back the saved import hooks.
    install_picture_library_hooks();
    const QString photo = folder + "/photo.jpg";
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    ASSERT_TRUE(image.save(photo, "JPG"));
    // The two settings differ, so the Choice of 1 checked below can only have come from
    // unknown_resolution.
    settings->unknown_resolution = 1;
    settings->nonnative_aspect = 2;

    KPTR<SETTINGS> copy(static_cast<SETTINGS*>(settings->Clone()));
    FILE_OPEN_OPTIONS_DLG dialog(photo, *copy);
    EXPECT_EQ(dialog.Mode(), FILE_OPEN_OPTIONS_DLG::mode_unknown_resolution);
    EXPECT_EQ(dialog.FieldText(FILE_OPEN_OPTIONS_DLG::id_group_label), QStringLiteral("How to format:"));
    EXPECT_EQ(dialog.FieldText(FILE_OPEN_OPTIONS_DLG::id_file_standard), QStringLiteral("Unknown"));
    EXPECT_EQ(dialog.FieldText(FILE_OPEN_OPTIONS_DLG::id_file_width), QStringLiteral("320"));
    EXPECT_EQ(dialog.FieldText(FILE_OPEN_OPTIONS_DLG::id_file_height), QStringLiteral("200"));
    EXPECT_EQ(dialog.Choice(), 1);
    Shoot(dialog, "file_open_options_jpeg.png");

    struct CASE {
        int id;
        const char* width;
        const char* height;
    };
    // Scale to full screen fills the raster; no scaling keeps the file's own size.
    const CASE cases[] = {
        {FILE_OPEN_OPTIONS_DLG::id_choice_0, "720", "486"},
        {FILE_OPEN_OPTIONS_DLG::id_choice_3, "320", "200"},
    };
    // The opened size follows each click at once, without OK. The same 320 by 200 picture shows
    // 720 by 486 for the first choice and its own size for the last, and the standard stays NTSC
    // in both.
    for (const CASE& c : cases) {
        Click(dlg_item(&dialog, c.id));
        EXPECT_EQ(dialog.FieldText(FILE_OPEN_OPTIONS_DLG::id_open_width).toStdString(), c.width);
        EXPECT_EQ(dialog.FieldText(FILE_OPEN_OPTIONS_DLG::id_open_height).toStdString(), c.height);
        EXPECT_EQ(dialog.FieldText(FILE_OPEN_OPTIONS_DLG::id_open_standard), QStringLiteral("NTSC"));
    }

    // Through the Options button's road: OK stores the choice of this mode only; Cancel nothing.
    RunWith([](DIVUD_DIALOG& dialog) {
        // The third radio button stands for the stored value 2. The setting is 1 beforehand, so it
        // shows whether Cancel and then OK wrote it.
        Click(dlg_item(&dialog, FILE_OPEN_OPTIONS_DLG::id_choice_2));
        Click(dlg_item(&dialog, FILE_OPEN_OPTIONS_DLG::id_cancel));
    });
    EXPECT_FALSE(run_file_open_options(nullptr, photo));
    EXPECT_EQ(settings->unknown_resolution, 1);
    RunWith([](DIVUD_DIALOG& dialog) {
        Click(dlg_item(&dialog, FILE_OPEN_OPTIONS_DLG::id_choice_2));
        Click(dlg_item(&dialog, FILE_OPEN_OPTIONS_DLG::id_ok));
    });
    EXPECT_TRUE(run_file_open_options(nullptr, photo));
    EXPECT_EQ(settings->unknown_resolution, 2);
    EXPECT_EQ(settings->nonnative_aspect, 2);
}

TEST_F(FileOptionsDialogsTest, APictureOfTheCurrentAspectHidesTheGroupAndNoPictureShowsNothing)
{
    // A VII still is made for a 4:3 raster, as the current one is.
    QByteArray header(VII_CODEC::header_size, '\0');
    // Only a header is written, with no picture data behind it. Sizes go low byte first: 640 is 2
    // * 256 + 128, so the bytes are 128 and 2; 480 is 256 + 224, so they are 224 and 1.
    header[0] = char(0xEF), header[1] = char(0xBD), header[2] = char(200);
    header[8] = char(640 & 255), header[9] = char(640 >> 8), header[10] = char(480 & 255), header[11] = char(480 >> 8);
    const QString still = folder + "/still.vii";
    {
        // The inner block closes the file, so the header is on disk before a dialog reads it.
        QFile file(still);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(header);
    }
    settings->nonnative_aspect = 1;
    settings->unknown_resolution = 3;
    KPTR<SETTINGS> copy(static_cast<SETTINGS*>(settings->Clone()));
    {
        FILE_OPEN_OPTIONS_DLG dialog(still, *copy);
        EXPECT_EQ(dialog.Mode(), FILE_OPEN_OPTIONS_DLG::mode_none);
        // The dialog has not been shown yet, so isVisible would be false for every item. isHidden
        // is true only for items that were hidden explicitly.
        EXPECT_TRUE(dlg_item(&dialog, FILE_OPEN_OPTIONS_DLG::id_group_label)->isHidden());
        EXPECT_TRUE(dlg_item(&dialog, FILE_OPEN_OPTIONS_DLG::id_choice_0)->isHidden());
        EXPECT_EQ(dialog.FieldText(FILE_OPEN_OPTIONS_DLG::id_file_width), QStringLiteral("640"));
        // Converted to the current raster by the nonnative-aspect rule.
        EXPECT_EQ(dialog.FieldText(FILE_OPEN_OPTIONS_DLG::id_open_width), QStringLiteral("720"));
        // The 640 by 480 still is opened at the full raster size, although no choice is offered
        // for it.
        EXPECT_EQ(dialog.FieldText(FILE_OPEN_OPTIONS_DLG::id_open_height), QStringLiteral("486"));
        Shoot(dialog, "file_open_options_vii.png");
    }
    // A folder's name is no picture: empty fields, no group, and OK changes nothing.
    {
        // The trailing slash leaves no file name, as when only a folder is chosen in the file
        // dialog.
        FILE_OPEN_OPTIONS_DLG dialog(folder + u'/', *copy);
        EXPECT_EQ(dialog.Mode(), FILE_OPEN_OPTIONS_DLG::mode_none);
        EXPECT_TRUE(dlg_item(&dialog, FILE_OPEN_OPTIONS_DLG::id_choice_0)->isHidden());
        for (int id : {FILE_OPEN_OPTIONS_DLG::id_file_width, FILE_OPEN_OPTIONS_DLG::id_open_width,
                       FILE_OPEN_OPTIONS_DLG::id_file_standard, FILE_OPEN_OPTIONS_DLG::id_open_standard})
            EXPECT_TRUE(dialog.FieldText(id).isEmpty()) << id;
    }
    RunWith([](DIVUD_DIALOG& dialog) {
        // The radio button is hidden in this mode, but the click is sent to it anyway. Choice 0
        // differs from the stored 1 and 3, so writing it to either setting would show.
        Click(dlg_item(&dialog, FILE_OPEN_OPTIONS_DLG::id_choice_0));
        Click(dlg_item(&dialog, FILE_OPEN_OPTIONS_DLG::id_ok));
    });
    // OK still reports true, even though this mode has no setting to store.
    EXPECT_TRUE(run_file_open_options(nullptr, still));
    EXPECT_EQ(settings->nonnative_aspect, 1);
    EXPECT_EQ(settings->unknown_resolution, 3);
}
} // namespace
