// The desk of a first start on a real X display with no window manager (Xvfb), at the sizes
// operators work on: on the screen the Tools window shows both rows of its buttons whole, and
// the style and shader windows show their forms' right edges, with no sideways scroll bar.
// The program runs in a process of its own (browser_window_peer) that draws each form by
// itself and tells where it lies; the screen is grabbed and each form's picture there is
// held against its own drawing by ImageMagick. The pictures are kept in the build folder's
// test-output.
#include "saved_pictures.h"
#include "peer_on_display.h"
#include "support/imagemagick_tools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <cmath>

namespace
{
class FirstStartFormsOnDisplay : public PEER_ON_DISPLAY {
protected:
    // Its displays, of the sizes its cases need, are started by the cases.
    FirstStartFormsOnDisplay() : PEER_ON_DISPLAY(QString()) {}


    // The RMSE between a part of the screen and the same part of a form's own drawing (the
    // part given in screen places; the form lies at `form` on the screen).
    double Difference(const QImage& screen, const QString& drawing, const QRect& form, const QRect& part,
                      const QString& name)
    {
        const QRect area = part & form & screen.rect();
        if (area.isEmpty())
            return 1.0;
        const QString on_screen = test_output_path(name + QStringLiteral("_screen.png"));
        const QString drawn = test_output_path(name + QStringLiteral("_drawn.png"));
        if (!screen.copy(area).save(on_screen) || !QImage(drawing).copy(area.translated(-form.topLeft())).save(drawn))
            return 1.0;
        return imagemagick_rmse(on_screen, drawn);
    }

    // Whether the screen shows every Tools button and the style and shader forms' right
    // edges as their own drawings, by the same measure as ImageMagick's (RMSE under 0.02),
    // reckoned here: it is asked of every picture while the desk paints.
    static bool ShowsTheForms(const QImage& screen, const QString& folder, const QHash<QString, QRect>& places)
    {
        int buttons = 0;
        for (auto at = places.cbegin(); at != places.cend(); ++at) {
            QRect part = at.value();
            if (at.key().startsWith(QStringLiteral("form_10_button")))
                ++buttons;
            else if (at.key() == QStringLiteral("form_3") || at.key() == QStringLiteral("form_8")) {
                const QRect shown = places.value(QStringLiteral("shown_") + at.key().mid(5));
                part = QRect(part.right() - 39, shown.top(), 40, shown.height());
            } else
                continue;
            const QRect area = part & at.value() & screen.rect();
            const QImage drawing(QDir(folder).filePath(at.key() + QStringLiteral(".png")));
            if (area.isEmpty() || !drawing.rect().contains(area.translated(-at.value().topLeft())))
                return false;
            double sum = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QRgb a = screen.pixel(x, y);
                    const QRgb b = drawing.pixel(x - at.value().x(), y - at.value().y());
                    for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)})
                        sum += double(d) * d;
                }
            if (std::sqrt(sum / (3.0 * area.width() * area.height())) / 255.0 >= 0.02)
                return false;
        }
        return buttons >= 10 && places.contains(QStringLiteral("form_3")) && places.contains(QStringLiteral("form_8"));
    }
};

TEST_F(FirstStartFormsOnDisplay, TheToolsRowsAndTheStyleAndShaderFormsRightEdgesAreOnTheScreen)
{
    int starts = 0;
    for (const char* size : {"1920x1080", "1280x1024"}) {
        SCOPED_TRACE(size);
        ++starts;
        StartDisplay(QString::fromLatin1(size));
        // A start with the program's own settings and start-up layout (the one before left
        // none: it was ended before it could save them).
        ASSERT_TRUE(StartPeer(QStringLiteral(BROWSER_WINDOW_PEER),
                              {QStringLiteral("verbose"), WriteMacro(QStringLiteral("first_start.mcr"), QStringLiteral("message \"Started\"\n"))}));
        ASSERT_TRUE(WaitForLog(QStringLiteral("(splash closed): done"), starts)) << Log().toStdString();
        const QString name = QStringLiteral("first_start_%1").arg(QString::fromLatin1(size));
        const QString folder = Dir() + QStringLiteral("/forms_") + QString::fromLatin1(size);
        ASSERT_TRUE(QDir().mkpath(folder));
        // The desk goes on laying out and painting after its splash has closed (a slow or busy
        // machine may pause between two of its windows): the screen is read until it shows
        // each form as the form draws itself, then ImageMagick gives the verdict below.
        QHash<QString, QRect> places;
        QImage screen;
        QElapsedTimer painting;
        painting.start();
        do {
            places = Places("forms " + folder.toUtf8());
            screen = SteadyScreen(test_output_path(name + QStringLiteral(".png")));
            ASSERT_FALSE(screen.isNull());
        } while (!ShowsTheForms(screen, folder, places) && painting.elapsed() < 120000);

        // The Tools window's buttons, each on the screen as it draws itself.
        int buttons = 0;
        for (auto at = places.cbegin(); at != places.cend(); ++at) {
            if (!at.key().startsWith(QStringLiteral("form_10_button")))
                continue;
            SCOPED_TRACE(at.key().toStdString());
            ++buttons;
            const QString drawing = QDir(folder).filePath(at.key() + QStringLiteral(".png"));
            const double rmse = Difference(screen, drawing, at.value(), at.value(), name + u'_' + at.key());
            EXPECT_LT(rmse, 0.02) << "a Tools button on the screen differs from its own drawing (RMSE " << rmse
                                  << "): the window shows " << places.value(QStringLiteral("shown_10")).height()
                                  << " rows of dots of its bar";
        }
        EXPECT_GE(buttons, 10) << "the Tools window shows too few buttons";

        // The style and shader forms' right edges, over the height their windows show.
        struct CASE {
            int kind;
            const char* what;
        };
        const CASE cases[] = {{3, "the style form's right edge"}, {8, "the shader form's right edge"}};
        for (const CASE& c : cases) {
            SCOPED_TRACE(c.what);
            const QString form_key = QStringLiteral("form_%1").arg(c.kind);
            const QString shown_key = QStringLiteral("shown_%1").arg(c.kind);
            ASSERT_TRUE(places.contains(form_key) && places.contains(shown_key)) << "the window is not shown";
            const QRect form = places[form_key];
            const QRect shown = places[shown_key];
            const QRect part(form.right() - 39, shown.top(), 40, shown.height());
            const QString drawing = QDir(folder).filePath(QStringLiteral("form_%1.png").arg(c.kind));
            const double rmse = Difference(screen, drawing, form, part, name + QStringLiteral("_form_%1").arg(c.kind));
            EXPECT_LT(rmse, 0.02) << c.what << " on the screen differ from the form's own drawing (RMSE " << rmse
                                  << "): cut by its window at " << shown.x() << "," << shown.y() << " " << shown.width()
                                  << "x" << shown.height() << ", the form " << form.width() << "x" << form.height();
        }
        StopPeer();
        StopDisplay();
    }
}
} // namespace
