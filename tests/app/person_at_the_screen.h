// A person at the screen, for tests of the started program: every message box is a real
// dialog over the given window, answered by pressing the button whose label the test names
// (its '&' aside); the text and the sorted button labels of every box are kept.
#pragma once

#include "klang/presenter.h"
#include "platform/gui_presenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class PERSON_AT_THE_SCREEN : public PRESENTER {
public:
    PERSON_AT_THE_SCREEN(QWidget* owner, QString press) : m_press(std::move(press))
    {
        m_gui.SetAnswerMode(GUI_PRESENTER::ANSWER_DIALOGS);
        m_gui.SetOwner(owner);
        m_gui.before_exec = [this](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (!box) {
                dialog->reject();
                return;
            }
            QStringList labels;
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                const QString label = button->text().remove(u'&');
                labels << label;
                if (label == m_press)
                    chosen = button;
            }
            labels.sort();
            boxes << box->text() + " [" + labels.join(", ") + "]";
            if (chosen)
                chosen->click();
            else
                box->reject();
        };
    }
    int MessageBox(const QString& text, int buttons, int icon) override { return m_gui.MessageBox(text, buttons + icon); }
    std::optional<QString> AskString(const QString&, const QString& initial, const QString&) override { return initial; }
    std::optional<double> AskNumber(const NUMBER_REQUEST& request) override { return request.initial; }
    std::optional<COLOR_PERCENTS> AskColor(const QString&, const COLOR_PERCENTS& initial, const QString&) override
    {
        return initial;
    }
    void ShowStatus(const QString&) override {}
    bool AnswersByDefault() const override { return false; }

    QStringList boxes;

private:
    GUI_PRESENTER m_gui;
    QString m_press;
};
