// EFFECT_EDIT: the read-only field of the effect form that shows which effect the form
// plays ("push up", "motion spin", "reveal"). The operator changes the type from the
// keyboard (steps through the types, or a letter opens the menu on it) or from the menu of
// effect names (EFFECT_NAME_MENU); every change is told to the form through changed().
//
// The menu is built in code from the effect menu's table, with the entries the form never
// offers taken out, and opens on the current effect by making its entry (and the entry of
// its submenu) the active one. How it is shown is a hook: tests and headless runs never
// wait on it.
#pragma once

#include "shell/controls/fcontrols.h"

#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

class QKeyEvent;

// The effect menu (menu 1762) as it is shown from the effect form.
class EFFECT_NAME_MENU : public QMenu {
    Q_OBJECT

public:
    // Item ids select the effect type id - first_item_id.
    static constexpr int first_item_id = 1762;
    static constexpr int dve_item_id = 33582;

    // The whole menu; with for_effect_form, without the entries the form never offers.
    explicit EFFECT_NAME_MENU(bool for_effect_form, QWidget* parent = nullptr);

    // The item id of an action (0 for a submenu entry or a separator).
    static int ItemId(const QAction* action);
    QAction* FindItem(int id) const;
    // The text of an entry without its '&', trimmed ("crawlp&g " gives "crawlpg").
    static QString PlainText(const QAction* action);

    // Makes the entry the text names active: a single character picks the entry whose
    // underlined letter it is; otherwise the first word names the entry and the rest the
    // entry of its submenu. A text that names nothing leaves the highlight where it is.
    void OpenOn(const QString& menu_text);
    // The entry made active at the top, and in its submenu (null: none).
    QAction* ActiveTop() const { return m_active_top; }
    QAction* ActiveSub() const { return m_active_sub; }
    // While the menu is shown: the active entry highlighted and its submenu open on its own
    // active entry.
    void ShowActive();

private:
    QPointer<QAction> m_active_top;
    QPointer<QAction> m_active_sub;
};

// How the menu is tracked: at the point (global), answering the chosen action or null when
// it was cancelled. Unset: shown modally where a person can answer, else logged and
// cancelled.
using EFFECT_MENU_TRACKER = std::function<QAction*(EFFECT_NAME_MENU& menu, const QPoint& at)>;
EFFECT_MENU_TRACKER set_effect_menu_tracker(EFFECT_MENU_TRACKER tracker);

class EFFECT_EDIT : public FEDIT {
    Q_OBJECT

public:
    explicit EFFECT_EDIT(QWidget* parent = nullptr);

    // Takes over the form's item, remembers its id and makes it read-only.
    bool SubclassItem(int id, QWidget* parent);

    int32_t EffectType() const { return m_effect_type; }
    const QString& FileName() const { return m_file_name; }
    int ControlId() const { return m_control_id; }
    // Shows the type and file without telling the form.
    void SetEffect(int32_t type, const QString& file_name);

    // The text shown for a type (26: empty): its keyword with blanks for '_', then the file
    // name; a file in the motions' folder by its name alone.
    static QString GetText(int32_t type, const QString& file_name);
    // The next (+1), previous (-1) type of the stepping order, or none (0); dissolve is
    // passed over while the preferences are restricted.
    static int32_t NextType(int32_t type, int direction, bool restricted);

    void StepType(int direction);
    void ShowEffectMenu();
    void ShowMenuAt(const QString& menu_text, const QRect& rect);
    // A menu item chosen: its type, no file.
    void OnEffectCommand(int id);
    // A key the field takes while nothing plays; false when it leaves it.
    bool OnKey(const QKeyEvent& event);
    // The text the last menu opened on.
    const QString& MenuText() const { return m_menu_text; }

signals:
    // The type or file changed (the form reads them).
    void changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool ParentIsEffectView() const;
    QRect MenuRect() const;

    int32_t m_effect_type = 0;
    QString m_menu_text;
    QString m_file_name;
    int m_control_id = 0;
};
