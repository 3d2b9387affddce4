/*
 * Turns numeric box types into Qt dialogs and the pressed buttons back into the same numbers.
 * MessageBox() and the Ask methods settle the title first, then consult AnswersByDefault(): if it
 * is true they log the question and return the default before any widget is made. Otherwise they
 * build a dialog over Owner() and run it through RunDialog(), the one place that holds idle work
 * and queues before_exec. An empty optional comes only from a dialog that was not accepted.
 */
#include "platform/gui_presenter.h"

#include "platform/app_base.h"
#include "platform/idle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <algorithm>
#include <cmath>

namespace
{
QMessageBox::StandardButton standard_button(int answer)
{
    switch (answer) {
    case BOX_OK: return QMessageBox::Ok;
    case BOX_CANCEL: return QMessageBox::Cancel;
    case BOX_ABORT: return QMessageBox::Abort;
    case BOX_RETRY: return QMessageBox::Retry;
    case BOX_IGNORE: return QMessageBox::Ignore;
    case BOX_YES: return QMessageBox::Yes;
    case BOX_NO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

QMessageBox::Icon box_icon(int type)
{
    // The icon is a number in a four-bit field, not a set of flags: 48 is 16 + 32, so testing
    // single bits would take a warning for a stop.
    switch (type & 0xF0) {
    case 16: return QMessageBox::Critical;
    case 32: return QMessageBox::Question;
    case 48: return QMessageBox::Warning;
    case 64: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// One line for the log: newlines of the text would break the log's line form.
QString one_line(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.trimmed();
}

double clip(double value, double minimum, double maximum)
{
    // std::clamp is undefined for crossed limits and would hand a NaN back, so both are settled
    // before it is called.
    if (minimum > maximum)
        std::swap(minimum, maximum);
    if (std::isnan(value))
        return minimum;
    return std::clamp(value, minimum, maximum);
}
}   // namespace

// The order matters: box_default_answer() indexes this list, so moving an entry changes what
// unattended runs answer. The list is never empty, which front() there relies on.
std::vector<int> box_type_answers(int type)
{
    switch (type & 0xF) {
    case 1: return {BOX_OK, BOX_CANCEL};
    case 2: return {BOX_ABORT, BOX_RETRY, BOX_IGNORE};
    case 3:
    case 7: return {BOX_YES, BOX_NO, BOX_CANCEL};
    case 4: return {BOX_YES, BOX_NO};
    case 5: return {BOX_RETRY, BOX_CANCEL};
    default: return {BOX_OK};
    }
}

int box_default_answer(int type)
{
    const std::vector<int> answers = box_type_answers(type);
    // Type 0x124 has button set 4 and index 1, which gives BOX_NO; 0x204 asks for index 2 of two
    // buttons and falls back to BOX_YES.
    const size_t index = static_cast<size_t>((type & 0xF00) >> 8);
    return index < answers.size() ? answers[index] : answers.front();
}

QString box_answer_name(int answer)
{
    switch (answer) {
    case BOX_OK: return QStringLiteral("ok");
    case BOX_CANCEL: return QStringLiteral("cancel");
    case BOX_ABORT: return QStringLiteral("abort");
    case BOX_RETRY: return QStringLiteral("retry");
    case BOX_IGNORE: return QStringLiteral("ignore");
    case BOX_YES: return QStringLiteral("yes");
    case BOX_NO: return QStringLiteral("no");
    default: return {};
    }
}

GUI_PRESENTER::GUI_PRESENTER() = default;
GUI_PRESENTER::~GUI_PRESENTER() = default;

// A plain QCoreApplication, or no application at all, fails the cast, so even ANSWER_DIALOGS then
// takes the defaults.
bool GUI_PRESENTER::AnswersByDefault() const
{
    // Widgets need a widget application whatever the mode says.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    switch (m_mode) {
    case ANSWER_DEFAULTS: return true;
    case ANSWER_DIALOGS: return false;
    case ANSWER_AUTOMATIC: break;
    }
    return APP_BASE::IsHeadless();
}

void GUI_PRESENTER::Log(const QString& line) const
{
    if (m_log)
        m_log(line);
    else
        qInfo("%s", qUtf8Printable(line));
}

QWidget* GUI_PRESENTER::Owner() const
{
    // The QPointer clears itself when the window is destroyed, so a dead owner falls back to the
    // active window, which may be null.
    if (m_owner)
        return m_owner.data();
    return QApplication::activeWindow();
}

QString GUI_PRESENTER::Caption(const QString& caption) const
{
    if (!caption.isEmpty())
        return caption;
    if (!m_caption.isEmpty())
        return m_caption;
    return QCoreApplication::applicationName();
}

int GUI_PRESENTER::RunDialog(QDialog& dialog)
{
    // No idle work while the box waits: a pass could start the very thing the box asks
    // about (a macro step, a save).
    IDLE_SUSPEND suspend;
    // Queued rather than called, because the dialog's loop starts only in exec(), which then
    // delivers it. With the dialog as context the call is dropped if the dialog goes first, and
    // the copy keeps it independent of later changes to before_exec.
    if (before_exec) {
        QDialog* running = &dialog;
        auto hook = before_exec;
        QMetaObject::invokeMethod(
            running, [running, hook] { hook(running); }, Qt::QueuedConnection);
    }
    return dialog.exec();
}

int GUI_PRESENTER::MessageBox(const QString& text, int type, const QString& caption)
{
    const QString title = Caption(caption);
    const int default_answer = box_default_answer(type);
    if (AnswersByDefault()) {
        // The three-argument arg() fills all places in one pass; chained calls would replace a
        // "%2" that happens to stand in the title.
        Log(QStringLiteral("Message box \"%1\": %2 - answered \"%3\" (nobody to ask)")
                .arg(one_line(title), one_line(text), box_answer_name(default_answer)));
        return default_answer;
    }

    const std::vector<int> answers = box_type_answers(type);
    QMessageBox box(box_icon(type), title, text, QMessageBox::NoButton, Owner());
    for (int answer : answers)
        box.addButton(standard_button(answer));
    // Only the labels change. The buttons stay the standard Yes and No, so the lookup after the
    // dialog still finds their answers.
    if ((type & 0xF) == 7) {
        // The save question names what its first two buttons do.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Save"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Don't Save"));
    }
    box.setDefaultButton(standard_button(default_answer));
    const bool has_cancel = std::find(answers.begin(), answers.end(), BOX_CANCEL) != answers.end();
    if (has_cancel)
        box.setEscapeButton(standard_button(BOX_CANCEL));
    else if (answers.size() == 1)
        box.setEscapeButton(standard_button(answers.front()));
    RunDialog(box);

    QAbstractButton* clicked = box.clickedButton();
    // NoButton equals none of the offered answers, so a missing click runs through the loop to the
    // fallback below it.
    const QMessageBox::StandardButton pressed = clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
    for (int answer : answers)
        if (standard_button(answer) == pressed)
            return answer;
    // Closed without a button.
    return has_cancel ? BOX_CANCEL : default_answer;
}

std::optional<QString> GUI_PRESENTER::AskText(const QString& prompt, const QString& initial, const QString& caption)
{
    const QString title = Caption(caption);
    if (AnswersByDefault()) {
        Log(QStringLiteral("Question \"%1\": %2 - answered \"%3\" (nobody to ask)")
                .arg(one_line(title), one_line(prompt), one_line(initial)));
        return initial;
    }
    QInputDialog dialog(Owner());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(initial);
    // Escape and closing the window end here too. An accepted empty text is returned as an empty
    // string, so callers can tell it from a cancel.
    if (RunDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<double> GUI_PRESENTER::AskNumber(const QString& prompt, double initial, double minimum, double maximum,
                                               int decimals, const QString& caption)
{
    const QString title = Caption(caption);
    if (minimum > maximum)
        std::swap(minimum, maximum);
    // Clamped before the integer tests, so a negative count becomes 0 and asks for an integer.
    decimals = std::clamp(decimals, 0, 15);
    double start = clip(initial, minimum, maximum);
    // Rounding can step over a limit: with 0.5 to 9.6 and an initial 9.6, round gives 10 and the
    // floored maximum brings it back to 9.
    if (decimals == 0)
        start = clip(std::round(start), std::ceil(minimum), std::floor(maximum));
    if (AnswersByDefault()) {
        Log(QStringLiteral("Question \"%1\": %2 - answered %3 (nobody to ask)")
                .arg(one_line(title), one_line(prompt), QString::number(start, 'g', 15)));
        return start;
    }
    QInputDialog dialog(Owner());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::DoubleInput);
    // Decimals, range, value, in this order: the spin box rounds limits and value to its current
    // decimals, and clips a value to its current range.
    dialog.setDoubleDecimals(decimals);
    dialog.setDoubleRange(minimum, maximum);
    dialog.setDoubleValue(start);
    if (RunDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    // The spin box's rounded range can reach past the real limit: a maximum of 1.126 with 2
    // decimals becomes 1.13, which is clipped back to 1.126.
    const double value = clip(dialog.doubleValue(), minimum, maximum);
    return decimals == 0 ? std::round(value) : value;
}

std::optional<QColor> GUI_PRESENTER::AskColor(const QString& prompt, const QColor& initial, const QString& caption)
{
    const QString title = Caption(caption);
    if (AnswersByDefault()) {
        // HexArgb puts the opacity first, so half-transparent red is logged as #80ff0000.
        Log(QStringLiteral("Question \"%1\": %2 - answered %3 (nobody to ask)")
                .arg(one_line(title), one_line(prompt), initial.name(QColor::HexArgb)));
        return initial;
    }
    QColorDialog dialog(initial, Owner());
    dialog.setWindowTitle(prompt.isEmpty() ? title : title + QStringLiteral(" - ") + one_line(prompt));
    dialog.setOption(QColorDialog::ShowAlphaChannel);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (RunDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.currentColor();
}
