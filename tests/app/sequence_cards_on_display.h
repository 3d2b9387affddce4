// What the tests that play solid cards in sequences from the desk share (the program on a
// virtual display, run inside the sequence window peer): the cards, each a colour that says
// which card a window shows, the macro that makes and saves them, and the reading of the
// program and preview windows' pictures on the screen.
#pragma once

#include "peer_on_display.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <string>
#include <vector>

struct CARD {
    const char* name;
    int red, green, blue;   // percent, as the macro gives the background's colour
};
// Solid cards: each colour tells which card a window shows, and a mix of two lies on the line
// between their colours.
inline const CARD sequence_cards[] = {
    {"g0_yellow", 80, 80, 0},
    {"g1_blue", 0, 0, 80},
    {"g2_red", 80, 0, 0},
    {"g3_green", 0, 65, 0},
};

// The byte of a level in percent, as the program draws it.
inline int card_level(int percent)
{
    return percent * 255 / 100;
}

inline const CARD* card_named(const QString& name)
{
    for (const CARD& card : sequence_cards)
        if (name == QLatin1String(card.name))
            return &card;
    return nullptr;
}

// Points spread over the rectangle, a little inside its edges.
inline std::vector<QPoint> sample_points(const QRect& area)
{
    std::vector<QPoint> points;
    const QRect inside = area.adjusted(4, 4, -4, -4);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 8; ++column)
            points.emplace_back(inside.left() + inside.width() * (2 * column + 1) / 16,
                                inside.top() + inside.height() * (2 * row + 1) / 12);
    return points;
}

// " (r,g,b) at x,y": a pixel of the screen where it stands, for a failure's message.
inline QString pixel_at_text(QRgb pixel, const QPoint& at)
{
    return QStringLiteral(" (%1,%2,%3) at %4,%5")
        .arg(qRed(pixel))
        .arg(qGreen(pixel))
        .arg(qBlue(pixel))
        .arg(at.x())
        .arg(at.y());
}

class SEQUENCE_CARDS_ON_DISPLAY : public PEER_ON_DISPLAY {
protected:
    bool StartPeer(const QString& macro)
    {
        return PEER_ON_DISPLAY::StartPeer(QStringLiteral(SEQUENCE_WINDOW_PEER), {"verbose", macro});
    }
    // A macro played by the running program; true once its last line has run.
    bool Play(const QString& name, const QString& text)
    {
        static int played = 0;
        const QString done = QStringLiteral("Macro %1 played").arg(++played);
        const QString path = WriteMacro(name, text + QStringLiteral("\nmessage \"%1\"\n").arg(done));
        return Ask(("play " + path).toUtf8()) == "played" && WaitForLog(done);
    }
    QString CardPath(const char* name) const { return Dir() + u'/' + QString::fromLatin1(name) + ".kvo"; }
    // The lines that make the cards on the preview and save each to its file.
    QString SaveCardsMacro() const
    {
        QString macro = QStringLiteral("view_show preview\n");
        for (const CARD& card : sequence_cards)
            macro += QStringLiteral("@root = root\nbackground_shader (rgb %1 %2 %3)\nfile_save_as \"%4\" \"%5\"\n")
                         .arg(card.red)
                         .arg(card.green)
                         .arg(card.blue)
                         .arg(CardPath(card.name), QString::fromLatin1(card.name));
        return macro;
    }

    // The sample points of the picture's area that do not show the card (a colour given as
    // bytes), past the few a preview's markers (its safe-title lines) may cross.
    static QString DifferencesFrom(const QImage& picture, const QRect& area, int red, int green, int blue,
                                   int markers = 0)
    {
        QString differ;
        int count = 0;
        for (const QPoint& at : sample_points(area)) {
            const QRgb pixel = picture.pixel(at);
            if (std::abs(qRed(pixel) - red) > 3 || std::abs(qGreen(pixel) - green) > 3 ||
                std::abs(qBlue(pixel) - blue) > 3) {
                ++count;
                differ += pixel_at_text(pixel, at);
            }
        }
        return count > markers ? differ : QString();
    }
    static QString Differences(const QImage& screen, const QRect& area, const CARD& card, int markers = 0)
    {
        return DifferencesFrom(screen, area, card_level(card.red), card_level(card.green), card_level(card.blue),
                               markers);
    }

    // The card a window's picture shows, by name; "no card" when it shows none.
    static std::string ShownCard(const QImage& screen, const QRect& area, int markers = 0)
    {
        for (const CARD& card : sequence_cards)
            if (Differences(screen, area, card, markers).isEmpty())
                return card.name;
        return "no card";
    }
    // A picture of the screen, kept at the path, once two in a row are the same and the
    // program window (and the preview, when asked) shows a card; null when that never comes
    // (the limit only guards against a hang).
    QImage ScreenShowingCards(const QString& path, const QHash<QString, QRect>& places, bool with_preview)
    {
        return SettledScreen(path, [&](const QImage& screen) {
            return ShownCard(screen, places["program"]) != "no card" &&
                   (!with_preview || ShownCard(screen, places["preview"], 3) != "no card");
        });
    }
};
