#include "editviews/textbar/typeface_names.h"

#include "core/fstring.h"
#include "platform/font_lookup.h"
#include "render/typeface.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QPointer>
#include <QHash>
#include <QStringListModel>

#include <algorithm>

namespace
{
QPointer<QStringListModel> g_model;
int g_fills = 0;

// Application activation, the counterpart of the system's "fonts changed" message.
class FONT_CHANGE_WATCH : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationStateChange &&
            QGuiApplication::applicationState() == Qt::ApplicationActive)
            refresh_typeface_names_if_changed();
        return false;
    }
};
QPointer<FONT_CHANGE_WATCH> g_watch;
// Names not listed, with the family that draws them; asking Fontconfig takes a while.
QHash<QString, QString> g_drawn;

void fill_with_typefaces(QStringListModel* model)
{
    TYPEFACE_LIST list(TYPEFACE_LIST::both);
    list.Fill(true);
    model->setStringList(list.Names());
    g_drawn.clear();
    ++g_fills;
}

// The family Fontconfig answers a name with, when it answers with one the name may stand
// for; empty otherwise.
QString family_in_place_of(const QString& name)
{
    font_lookup::FONT_MATCH match;
    return font_lookup::find_font(name, false, false, &match) ? match.family : QString();
}
} // namespace

QStringListModel* typeface_name_model()
{
    if (!g_model) {
        g_model = new QStringListModel(QCoreApplication::instance());
        fill_with_typefaces(g_model);
    }
    return g_model;
}

QStringList typeface_names()
{
    return typeface_name_model()->stringList();
}

bool refresh_typeface_names_if_changed()
{
    if (!font_lookup::rescan_fonts())
        return false;
    reload_substituted_typefaces();
    refresh_typeface_names();
    return true;
}

void refresh_typeface_names()
{
    if (!g_model) {
        typeface_name_model();
        return;
    }
    fill_with_typefaces(g_model);
}

int typeface_name_fills()
{
    return g_fills;
}

TYPEFACE_COMBO::TYPEFACE_COMBO(QWidget* parent) : QComboBox(parent)
{
    // Every row has the same height: opening a list of thousands measures none of them.
    auto* list = new QListView(this);
    list->setUniformItemSizes(true);
    setView(list);
    setModel(typeface_name_model());
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(14);
    setMaxVisibleItems(20);
}

int typeface_name_row(const QString& name)
{
    // The list is sorted without regard to case: a binary search finds the name.
    const QStringList& names = typeface_name_model()->stringList();
    const auto less = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    const auto found = std::lower_bound(names.begin(), names.end(), name, less);
    if (found == names.end() || found->compare(name, Qt::CaseInsensitive) != 0)
        return -1;
    return int(found - names.begin());
}

QString drawn_typeface_name(const QString& name)
{
    if (typeface_name_row(name) >= 0)
        return name;
    const auto known = g_drawn.constFind(name);
    if (known != g_drawn.constEnd())
        return *known;
    QString drawn = family_in_place_of(name);
    // A missing family is drawn with the default font (find_typeface).
    if (drawn.isEmpty())
        drawn = family_in_place_of(default_font_name());
    g_drawn.insert(name, drawn);
    return drawn;
}

bool TYPEFACE_COMBO::SelectDrawnName(const QString& name)
{
    return SelectName(name) || SelectName(drawn_typeface_name(name));
}

bool TYPEFACE_COMBO::SelectName(const QString& name)
{
    const int found = model() == g_model ? typeface_name_row(name) : findText(name, Qt::MatchFixedString);
    setCurrentIndex(found);
    return found >= 0;
}

void TYPEFACE_COMBO::showPopup()
{
    const QString shown = currentText();
    if (refresh_typeface_names_if_changed())
        SelectName(shown);
    QComboBox::showPopup();
}

void watch_font_changes(bool on)
{
    if (!qApp)
        return;
    if (on && !g_watch) {
        g_watch = new FONT_CHANGE_WATCH;
        g_watch->setParent(qApp);
        qApp->installEventFilter(g_watch);
    } else if (!on && g_watch) {
        qApp->removeEventFilter(g_watch);
        delete g_watch.data();
    }
}
