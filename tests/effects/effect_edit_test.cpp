// The effect name field and its menu: the twelve entries the effect form offers and the
// ones it never shows, the item ids and the types they choose; the stepping order with
// its wrap-arounds and the restricted skip of dissolve; the keys the field takes; the text
// it shows; and the entry the menu opens on for the text it is given.
#include "effects_fixture.h"

#include "klang/preference.h"
#include "effects/effect.h"
#include "effects/effect_edit.h"
#include "effects/effect_view.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace
{
// Records each showing of the menu: the entries it had and where it opened; chooses the
// item of the given id (0: cancels).
struct MENU_WATCH {
    // Id of the item that the next showing returns as the choice; it stays in force for later
    // showings until the test changes it.
    int choose = 0;
    int shown = 0;
    QStringList entries;
    QString active_top;
    QString active_sub;
    // The tracker that was in place before this one; putting it back at the end lets watches nest,
    // provided they are destroyed in reverse order of their making.
    EFFECT_MENU_TRACKER previous;

    MENU_WATCH()
    {
        // The lambda keeps this object's address, so the watch must stay where it is for as long
        // as it is installed. Entries are cleared at each showing and describe the last one only,
        // while shown adds up over all of them.
        previous = set_effect_menu_tracker([this](EFFECT_NAME_MENU& menu, const QPoint&) -> QAction* {
            ++shown;
            entries.clear();
            for (QAction* action : menu.actions())
                entries << action->text();
            // The highlight is recorded as plain text, so a test compares with "push", whereas
            // entries keep the raw texts such as "&push".
            active_top = EFFECT_NAME_MENU::PlainText(menu.ActiveTop());
            active_sub = EFFECT_NAME_MENU::PlainText(menu.ActiveSub());
            return choose ? menu.FindItem(choose) : nullptr;
        });
    }
    ~MENU_WATCH() { set_effect_menu_tracker(previous); }
};

// The restrict preference for the test's span.
struct RESTRICTED {
    PREFERENCE* preferences = GetPreferences();
    // Members are initialised in the order they are declared: the pointer has to come first, and
    // the old value is read before the constructor body overwrites it.
    int32_t saved = preferences ? preferences->restrict_mode : 0;
    explicit RESTRICTED(bool on)
    {
        if (preferences)
            preferences->restrict_mode = on ? 1 : 0;
    }
    ~RESTRICTED()
    {
        if (preferences)
            preferences->restrict_mode = saved;
    }
};

// An empty class of its own gives the menu tests a separate suite name while they share the
// fixture's set-up.
class EffectNameMenuTest : public EffectsTest {};
class EffectEditTest : public EffectsTest {};

// The event carries a key code and modifiers but no text, so the field has to decide by those two
// alone.
QKeyEvent key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QKeyEvent(QEvent::KeyPress, code, modifiers);
}

TEST_F(EffectNameMenuTest, TheFormOffersTwelveEntriesAndNeverTheOthers)
{
    EFFECT_NAME_MENU menu(true);
    QStringList entries;
    for (QAction* action : menu.actions())
        entries << action->text();
    // Comparing whole lists checks the order as well as the texts, including the ampersands and
    // the blank that ends "crawlp&g ".
    EXPECT_EQ(entries, (QStringList{"associated", "&clear", "cr&awl", "crawlp&g ", "c&ut", "&dissolve", "&push",
                                    "re&veal", "&roll", "&wipe", "&slide", "slideo&ff"}));
    // The search compares complete strings, so these must match the menu's spelling to the last
    // blank; a mistyped one would pass unnoticed. These seven and the twelve above make up the
    // nineteen checked below.
    for (const char* never : {"c&ommand", "r&epeat thru", "al&tpush ", "c&limb", "d&ip", "&motion", "DVE effec&t"})
        EXPECT_FALSE(entries.contains(QString::fromLatin1(never))) << never;
    // The whole menu, for any other owner, has all nineteen.
    EXPECT_EQ(EFFECT_NAME_MENU(false).actions().size(), 19);
}

TEST_F(EffectNameMenuTest, EachItemChoosesItsType)
{
    struct CASE {
        int id;
        int32_t type;
        const char* keyword;
    };
    // In each row the id is the type plus 1762: 1763 gives 1, 1802 gives 40.
    const CASE cases[] = {
        {1763, 1, "dissolve"},     {1764, 2, "push_up"},       {1767, 5, "push_right"},   {1768, 6, "wipe_up"},
        {1771, 9, "wipe_right"},   {1772, 10, "slide_up"},     {1775, 13, "slide_right"}, {1776, 14, "reveal"},
        {1777, 15, "roll"},        {1778, 16, "crawl"},        {1779, 17, "cut"},         {1782, 20, "clear"},
        {1784, 22, "slideoff_up"}, {1787, 25, "slideoff_right"}, {1794, 32, "crawlpg_left"},
        {1795, 33, "crawlpg_right"}, {1802, 40, "associated"},
    };
    QWidget parent;
    EFFECT_EDIT edit(&parent);
    QSignalSpy changes(&edit, &EFFECT_EDIT::changed);
    EFFECT_NAME_MENU menu(true);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.keyword);
        ASSERT_NE(menu.FindItem(c.id), nullptr);
        // Starting each case from a motion with a file means the command has to replace the type
        // and also clear the name; from an empty name the second check would prove nothing.
        edit.SetEffect(effect_motion, QStringLiteral("spin"));
        edit.OnEffectCommand(c.id);
        EXPECT_EQ(edit.EffectType(), c.type);
        EXPECT_TRUE(edit.FileName().isEmpty()) << "a chosen type names no file";
        // Keywords join their words with an underscore and the field shows a blank: "push_up" is
        // expected as "push up".
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.keyword).replace(u'_', u' '));
    }
    // One signal for each command. The SetEffect calls in the loop must stay silent, or the count
    // would exceed the number of cases.
    EXPECT_EQ(changes.count(), int(std::size(cases)));
}

TEST_F(EffectEditTest, StepsThroughTheTypesInTheirOrder)
{
    struct CASE {
        const char* name;
        int32_t from;
        int direction;
        bool restricted;
        int32_t to;
    };
    // The order is not that of the type numbers: roll, 15, steps up to 6, and 31 steps up to 10. A
    // direction of 0 goes straight to none from wherever it starts.
    const CASE cases[] = {
        {"plus on roll gives wipe_up", effect_roll, +1, false, 6},
        {"minus on clear wraps to none", effect_clear, -1, false, effect_none},
        {"plus on none wraps to clear", effect_none, +1, false, effect_clear},
        {"space gives none", effect_dissolve, 0, false, effect_none},
        {"dip6 up to dissolve", effect_dip6, +1, false, effect_dissolve},
        {"restricted: dip6 up skips dissolve", effect_dip6, +1, true, effect_motion},
        {"restricted: motion down skips dissolve", effect_motion, -1, true, effect_dip6},
        {"altpush_right to slide_up", 31, +1, false, 10},
        {"repeat_thru to plugin", effect_repeat_thru, +1, false, effect_plugin},
        {"command after climb", effect_climb, +1, false, effect_command},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(EFFECT_EDIT::NextType(c.from, c.direction, c.restricted), c.to) << c.name;
}

TEST_F(EffectEditTest, TheKeysStepOpenTheMenuOrAreLeft)
{
    QWidget parent;
    EFFECT_EDIT edit(&parent);
    MENU_WATCH watch;
    // Sets the preference to 0 for the whole test, so the steps do not depend on what was there
    // before.
    RESTRICTED open(false);
    QSignalSpy changes(&edit, &EFFECT_EDIT::changed);

    edit.SetEffect(effect_roll, QString());
    // The keypad flag must not count as a held modifier: this plus steps, while plus with Shift is
    // refused further down.
    EXPECT_TRUE(edit.OnKey(key(Qt::Key_Plus, Qt::KeypadModifier)));
    EXPECT_EQ(edit.EffectType(), 6);
    EXPECT_EQ(edit.text(), QStringLiteral("wipe up"));
    EXPECT_TRUE(edit.OnKey(key(Qt::Key_Minus)));
    EXPECT_EQ(edit.EffectType(), effect_roll);
    // The equals key steps up just as plus does.
    EXPECT_TRUE(edit.OnKey(key(Qt::Key_Equal)));
    EXPECT_EQ(edit.EffectType(), 6);

    edit.SetEffect(effect_clear, QString());
    EXPECT_TRUE(edit.OnKey(key(Qt::Key_Minus, Qt::KeypadModifier)));
    EXPECT_EQ(edit.EffectType(), effect_none);
    EXPECT_TRUE(edit.text().isEmpty());

    edit.SetEffect(effect_cut, QString());
    EXPECT_TRUE(edit.OnKey(key(Qt::Key_Space)));
    EXPECT_EQ(edit.EffectType(), effect_none);
    EXPECT_TRUE(edit.text().isEmpty()) << "none shows nothing";
    // Five signals for the five steps taken by plus, minus, equals, minus and Space; the three
    // SetEffect calls add none.
    EXPECT_EQ(changes.count(), 5);

    // Alt with plus or minus opens the menu; with Space or a letter the key is left.
    EXPECT_TRUE(edit.OnKey(key(Qt::Key_Plus, Qt::AltModifier | Qt::KeypadModifier)));
    EXPECT_EQ(watch.shown, 1);
    EXPECT_FALSE(edit.OnKey(key(Qt::Key_Space, Qt::AltModifier)));
    EXPECT_FALSE(edit.OnKey(key(Qt::Key_W, Qt::AltModifier)));
    // Shift or Ctrl: nothing is taken.
    EXPECT_FALSE(edit.OnKey(key(Qt::Key_Plus, Qt::ShiftModifier)));
    EXPECT_FALSE(edit.OnKey(key(Qt::Key_W, Qt::ControlModifier)));
    EXPECT_FALSE(edit.OnKey(key(Qt::Key_F5)));
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(changes.count(), 5) << "the menu was cancelled";
}

TEST_F(EffectEditTest, TheMenuOpensOnTheCurrentEffect)
{
    struct CASE {
        const char* text;
        const char* top;
        const char* sub;
    };
    // An empty sub means that no direction is highlighted, either because the text names none, as
    // with "W", or because it names an unknown one, as with "push sideways", which still opens on
    // push.
    const CASE cases[] = {
        {"W", "wipe", ""},                       // the underlined letter picks the entry
        {"s", "slide", ""},
        {"push left", "push", "left"},
        {"push_left", "push", "left"},
        {"slideoff down", "slideoff", "down"},
        {"crawlpg right", "crawlpg", "right"},   // the entry's trailing blank is no obstacle
        {"roll", "roll", ""},
        {"motion spin", "", ""},                 // not offered: the highlight stays
        {"repeat thru", "", ""},
        {"Q", "", ""},
        {"push sideways", "push", ""},
    };
    for (const CASE& c : cases) {
        // Each case needs a fresh menu: text that matches nothing leaves the highlight alone, so a
        // shared menu would still show the entry of the case before.
        EFFECT_NAME_MENU menu(true);
        menu.OpenOn(QString::fromLatin1(c.text));
        EXPECT_EQ(EFFECT_NAME_MENU::PlainText(menu.ActiveTop()), QString::fromLatin1(c.top)) << c.text;
        EXPECT_EQ(EFFECT_NAME_MENU::PlainText(menu.ActiveSub()), QString::fromLatin1(c.sub)) << c.text;
    }
}

TEST_F(EffectEditTest, ALetterOrTheCurrentTextOpensTheMenuAndAChoiceIsTaken)
{
    QWidget parent;
    EFFECT_EDIT edit(&parent);
    MENU_WATCH watch;
    edit.SetEffect(4, QString());   // push left
    // By the same offset of 1762, this id stands for type 7, which is checked after the menu
    // returns.
    watch.choose = 1769;            // wipe down
    edit.ShowEffectMenu();
    EXPECT_EQ(watch.active_top, QStringLiteral("push"));
    EXPECT_EQ(watch.active_sub, QStringLiteral("left"));
    EXPECT_EQ(edit.EffectType(), 7);
    EXPECT_EQ(edit.text(), QStringLiteral("wipe down"));

    watch.choose = 0;
    EXPECT_TRUE(edit.OnKey(key(Qt::Key_W)));
    // The menu was opened for the typed letter and not for the field's own text, which is still
    // "wipe down".
    EXPECT_EQ(edit.MenuText(), QStringLiteral("W"));
    EXPECT_EQ(watch.active_top, QStringLiteral("wipe"));
    EXPECT_EQ(edit.EffectType(), 7) << "cancelled: the type stays";
}

TEST_F(EffectEditTest, InTheEffectFormTheMenuLeavesOutWhatTheFormCannotPlay)
{
    // Here the field belongs to a view and builds its menu itself, so this checks that the owner
    // leads to the short menu; the other tests pass that choice to the constructor.
    EFFECT_VIEW view;
    MENU_WATCH watch;
    view.EffectEdit()->ShowEffectMenu();
    ASSERT_EQ(watch.shown, 1);
    EXPECT_EQ(watch.entries.size(), 12);
    EXPECT_FALSE(watch.entries.contains(QStringLiteral("c&ommand")));
    EXPECT_FALSE(watch.entries.contains(QStringLiteral("r&epeat thru")));
}

TEST_F(EffectEditTest, TheTextShowsTheTypeAndAMotionByItsName)
{
    PREFERENCE* preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    const QString folder = preferences->GetMotionDir();
    // None gives an empty text even when a file name comes with it.
    EXPECT_EQ(EFFECT_EDIT::GetText(effect_none, QStringLiteral("x")), QString());
    EXPECT_EQ(EFFECT_EDIT::GetText(effect_reveal, QString()), QStringLiteral("reveal"));
    // A file outside the motion folder keeps its full path and its extension.
    EXPECT_EQ(EFFECT_EDIT::GetText(effect_motion, QStringLiteral("/elsewhere/spin.mot")),
              QStringLiteral("motion /elsewhere/spin.mot"));
    // Inside the folder both the path and the extension are dropped, leaving "spin". With no
    // folder set there is nothing to strip, so the check is left out.
    if (!folder.isEmpty())
        EXPECT_EQ(EFFECT_EDIT::GetText(effect_motion, folder + QStringLiteral("/spin.mot")),
                  QStringLiteral("motion spin"));
}
} // namespace
