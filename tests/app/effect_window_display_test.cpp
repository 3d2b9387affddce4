// The effect window on a real X display, at the sizes operators work on, bare and under a
// window manager (openbox): opened from File > Open with an effect file, chosen by name
// (`window select`) and shown after the "Sequence Playback" layout, it shows every control
// of its bar of a form inside the window, each on the screen as the control draws itself.
// The program runs in desk_window_peer, which tells where the window, the part of it that
// shows its form and each control stand; the screen is grabbed (ImageMagick's import) and
// the main window's place read from the X server (xwininfo). The screens are kept in the
// build folder's test-output.
#include "desk_window_display.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>

namespace
{
struct DESK {
    const char* size;
    bool window_manager;
};

void PrintTo(const DESK& desk, std::ostream* os)
{
    *os << desk.size << (desk.window_manager ? " under openbox" : " bare");
}

std::string desk_name(const testing::TestParamInfo<DESK>& info)
{
    return std::string(info.param.size) + (info.param.window_manager ? "_openbox" : "_bare");
}

const DESK desks[] = {{"1920x1080", false}, {"1920x1080", true}, {"1280x1024", false}, {"1280x1024", true}};

class EffectWindowOnDisplay : public DeskWindowDisplay, public testing::WithParamInterface<DESK> {
protected:
    // The program on a display of the case's size, with the macro; the desk has the keys
    // once the macro has said it is ready.
    void StartOnDesk(const QString& macro)
    {
        StopDisplay();
        StartDisplay(QString::fromLatin1(GetParam().size));
        if (GetParam().window_manager)
            StartWindowManager();
        ASSERT_NO_FATAL_FAILURE(StartDesk(WriteMacro(QStringLiteral("start.mcr"), macro + "\nmessage \"Desk: ready\"\n"),
                                          QStringLiteral("Desk: ready")));
    }

    // The main window's place on the screen as the X server gives it (xwininfo: the window
    // named for the program, its size and where it stands from the root); empty when unknown.
    QRect MainWindowPlace()
    {
        QString tree;
        if (OnDisplay(QStringLiteral("xwininfo"), {"-root", "-tree"}, &tree) != 0)
            return {};
        static const QRegularExpression line(QStringLiteral(
            "\\(\"[^\"]*\" \"Vellastro Pro\"\\)\\s+(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
        const QRegularExpressionMatch found = line.match(tree);
        return found.hasMatch() ? QRect(found.captured(3).toInt(), found.captured(4).toInt(),
                                        found.captured(1).toInt(), found.captured(2).toInt())
                                : QRect();
    }

    QString Name(const QString& what) const
    {
        return QStringLiteral("effect_window_%1_%2%3")
            .arg(what, QString::fromLatin1(GetParam().size),
                 GetParam().window_manager ? QStringLiteral("_openbox") : QString());
    }

    // The RMSE (0..1) between the screen and a control's own drawing over the control's place.
    static double Difference(const QImage& screen, const QImage& drawing, const QRect& place)
    {
        const QRect area = place & screen.rect();
        if (area.isEmpty() || drawing.isNull() || !drawing.rect().contains(area.translated(-place.topLeft())))
            return 1.0;
        double sum = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb a = screen.pixel(x, y);
                const QRgb b = drawing.pixel(x - place.x(), y - place.y());
                for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)})
                    sum += double(d) * d;
            }
        return std::sqrt(sum / (3.0 * area.width() * area.height())) / 255.0;
    }

    // The window worked in is the effect window: every control of its form lies inside the
    // part of the window that shows the form, inside the main window on the screen, and the
    // screen shows each as it draws itself.
    void ExpectTheWholeForm(const QString& what)
    {
        const STATE state = WaitForState([](const STATE& s) { return s.value("kind") == "17"; });
        ASSERT_EQ(state.value("kind").toStdString(), "17") << "the effect window is not the one worked in";
        const QString folder = Dir() + QStringLiteral("/controls_") + what;
        ASSERT_TRUE(QDir().mkpath(folder));
        QHash<QString, QRect> places;
        QImage screen;
        const auto shows_every_control = [&] {
            for (auto at = places.cbegin(); at != places.cend(); ++at)
                if (at.key().startsWith(QStringLiteral("control_")) &&
                    Difference(screen, QImage(QDir(folder).filePath(at.key() + QStringLiteral(".png"))), at.value()) >= 0.02)
                    return false;
            return true;
        };
        // The desk goes on laying out and painting for a while after the window came up.
        QElapsedTimer painting;
        painting.start();
        do {
            places = Places("form " + folder.toUtf8());
            screen = SteadyScreen(test_output_path(Name(what) + QStringLiteral(".png")));
            ASSERT_FALSE(screen.isNull());
        } while (!shows_every_control() && painting.elapsed() < 120000);

        const QRect window = places.value(QStringLiteral("window"));
        const QRect shown = places.value(QStringLiteral("shown"));
        const QRect main = MainWindowPlace();
        ASSERT_FALSE(shown.isEmpty()) << "the effect window is not on the screen";
        ASSERT_FALSE(main.isEmpty()) << "the X server does not know the main window";
        const auto text = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
        };
        EXPECT_TRUE(main.contains(window)) << "the window " << text(window) << " leaves the main window " << text(main);
        int controls = 0;
        for (auto at = places.cbegin(); at != places.cend(); ++at) {
            if (!at.key().startsWith(QStringLiteral("control_")))
                continue;
            ++controls;
            SCOPED_TRACE(at.key().toStdString());
            EXPECT_TRUE(shown.contains(at.value()))
                << "the control at " << text(at.value()) << " is not inside the part " << text(shown)
                << " of the window " << text(window) << " that shows the form";
            const double rmse =
                Difference(screen, QImage(QDir(folder).filePath(at.key() + QStringLiteral(".png"))), at.value());
            EXPECT_LT(rmse, 0.02) << "the screen does not show the control as it draws itself (RMSE " << rmse << ")";
        }
        // Channel, Effect, Layers, Rate and Units with their labels, the list button,
        // Options, Motion, Hold, STOP, PAWS and RUN.
        EXPECT_GE(controls, 17);
    }
};

class EffectWindowFromTheFileMenu : public EffectWindowOnDisplay {};
class EffectWindowChosenByName : public EffectWindowOnDisplay {};
class EffectWindowAfterSequencePlayback : public EffectWindowOnDisplay {};

// File > Open, and the effect file's name typed into the program's open dialog.
TEST_P(EffectWindowFromTheFileMenu, ShowsItsWholeForm)
{
    const QString effect = Dir() + QStringLiteral("/dissolve.efx");
    ASSERT_TRUE(QFile::copy(source_path(QStringLiteral("fuzz/corpus/effect_doc/dissolve.efx")), effect));
    ASSERT_NO_FATAL_FAILURE(StartOnDesk(QStringLiteral("view_show preview")));
    ASSERT_NO_FATAL_FAILURE(ChooseRow(OpenMenu(QStringLiteral("alt+f")), QStringLiteral("&Open...")));
    ASSERT_FALSE(WaitForDialog().isEmpty());
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+a"}));
    ASSERT_EQ(XdoTool({"type", "--delay", "20", effect}), 0);
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    ASSERT_TRUE(WaitForTheDesk());
    ASSERT_EQ(WaitForState([&](const STATE& s) { return s.value("path") == effect; }).value("path").toStdString(),
              effect.toStdString());
    ExpectTheWholeForm(QStringLiteral("opened"));
}

TEST_P(EffectWindowChosenByName, ShowsItsWholeForm)
{
    ASSERT_NO_FATAL_FAILURE(StartOnDesk(QStringLiteral("window select \"Effect - Untitled\"")));
    ExpectTheWholeForm(QStringLiteral("selected"));
}

TEST_P(EffectWindowAfterSequencePlayback, ShowsItsWholeForm)
{
    ASSERT_NO_FATAL_FAILURE(StartOnDesk(
        QStringLiteral("window load_layout \"Sequence Playback\"\nwindow select \"Effect - Untitled\"")));
    ExpectTheWholeForm(QStringLiteral("after_playback"));
}

INSTANTIATE_TEST_SUITE_P(Desks, EffectWindowFromTheFileMenu, testing::ValuesIn(desks), desk_name);
INSTANTIATE_TEST_SUITE_P(Desks, EffectWindowChosenByName, testing::ValuesIn(desks), desk_name);
INSTANTIATE_TEST_SUITE_P(Desks, EffectWindowAfterSequencePlayback, testing::ValuesIn(desks), desk_name);
} // namespace
