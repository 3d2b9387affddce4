// The clocks window on a time the test moves: a clocks file of the test's own, the window
// opened on it with the clock channel heard, and the Configure Clock dialog run by a script.
#pragma once

#include "clock_fake_time.h"

#include "core/notification.h"
#include "klang/presenter.h"
#include "video/clock_dialog.h"
#include "video/clocks.h"
#include "video/clocks_view.h"

#include <QComboBox>
#include <QDir>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
// Hears the clock channel.
class CLOCK_LISTENER : public NOTIFY_TARGET {
public:
    // Listening starts with construction, so an object made after the window is opened misses
    // whatever was sent before it.
    CLOCK_LISTENER() { clock_notifier().Subscribe(CLOCKS_VIEW::notify_clock_changed, this); }
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t) override
    {
        // The value that comes with the message is kept in order of arrival, repeats included, so
        // a test can check both the order and the number of notifications.
        if (message == CLOCKS_VIEW::notify_clock_changed)
            heard.push_back(int(wparam));
        return 0;
    }
    std::vector<int> heard;
};

// The answers the script gives the dialog. Type and format are used as list indexes, so they
// depend on the order of the entries in the dialog's two lists. Left as it is, it asks for a
// countdown of 10 s.
struct CLOCK_SETUP {
    int type = CClock::countdown;
    int hours = 0;
    int minutes = 0;
    int seconds = 10;
    int format = 0;
};

class ClocksWindow : public ::testing::Test {
protected:
    // The path and the dialog runner are set here, before a test opens a window, so the window
    // never works on another clocks file.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        CLOCKS_VIEW::SetFilePath(Path());
        // The script stands in for a person at the dialog. The title is noted first, so a refused
        // dialog is recorded too; an empty next_setup answers false, as a cancel would.
        previous_runner = CLOCKS_VIEW::SetDialogRunner([this](CLOCK_DIALOG& dialog) {
            titles.push_back(dialog.windowTitle());
            if (!next_setup)
                return false;
            dialog.TypeList()->setCurrentIndex(next_setup->type);
            dialog.FormatList()->setCurrentIndex(next_setup->format);
            dialog.HoursEdit()->setValue(next_setup->hours);
            dialog.MinutesEdit()->setValue(next_setup->minutes);
            dialog.SecondsEdit()->setValue(next_setup->seconds);
            return true;
        });
    }
    // The view goes before the document it is attached to. The runner captures this fixture, so
    // the previous one must be back before the fixture is gone.
    void TearDown() override
    {
        view.reset();
        document.reset();
        CLOCKS_VIEW::SetDialogRunner(previous_runner);
        CLOCKS_VIEW::SetFilePath(QString());
    }

    QString Path() const { return folder.path() + QStringLiteral("/clocks.clk"); }

    // The window over a file holding countdowns of the numbers given (10 s each).
    void OpenWith(const std::vector<int>& numbers)
    {
        CLOCK_LIST list;
        for (int number : numbers) {
            auto clock = std::make_unique<CClock>(0, 0, 0, 10);
            CClock::CONFIG config;
            config.type = CClock::countdown;
            clock->SetConfig(config);
            list.Insert(number, std::move(clock));
        }
        QString error;
        // The list goes through the real file, so the window opens on what was saved. A failed
        // save ends this helper before Open, leaving view null.
        ASSERT_TRUE(save_clocks_file(Path(), list, {}, &error)) << error.toStdString();
        Open();
    }
    void Open()
    {
        document = std::make_unique<CLOCKS_DOCUMENT>();
        view = std::make_unique<CLOCKS_VIEW>();
        view->AttachDocument(document.get());
        view->OnInitialUpdate();
        view->resize(300, 260);
    }
    std::vector<int> Numbers() const
    {
        std::vector<int> numbers;
        for (int i = 0; i < view->List().Count(); ++i)
            numbers.push_back(view->List().Row(i)->number);
        return numbers;
    }
    // Reads the disk and not the view, so it shows what was really saved. A failed load fails the
    // test and gives an empty list.
    std::vector<int> NumbersInFile() const
    {
        QString error;
        auto list = load_clocks_file(Path(), nullptr, &error);
        EXPECT_TRUE(list) << error.toStdString();
        std::vector<int> numbers;
        for (int i = 0; list && i < list->Count(); ++i)
            numbers.push_back(list->Row(i)->number);
        return numbers;
    }
    QString Cell(int row, int column) const
    {
        // A cell without an item reads as empty text, so a test cannot tell it from a blank one.
        const QTableWidgetItem* item = view->Table()->item(row, column);
        return item ? item->text() : QString();
    }
    static void SavePicture(QWidget* widget, const QString& name)
    {
        const QImage shot = widget->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
        QDir().mkpath(out);
        EXPECT_TRUE(shot.save(out + u'/' + name));
    }

    FAKE_CLOCK_TIME time;
    QTemporaryDir folder;
    SCRIPTED_PRESENTER presenter;
    // Takes the address of presenter, so it has to be declared after it: members are built in the
    // order of declaration and destroyed in reverse.
    PRESENTER_SCOPE presenter_scope{&presenter};
    std::optional<CLOCK_SETUP> next_setup;
    QStringList titles;
    CLOCKS_VIEW::DIALOG_RUNNER previous_runner;
    std::unique_ptr<CLOCKS_DOCUMENT> document;
    std::unique_ptr<CLOCKS_VIEW> view;
};
} // namespace
