/*
 * Lets the operator pick an effect type in a read-only field, either by stepping through a fixed
 * order of types or from a popup menu built from a table. Keys reach OnKey only while nothing
 * plays; it steps the type or opens the menu on the current text or a typed letter. Both ways end
 * with a new type, an empty file name, the text rebuilt from them and changed() emitted. Item ids
 * up to 1802 are the effect type plus first_item_id, so the table's ids and the type numbers must
 * be kept in step.
 */
#include "effects/effect_edit.h"

#include "core/choice.h"
#include "core/log_file.h"
#include "klang/preference.h"
#include "effects/effect.h"
#include "effects/effect_view.h"
#include "effects/seq_commands.h"
#include "shell/message_policy.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <iterator>
#include <utility>

namespace
{
EFFECT_MENU_TRACKER g_tracker;

// One entry of menu 1762: an item (id), or a submenu (its items follow, sub_count of them).
struct MENU_ROW {
    const char16_t* text;
    int id;          // 0: a submenu entry
    int sub_count;   // the items of a submenu entry, which follow it
};

// clang-format off
const MENU_ROW menu_rows[] = {
    {u"al&tpush ", 0, 2}, {u"&left", 1792, 0}, {u"&right", 1793, 0},
    {u"associated", 1802, 0},
    {u"&clear", 1782, 0},
    {u"c&limb", 1789, 0},
    {u"c&ommand", 1781, 0},
    {u"cr&awl", 1778, 0},
    {u"crawlp&g ", 0, 2}, {u"&left", 1794, 0}, {u"&right", 1795, 0},
    {u"c&ut", 1779, 0},
    {u"&dissolve", 1763, 0},
    {u"d&ip", 0, 1}, {u"&1", 1796, 0},
    {u"&motion", 0, 1}, {u"", 1783, 0},
    {u"&push", 0, 4}, {u"&up", 1764, 0}, {u"&down", 1765, 0}, {u"&left", 1766, 0}, {u"&right", 1767, 0},
    {u"re&veal", 1776, 0},
    {u"&roll", 1777, 0},
    {u"&wipe", 0, 4}, {u"&up", 1768, 0}, {u"&down", 1769, 0}, {u"&left", 1770, 0}, {u"&right", 1771, 0},
    {u"&slide", 0, 4}, {u"&up", 1772, 0}, {u"&down", 1773, 0}, {u"&left", 1774, 0}, {u"&right", 1775, 0},
    {u"slideo&ff", 0, 4}, {u"&up", 1784, 0}, {u"&down", 1785, 0}, {u"&left", 1786, 0}, {u"&right", 1787, 0},
    {u"r&epeat thru", 1780, 0},
    {u"DVE effec&t", 0, 1}, {u"", EFFECT_NAME_MENU::dve_item_id, 0},
};

// The order the keys step through the types.
const int32_t step_order[] = {
    20, 27, 19, 16, 32, 33, 17, 34, 35, 36, 37, 38, 39, 1, 21, 2, 3, 4, 5, 14, 15, 6, 7, 8, 9, 30, 31,
    10, 11, 12, 13, 22, 23, 24, 25, 18, 42, 40, 26,
};
// clang-format on
constexpr int step_count = int(std::size(step_order));

// The dynamic property that carries an item's id; a submenu entry never gets it, and so reads as
// 0.
const char* const item_id_property = "effect_menu_item";

bool restricted()
{
    // Without preferences nothing is restricted.
    const PREFERENCE* preferences = GetPreferences();
    return preferences && preferences->IsRestricted();
}

// The entry of the menu whose plain text is the word; null when none is.
QAction* entry_named(const QMenu& menu, const QString& word)
{
    for (QAction* action : menu.actions())
        if (!action->isSeparator() && EFFECT_NAME_MENU::PlainText(action) == word)
            return action;
    return nullptr;
}

// The first entry whose underlined letter is the character (either case).
QAction* entry_with_mnemonic(const QMenu& menu, QChar letter)
{
    // The first match in menu order wins: T is underlined in both "altpush" and "DVE effect", so
    // the whole menu answers "altpush". An entry without an '&', such as "associated", is never
    // found this way.
    for (QAction* action : menu.actions()) {
        const QString text = action->text();
        const int amp = int(text.indexOf(u'&'));
        if (amp >= 0 && amp + 1 < text.size() && text.at(amp + 1).toLower() == letter.toLower())
            return action;
    }
    return nullptr;
}
} // namespace

EFFECT_MENU_TRACKER set_effect_menu_tracker(EFFECT_MENU_TRACKER tracker)
{
    return std::exchange(g_tracker, std::move(tracker));
}

// ---------------------------------------------------------------------------------------
// The menu

EFFECT_NAME_MENU::EFFECT_NAME_MENU(bool for_effect_form, QWidget* parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("EFFECT_NAME_MENU"));
    const int count = int(std::size(menu_rows));
    for (int i = 0; i < count; ++i) {
        const MENU_ROW& row = menu_rows[i];
        const QString text = QString::fromUtf16(row.text);
        if (row.id) {
            QAction* action = addAction(text);
            action->setProperty(item_id_property, row.id);
            continue;
        }
        QMenu* sub = addMenu(text);
        // The second bound keeps a sub_count that is too large from reading past the table.
        for (int j = 1; j <= row.sub_count && i + j < count; ++j) {
            QAction* action = sub->addAction(QString::fromUtf16(menu_rows[i + j].text));
            action->setProperty(item_id_property, menu_rows[i + j].id);
        }
        // Passes over the rows just used as the submenu's items: "altpush" at row 0 has two, so
        // the loop goes on at row 3, "associated".
        i += row.sub_count;
    }
    if (!for_effect_form)
        return;
    // Taken out in this order, by position or by id, as the form has always done: the
    // positions count what is left after the earlier removals.
    const auto remove_at = [this](int position) {
        const QList<QAction*> entries = actions();
        if (position < entries.size()) {
            QAction* entry = entries.at(position);
            // Removing only detaches the entry; the entry and its submenu still have to be
            // deleted, which waits for the event loop.
            removeAction(entry);
            if (QMenu* sub = entry->menu())
                sub->deleteLater();
            entry->deleteLater();
        }
    };
    const auto remove_id = [this](int id) {
        // FindItem also looks inside submenus, but only an entry of the top level may be taken out
        // here.
        if (QAction* entry = FindItem(id); entry && actions().contains(entry)) {
            removeAction(entry);
            entry->deleteLater();
        }
    };
    // The whole menu has 19 top entries, 0 to 18. Removing from the end leaves "motion" at 10 and
    // "dip" at 9 when their turn comes, and 12 entries remain. A top entry added to or taken from
    // the table shifts these positions.
    remove_at(18);        // DVE effect
    remove_id(1780);      // repeat thru
    remove_at(10);        // motion
    remove_at(9);         // dip
    remove_id(1781);      // command
    remove_id(1789);      // climb
    remove_at(0);         // altpush
}

int EFFECT_NAME_MENU::ItemId(const QAction* action)
{
    return action ? action->property(item_id_property).toInt() : 0;
}

QAction* EFFECT_NAME_MENU::FindItem(int id) const
{
    // Searches the top level and one level of submenus. Do not ask for id 0: submenu entries read
    // as 0, so the first of them would be the answer.
    for (QAction* action : actions()) {
        if (ItemId(action) == id)
            return action;
        if (QMenu* sub = action->menu())
            for (QAction* item : sub->actions())
                if (ItemId(item) == id)
                    return item;
    }
    return nullptr;
}

QString EFFECT_NAME_MENU::PlainText(const QAction* action)
{
    // The trailing blank of "al&tpush " and "crawlp&g " would keep them from ever being
    // found by the name the field shows.
    return action ? QString(action->text()).remove(u'&').trimmed() : QString();
}

void EFFECT_NAME_MENU::OpenOn(const QString& menu_text)
{
    // Type keywords separate their words with '_', the menu's entries with blanks.
    const QString text = QString(menu_text).replace(u'_', u' ');
    if (text.size() == 1) {
        // The menu's own underlined letter picks the entry.
        if (QAction* entry = entry_with_mnemonic(*this, text.at(0))) {
            m_active_top = entry;
            m_active_sub = nullptr;
        }
        return;
    }
    if (text.isEmpty() || text == QLatin1String("repeat thru"))
        return;
    // Splits at the first blank: "push up" gives the entry "push" and the rest "up". Only the
    // first word of the rest is looked up in the submenu, so a file name after it does no harm.
    const int blank = int(text.indexOf(u' '));
    const QString first = blank < 0 ? text : text.left(blank);
    const QString rest = blank < 0 ? QString() : text.mid(blank + 1);
    QAction* entry = entry_named(*this, first);
    if (!entry)
        return;
    m_active_top = entry;
    // Cleared so that an item chosen for an earlier text is not left active under a different
    // entry.
    m_active_sub = nullptr;
    if (QMenu* sub = entry->menu()) {
        const int next = int(rest.indexOf(u' '));
        if (QAction* item = entry_named(*sub, next < 0 ? rest : rest.left(next)))
            m_active_sub = item;
    }
}

void EFFECT_NAME_MENU::ShowActive()
{
    if (!m_active_top)
        return;
    // Call this only once the menu is on screen, because the submenu is placed from the entry's
    // geometry there.
    setActiveAction(m_active_top);
    QMenu* sub = m_active_top->menu();
    if (!sub)
        return;
    // A submenu entry opens, beside its entry, on its own active item.
    const QRect entry = actionGeometry(m_active_top);
    sub->popup(mapToGlobal(entry.topRight()));
    if (m_active_sub)
        sub->setActiveAction(m_active_sub);
}

// ---------------------------------------------------------------------------------------
// The field

EFFECT_EDIT::EFFECT_EDIT(QWidget* parent) : FEDIT(parent)
{
    setReadOnly(true);
}

bool EFFECT_EDIT::SubclassItem(int id, QWidget* parent)
{
    // The id is kept even when the takeover fails; only the return value tells.
    m_control_id = id;
    const bool taken = subclass_dlg_item(id, parent);
    setReadOnly(true);
    return taken;
}

void EFFECT_EDIT::SetEffect(int32_t type, const QString& file_name)
{
    m_effect_type = type;
    m_file_name = file_name;
    setText(GetText(type, file_name));
}

QString EFFECT_EDIT::GetText(int32_t type, const QString& file_name)
{
    if (type == effect_none)
        return QString();
    QString text = choice_keyword(effect_type_choices, type).replace(u'_', u' ');
    if (file_name.isEmpty())
        return text;
    QString shown = file_name;
    if (PREFERENCE* preferences = GetPreferences()) {
        const QString folder = preferences->GetMotionDir();
        const QFileInfo file(file_name);
        // Compared as file entries, not as strings, so two spellings of one folder can match. A
        // file directly in that folder loses its path and last extension: spin.v2.mot shows as
        // "spin.v2". Other files show the name as it was given.
        if (!folder.isEmpty() && QFileInfo(file.absolutePath()) == QFileInfo(folder))
            shown = file.completeBaseName();
    }
    return text + u' ' + shown;
}

int32_t EFFECT_EDIT::NextType(int32_t type, int direction, bool restricted)
{
    // The order ends with the type for no effect, 26, so its last entry is also the answer for
    // direction 0.
    if (direction == 0)
        return step_order[step_count - 1];
    int at = -1;
    for (int i = 0; i < step_count; ++i)
        if (step_order[i] == type)
            at = i;
    // A type outside the order steps from before its first entry (or after its last).
    if (at < 0)
        at = direction > 0 ? -1 : step_count;
    // At most one full round, so the loop ends even if no entry is allowed.
    for (int tries = 0; tries < step_count; ++tries) {
        // Adding step_count keeps the index from going negative: one step back from type 20 at
        // index 0 gives -1, which becomes 38, type 26. A restricted step forward from type 39
        // passes over dissolve and lands on 21.
        at = ((at + direction) % step_count + step_count) % step_count;
        if (!(restricted && step_order[at] == effect_dissolve))
            return step_order[at];
    }
    return type;
}

void EFFECT_EDIT::StepType(int direction)
{
    SetEffect(NextType(m_effect_type, direction, restricted()), QString());
    // Emitted last, because the form reads the new type and file back from the field.
    emit changed();
}

QRect EFFECT_EDIT::MenuRect() const
{
    // The field's rectangle moved right by its own width, so the menu opens at the field's right
    // edge, level with its top.
    return rect().translated(width(), 0);
}

void EFFECT_EDIT::ShowEffectMenu()
{
    ShowMenuAt(GetText(m_effect_type, m_file_name), MenuRect());
}

void EFFECT_EDIT::ShowMenuAt(const QString& menu_text, const QRect& rect)
{
    m_menu_text = menu_text;
    // The menu lives only for this call and owns the chosen action, so the action's id must be
    // read before returning.
    EFFECT_NAME_MENU menu(ParentIsEffectView(), this);
    menu.OpenOn(menu_text);
    const QPoint at = mapToGlobal(rect.topLeft());
    QAction* chosen = nullptr;
    if (g_tracker) {
        chosen = g_tracker(menu, at);
    } else if (questions_reach_a_person()) {
        // aboutToShow comes before the menu is visible, so the highlight waits for the first turn
        // of the menu's event loop. With the menu as context, the timer does nothing once the menu
        // is gone.
        connect(&menu, &QMenu::aboutToShow, &menu, [&menu] { QTimer::singleShot(0, &menu, [&menu] { menu.ShowActive(); }); });
        chosen = menu.exec(at);
    } else {
        log_line(QStringLiteral("The effect menu was not opened: nobody is there to answer it"));
    }
    // Ids 1763 to 1802 give types 1 to 40. A cancelled menu or a submenu entry reads as 0 and
    // changes nothing; dve_item_id lies above the range and is passed over too.
    if (const int id = EFFECT_NAME_MENU::ItemId(chosen); id > EFFECT_NAME_MENU::first_item_id && id <= 1802)
        OnEffectCommand(id);
}

void EFFECT_EDIT::OnEffectCommand(int id)
{
    // For example, "push up" has id 1764 and gives type 2.
    m_effect_type = id - EFFECT_NAME_MENU::first_item_id;
    m_file_name.clear();
    setText(GetText(m_effect_type, m_file_name));
    emit changed();
}

bool EFFECT_EDIT::OnKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Shifted keys are left alone, so a '+' typed with Shift does not step; the plain '=' key
    // below stands in for it.
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    const bool alt = (modifiers & Qt::AltModifier) != 0;
    const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
    const int key = event.key();
    if (key == Qt::Key_Space) {
        if (alt)
            return false;
        StepType(0);
        return true;
    }
    if (key == Qt::Key_Plus || (key == Qt::Key_Equal && !keypad)) {
        if (alt)
            ShowEffectMenu();
        else
            StepType(+1);
        return true;
    }
    if (key == Qt::Key_Minus) {
        if (alt)
            ShowEffectMenu();
        else
            StepType(-1);
        return true;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z && !alt) {
        // The single letter makes OpenOn go by underlined letters: W opens the menu on "wipe". A
        // letter no entry underlines still opens the menu, with nothing active.
        ShowMenuAt(QString(QChar(u'A' + (key - Qt::Key_A))), MenuRect());
        return true;
    }
    return false;
}

void EFFECT_EDIT::keyPressEvent(QKeyEvent* event)
{
    // Nothing changes the effect while anything plays.
    if (!get_playing_doc() && OnKey(*event)) {
        // An accepted key is not passed on to the parent widgets.
        event->accept();
        return;
    }
    FEDIT::keyPressEvent(event);
}

bool EFFECT_EDIT::ParentIsEffectView() const
{
    // Looks at every ancestor, since the field may sit several widgets deep in the form; the
    // answer decides whether the menu is the shortened one.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<EFFECT_VIEW*>(up))
            return true;
    return false;
}
