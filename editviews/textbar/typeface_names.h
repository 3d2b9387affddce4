// The one list of typeface names that every typeface combo of the program shows: the
// installed TrueType families and the custom typefaces, sorted without regard to case.
// It is filled on first use. When the program is activated the installed fonts are
// checked (a font folder or configuration file that changed since they were read), and
// only then is the list read again, with the typefaces that stood in for missing ones
// reloaded; reopening a combo costs nothing more than that check.
#pragma once

#include <QString>
#include <QStringList>

#include <QComboBox>

class QStringListModel;

// The shared list, filled when empty. Combos take it as their model (see
// attach_typeface_names); it lives as long as the application.
QStringListModel* typeface_name_model();
QStringList typeface_names();

// The installed fonts changed since they were read: they are read again, the list refilled
// and the substituted typefaces reloaded; true when that happened.
bool refresh_typeface_names_if_changed();
// Reads the list again at once (after custom typefaces were saved or deleted).
void refresh_typeface_names();
// The row of a name (case-insensitive), -1 when it is not listed.
int typeface_name_row(const QString& name);
// How many times the list was filled (tests and the benchmark).
int typeface_name_fills();
// The family that draws a typeface name, as the renderer finds it: the name itself when
// the list holds it, else the family Fontconfig puts in its place ("Arial" is drawn with
// Liberation Sans where Arial is not installed), else the family of the default font that
// stands in for a missing one. Empty when not even that is installed. The answers are
// kept until the list is read again.
QString drawn_typeface_name(const QString& name);

// A combo of the shared list; its drop-down checks the fonts before it opens.
class TYPEFACE_COMBO : public QComboBox {
    Q_OBJECT
public:
    explicit TYPEFACE_COMBO(QWidget* parent = nullptr);
    // Selects the name (case-insensitive); false, and nothing selected, when it is not listed.
    bool SelectName(const QString& name);
    // Selects the family that draws the name (drawn_typeface_name); false, and nothing
    // selected, when that is not listed either.
    bool SelectDrawnName(const QString& name);
    void showPopup() override;
};
// The program's activation checks the fonts (installed once; removed for tests).
void watch_font_changes(bool on);
