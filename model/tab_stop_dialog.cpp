/*
 * Makes one button per table row; a click stores that row's id before accepting, so the runner
 * reads the answer after exec returns and gets 0 if none was clicked.
 */
#include "model/tab_stop_dialog.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace
{
struct BUTTON_ROW {
    int id;
    const char16_t* text;
};
constexpr BUTTON_ROW buttons[] = {
    {33048, u"&Left"}, {33049, u"&Center"}, {33050, u"&Right"}, {33051, u"&Decimal"},
};
} // namespace

TAB_STOP_DIALOG::TAB_STOP_DIALOG(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Set Tab Stop"));
    auto* layout = new QVBoxLayout(this);
    for (const BUTTON_ROW& row : buttons) {
        auto* button = new QPushButton(QString::fromUtf16(row.text), this);
        button->setObjectName(QStringLiteral("tab_%1").arg(row.id));
        // Push buttons in a QDialog are auto-default, so without this Enter could pick a stop type
        // nobody chose.
        button->setAutoDefault(false);
        const int id = row.id;
        connect(button, &QPushButton::clicked, this, [this, id]() {
            m_chosen = id;
            accept();
        });
        layout->addWidget(button);
    }
}

QPushButton* TAB_STOP_DIALOG::Button(int id) const
{
    return findChild<QPushButton*>(QStringLiteral("tab_%1").arg(id));
}

int run_tab_stop_dialog(QWidget* parent)
{
    TAB_STOP_DIALOG dialog(parent);
    dialog.exec();
    return dialog.Chosen();
}
