// A day's editing of a title in a typeface with a kern table (typing, restyling, kerning,
// find and replace, tab stops, text to field), taken back one undo step at a time, saves
// the very bytes it started from; redone step by step it saves the very bytes it ended
// with. Each undo gives back a state the day went through, in the order it went through
// them.
#include "model/kgen_doc.h"
#include "shell/undoer.h"
#include "support/test_env.h"
#include "support/undo_scope.h"
#include "../model/text_fixture.h"
#include "pixels/video_raster.h"

#include <QDir>
#include <QFile>
#include <vector>

namespace
{
class EditingDayTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
        m_folder = test_root_dir() + QStringLiteral("/editing_day/");
        QDir().mkpath(m_folder);
    }
    // The graphic as a save writes it.
    QByteArray Saved()
    {
        const QString path = m_folder + QStringLiteral("title.kvo");
        EXPECT_EQ(Document()->SaveNative(path, true, false), 1);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_folder;
};

TEST_F(EditingDayTest, UndoneStepByStepItSavesTheStartAndRedoneTheEnd)
{
    // The title as the day finds it.
    const char* const start[] = {
        "font_edit typeface=\"DejaVu Sans\" size=40. bold=0 italic=0",
        "type \"Evening news\"",
        "newline",
        "type \"Weather at ten\"",
        "newline",
        "type \"Sports tonight\"",
    };
    for (const char* line : start)
        Run(QString::fromLatin1(line));
    const QByteArray first = Saved();
    ASSERT_FALSE(first.isEmpty());

    UNDO_SCOPE undoer;
    const char* const day[] = {
        // Typing into the middle of a kerned row.
        "text_cursor home",
        "text_cursor nextword",
        "type \"late \"",
        // Restyles of selected text, each one kerning pair at least ("We", "Ev", "To").
        "select all",
        "bold",
        "italic",
        "kern 3",
        "face_shader (rgb 100 20 0)",
        "select clear",
        // Find and replace: a first run selects the match, which is replaced; then every
        // match at once, which makes the row too long for the field, so that it wraps.
        "text_find \"news\" replace=\"headlines\"",
        "text_replace \"headlines\"",
        "text_find \"t\" replace=\"T\" -all -match_case",
        // A row typed, restyled and the restyle taken back; then a tab stop where its
        // second word begins stands where the letters are laid out, kerned pairs and all.
        "text_cursor end",
        "newline",
        "type \"Weather at nine\"",
        "select all",
        "bold",
        "undo",
        "undo",
        "text_cursor home",
        "text_cursor nextrow",
        "text_cursor nextrow",
        "text_cursor nextrow",
        "text_cursor nextword",
        "tab_set center",
        // A word lifted into a field of its own, then typed into.
        "text_find \"Weather\" -quiet",
        "text_to_field",
        "text_cursor end",
        "type \"!\"",
    };
    std::vector<QByteArray> states{first};
    for (const char* line : day) {
        if (QByteArray(line) == "undo")
            undoer->Undo();
        else
            Run(QString::fromLatin1(line));
        if (const QByteArray now = Saved(); now != states.back())
            states.push_back(now);
    }
    const QByteArray last = states.back();
    ASSERT_GT(states.size(), size_t(10));

    // Undone: every step lands on a state the day went through, earlier than the one
    // before it, and the last lands on the start.
    size_t at = states.size() - 1;
    int undone = 0;
    while (undoer->CanUndo() && undone < 100) {
        undoer->Undo();
        ++undone;
        const QByteArray now = Saved();
        size_t found = at;
        while (found > 0 && states[found] != now)
            --found;
        ASSERT_TRUE(states[found] == now) << "undo " << undone << " gave a state the day never had";
        at = found;
    }
    EXPECT_EQ(at, size_t(0));
    EXPECT_TRUE(Saved() == first) << "after " << undone << " undos";

    // Redone: the same states forward, ending on the day's end.
    int redone = 0;
    while (undoer->CanRedo() && redone < 100) {
        undoer->Redo();
        ++redone;
        const QByteArray now = Saved();
        size_t found = at;
        while (found < states.size() - 1 && states[found] != now)
            ++found;
        ASSERT_TRUE(states[found] == now) << "redo " << redone << " gave a state the day never had";
        at = found;
    }
    EXPECT_EQ(redone, undone);
    EXPECT_TRUE(Saved() == last) << "after " << redone << " redos";
}
} // namespace
