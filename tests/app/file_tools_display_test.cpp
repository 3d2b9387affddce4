// The file tools of the File menu in the real program on a display with no window manager,
// worked with real keys and clicks: the Block File Utility given two files of one number
// (cut1 and cut01) refuses to give both one name and, where one of them keeps its name,
// asks before the other replaces it (Enter keeps it); Copy Files and Copy Directories
// refuse OK while the target is empty or relative, and nothing lands in the root. The
// pictures of the screen go to the build folder's test-output.
#include "saved_pictures.h"
#include "virtual_display.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <unistd.h>

namespace
{
class FileToolsOnDisplay : public XdotoolDisplayRun {
protected:
    void SetUp() override
    {
        XdotoolDisplayRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        program = Start({"verbose", WriteMacro("ready.mcr", "message \"File tools ready\"\n")});
        ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
        ASSERT_TRUE(WaitForLog("File tools ready")) << Log().toStdString();
        ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
        ASSERT_TRUE(WaitForFocus("Vellastro Pro")) << "the main window never got the keyboard";
    }
    void TearDown() override
    {
        if (program && program->state() == QProcess::Running) {
            ::kill(pid_t(program->processId()), SIGTERM);
            EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
        }
        VirtualDisplayRun::TearDown();
    }

    int XdoTool(const QStringList& arguments, QString* output = nullptr)
    {
        return OnDisplay("xdotool", arguments, output);
    }
    QString Focused()
    {
        QString name;
        return XdoTool({"getwindowfocus", "getwindowname"}, &name) == 0 ? name.trimmed() : QString();
    }
    // Waits until the window with the keyboard is named so (a box has the program's name).
    bool WaitForFocus(const QString& name)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 120000) {
            if (Focused().contains(name))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // Waits until the keyboard has left the window named so: a box came up above it.
    bool WaitForFocusToLeave(const QString& name)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 120000) {
            const QString focused = Focused();
            if (!focused.isEmpty() && !focused.contains(name))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // The place of the visible window of that name on the screen. (A search that meets some
    // other window going away is asked again by OnDisplay.) A window found that goes away
    // before its place is read (the case before's dialog of that name, closing) is looked for
    // again, until a place is read or a minute has passed.
    QRect WindowPlace(const QString& name)
    {
        QString found;
        QString shell;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            found.clear();
            shell.clear();
            if (XdoTool({"search", "--sync", "--onlyvisible", "--name", name}, &found) == 0) {
                const QString window = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
                if (!window.isEmpty() && XdoTool({"getwindowgeometry", "--shell", window}, &shell) == 0)
                    break;
            }
            if (clock.elapsed() > 60000)
                return {};
            QThread::msleep(50);
        }
        auto value = [&shell](const char* key) {
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key))).match(shell);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    }
    // A click at the point of the dialog (its own pixels: the controls' table places them so).
    void Click(const QRect& dialog, int x, int y, const QString& modifiers = QString())
    {
        ASSERT_EQ(XdoTool({"mousemove", "--sync", QString::number(dialog.x() + x), QString::number(dialog.y() + y)}),
                  0);
        if (!modifiers.isEmpty())
            ASSERT_EQ(XdoTool({"keydown", modifiers}), 0);
        ASSERT_EQ(XdoTool({"click", "1"}), 0);
        if (!modifiers.isEmpty())
            ASSERT_EQ(XdoTool({"keyup", modifiers}), 0);
    }
    // Replaces the text of the edit at the point with what is typed.
    void TypeInto(const QRect& dialog, int x, int y, const QString& text)
    {
        Click(dialog, x, y);
        ASSERT_EQ(XdoTool({"key", "ctrl+a"}), 0);
        if (text.isEmpty())
            ASSERT_EQ(XdoTool({"key", "BackSpace"}), 0);
        else
            ASSERT_EQ(XdoTool({"type", "--delay", "20", text}), 0);
    }
    // The window that has the keyboard (its X id), empty when none.
    QString FocusedWindow()
    {
        QString id;
        return XdoTool({"getwindowfocus"}, &id) == 0 ? id.trimmed() : QString();
    }
    // A box came up over the dialog: its picture, then the key that answers it; returns once
    // the box has gone (the keyboard is elsewhere: the dialog, or a box that follows).
    void AnswerBox(const QString& dialog_name, const QString& picture, const QString& key)
    {
        ASSERT_TRUE(WaitForFocusToLeave(dialog_name)) << "no box came up: " << picture.toStdString();
        const QString box = FocusedWindow();
        ASSERT_FALSE(box.isEmpty());
        EXPECT_TRUE(Screenshot(test_output_path(picture)));
        ASSERT_EQ(XdoTool({"key", key}), 0);
        QElapsedTimer clock;
        clock.start();
        while (FocusedWindow() == box && clock.elapsed() < 120000)
            QThread::msleep(50);
        ASSERT_NE(FocusedWindow(), box) << "the box did not go: " << picture.toStdString();
    }
    static QByteArray Hash(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "missing";
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    }
    QStringList Names(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QProcess* program = nullptr;
};

TEST_F(FileToolsOnDisplay, BlockUtilityNeverLetsTwoFilesOfOneNumberLoseOne)
{
    const QString folder = Dir() + "/block";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"cut1.kvo", "cut01.kvo"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("the file ") + name);
    }
    const QByteArray cut1 = Hash(folder + "/cut1.kvo");
    const QByteArray cut01 = Hash(folder + "/cut01.kvo");

    // The File menu's "U" names Update Editor first, Block File Utility second. The row keys
    // go once the drop-down holds the keyboard: typed before, they reach the desk behind it.
    ASSERT_TRUE(OpenMenuByKey("alt+f")) << "the File menu did not open";
    for (const char* key : {"u", "u", "Return"})
        ASSERT_EQ(XdoTool({"key", key}), 0);
    const QString title = QStringLiteral("Block File Utility");
    const QRect dialog = WindowPlace(title);
    ASSERT_TRUE(dialog.isValid()) << "the Block File Utility did not open";
    ASSERT_TRUE(WaitForFocus(title));
    TypeInto(dialog, 260, 19, folder);          // input folder
    TypeInto(dialog, 170, 101, "cut");          // input prefix
    TypeInto(dialog, 170, 157, "5");            // first number
    Click(dialog, 117, 240);                    // the input list's first row, then all of it
    ASSERT_EQ(XdoTool({"key", "ctrl+a"}), 0);
    EXPECT_TRUE(Screenshot(test_output_path("file_tools_block_selected.png")));

    // First number 5: both would become cut5.kvo. Move and Copy are refused, naming both.
    const struct {
        const char* button;
        int x;
        const char* done;
    } refusals[] = {{"move", 168, "moved"}, {"copy", 60, "copied"}};
    int logged = 0;
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.button);
        Click(dialog, r.x, 475);
        AnswerBox(title, QStringLiteral("file_tools_block_%1_refused.png").arg(QLatin1String(r.button)), "Return");
        ASSERT_TRUE(WaitForFocus(title));
        ASSERT_TRUE(WaitForLog("Block File Utility: nothing was", ++logged)) << Log().toStdString();
        EXPECT_TRUE(Log().contains(QStringLiteral("Block File Utility: nothing was %1: 'cut01.kvo', 'cut1.kvo' would "
                                                  "all become 'cut5.kvo'")
                                       .arg(QLatin1String(r.done))))
            << Log().toStdString();
        EXPECT_EQ(Names(folder), (QStringList{"cut01.kvo", "cut1.kvo"}));
        EXPECT_EQ(Hash(folder + "/cut1.kvo"), cut1);
        EXPECT_EQ(Hash(folder + "/cut01.kvo"), cut01);
    }

    // First number 1: cut1 keeps its name, cut01 would replace it. Move asks first (OK),
    // then whether to replace cut1: Enter is No, and cut1 stays as it was.
    TypeInto(dialog, 170, 157, "1");
    Click(dialog, 168, 475);
    AnswerBox(title, "file_tools_block_rename_question.png", "Return");
    AnswerBox(title, "file_tools_block_replace_question.png", "Return");
    ASSERT_TRUE(WaitForFocus(title));
    EXPECT_EQ(Names(folder), (QStringList{"cut01.kvo", "cut1.kvo"}));
    EXPECT_EQ(Hash(folder + "/cut1.kvo"), cut1);
    EXPECT_EQ(Hash(folder + "/cut01.kvo"), cut01);
    Click(dialog, 394, 475);   // Exit
}

TEST_F(FileToolsOnDisplay, CopyDialogsRefuseATargetThatIsNoFullFolder)
{
    // A source named nowhere else: a copy into the root would be seen there.
    const QString name = QStringLiteral("files8_probe_%1.kvo").arg(::getpid());
    const QString source = Dir() + "/sources/" + name;
    ASSERT_TRUE(QDir().mkpath(Dir() + "/sources"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("probe");
    }
    struct DIALOG_CASE {
        const char* title;
        const char* menu_keys;   // in the File menu, from Block File Utility (its second "U")
        int target_y;
        int ok_y;
        int cancel_y;
    };
    const DIALOG_CASE dialogs[] = {
        {"Copy Files ...", "Down", 229, 302, 332},
        {"Copy Directories ...", "Down Down", 257, 330, 360},
    };
    for (const DIALOG_CASE& d : dialogs) {
        SCOPED_TRACE(d.title);
        ASSERT_TRUE(WaitForFocus("Vellastro Pro"));
        ASSERT_TRUE(OpenMenuByKey("alt+f")) << "the File menu did not open";
        for (const char* key : {"u", "u"})
            ASSERT_EQ(XdoTool({"key", key}), 0);
        for (const QString& key : QString::fromLatin1(d.menu_keys).split(u' '))
            ASSERT_EQ(XdoTool({"key", key}), 0);
        ASSERT_EQ(XdoTool({"key", "Return"}), 0);
        const QString title = QString::fromLatin1(d.title);
        const QRect dialog = WindowPlace(title);
        ASSERT_TRUE(dialog.isValid()) << "the dialog did not open";
        ASSERT_TRUE(WaitForFocus(title));
        if (title.startsWith(u"Copy Files")) {
            // Add: the program's open-file dialog, the source's path typed into it.
            Click(dialog, 395, 40);
            ASSERT_TRUE(WaitForFocusToLeave(title));
            ASSERT_EQ(XdoTool({"type", "--delay", "20", source}), 0);
            ASSERT_EQ(XdoTool({"key", "Return"}), 0);
            ASSERT_TRUE(WaitForFocus(title));
        }
        for (const char* target : {"", "backup"}) {
            SCOPED_TRACE(target);
            TypeInto(dialog, 170, d.target_y, QString::fromLatin1(target));
            Click(dialog, 395, d.ok_y);
            AnswerBox(title,
                      QStringLiteral("file_tools_%1_%2_refused.png")
                          .arg(title.startsWith(u"Copy Files") ? "files" : "dirs", *target ? "relative" : "empty"),
                      "Return");
            ASSERT_TRUE(WaitForFocus(title));
            // Still open: OK was refused.
            EXPECT_TRUE(WindowPlace(title).isValid());
        }
        Click(dialog, 395, d.cancel_y);
        ASSERT_TRUE(WaitForFocus("Vellastro Pro"));
    }
    EXPECT_FALSE(QFileInfo::exists("/" + name));
    EXPECT_FALSE(QFileInfo::exists(Dir() + "/backup"));
    EXPECT_FALSE(Log().contains("FILE COPY RESULTS")) << Log().toStdString();
}
} // namespace
