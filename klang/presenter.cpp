/*
 * Routes questions and notices to the presenter held in one global pointer, and to a shared
 * headless presenter while that pointer is null. The headless class works out a default answer,
 * logs it and returns without waiting. The scripted class records the request first, then takes
 * the front of the matching queue, and calls the headless method of the same name when that queue
 * is empty. Status text ends up in the message text and, when one is set, the status hook.
 */
#include "klang/presenter.h"

#include "core/errors.h"
#include "core/log_file.h"

#include <algorithm>
#include <cmath>

namespace
{
PRESENTER* g_presenter = nullptr;

HEADLESS_PRESENTER& headless_presenter()
{
    // Built on the first call, so it can be used whatever order the program's other statics are
    // initialised in.
    static HEADLESS_PRESENTER presenter;
    return presenter;
}

QString number_text(double value)
{
    // Fifteen significant digits keep the log readable: 0.1 prints as 0.1, without the binary
    // rounding tail that 17 digits would show.
    return QString::number(value, 'g', 15);
}

// The answer a headless run gives to a number prompt: the initial value, clipped when
// the prompt clips, so that it is one the dialog would have accepted.
double default_number(const NUMBER_REQUEST& request)
{
    double value = request.initial;
    // std::clamp is undefined when the minimum exceeds the maximum, so reversed limits leave the
    // value alone. With limits 0 to 100, an initial 150 becomes 100.
    if (request.clip && request.minimum <= request.maximum)
        value = std::clamp(value, request.minimum, request.maximum);
    return value;
}
} // namespace

PRESENTER::~PRESENTER() = default;

QString message_box_answer_keyword(int answer)
{
    switch (answer) {
    case MB_ANSWER_OK: return QStringLiteral("ok");
    case MB_ANSWER_CANCEL: return QStringLiteral("cancel");
    case MB_ANSWER_ABORT: return QStringLiteral("abort");
    case MB_ANSWER_RETRY: return QStringLiteral("retry");
    case MB_ANSWER_IGNORE: return QStringLiteral("ignore");
    case MB_ANSWER_YES: return QStringLiteral("yes");
    case MB_ANSWER_NO: return QStringLiteral("no");
    default: return QString();
    }
}

int message_box_default_answer(int buttons)
{
    switch (buttons) {
    case MB_BUTTONS_OKCANCEL: return MB_ANSWER_OK;
    case MB_BUTTONS_ABORTRETRYIGNORE: return MB_ANSWER_ABORT;
    case MB_BUTTONS_YESNOCANCEL:
    case MB_BUTTONS_YESNO:
    case MB_BUTTONS_SAVE_DONTSAVE_CANCEL: return MB_ANSWER_YES;
    case MB_BUTTONS_RETRYCANCEL: return MB_ANSWER_RETRY;
    // MB_BUTTONS_OK lands here too; HEADLESS_PRESENTER::MessageBox takes MB_ANSWER_NONE as the
    // sign of a notice.
    default: return MB_ANSWER_NONE;
    }
}

// ---------------------------------------------------------------------------------------
// HEADLESS_PRESENTER

int HEADLESS_PRESENTER::MessageBox(const QString& text, int buttons, int)
{
    const int answer = message_box_default_answer(buttons);
    if (answer == MB_ANSWER_NONE) {
        // A notice: the status line and the log get it, no box.
        ShowStatus(text);
        log_line(text);
        return answer;
    }
    // Both texts go into one arg call, which replaces the markers in a single pass, so a "%2"
    // inside the question is logged as it stands.
    log_line(QStringLiteral("Question answered without a person: %1 -> %2")
                  .arg(text, message_box_answer_keyword(answer)));
    return answer;
}

std::optional<QString> HEADLESS_PRESENTER::AskString(const QString& prompt, const QString& initial,
                                                     const QString& title)
{
    log_line(QStringLiteral("%1: %2 answered without a person: \"%3\"").arg(title, prompt, initial));
    return initial;
}

std::optional<double> HEADLESS_PRESENTER::AskNumber(const NUMBER_REQUEST& request)
{
    const double value = default_number(request);
    log_line(QStringLiteral("%1: %2 answered without a person: %3")
                  .arg(request.title, request.prompt, number_text(value)));
    return value;
}

std::optional<COLOR_PERCENTS> HEADLESS_PRESENTER::AskColor(const QString& prompt, const COLOR_PERCENTS& initial,
                                                           const QString& title)
{
    log_line(QStringLiteral("%1: %2 answered without a person with the initial colour").arg(title, prompt));
    return initial;
}

void HEADLESS_PRESENTER::ShowStatus(const QString& text)
{
    set_message_text(text);
    // The hook is optional and gets the stored message text, read back after set_message_text, not
    // the argument.
    if (error_ui_hooks().status_text)
        error_ui_hooks().status_text(current_message_text());
}

// ---------------------------------------------------------------------------------------
// SCRIPTED_PRESENTER

int SCRIPTED_PRESENTER::MessageBox(const QString& text, int buttons, int icon)
{
    asked.append(QStringLiteral("box: ") + text);
    last_buttons = buttons;
    last_icon = icon;
    // The fallback still dispatches ShowStatus to this class. An OK-only box with text X and no
    // queued answer therefore adds both "box: X" and "status: X" to asked, and X to statuses.
    if (box_answers.empty())
        return HEADLESS_PRESENTER::MessageBox(text, buttons, icon);
    const int answer = box_answers.front();
    box_answers.pop_front();
    return answer;
}

std::optional<QString> SCRIPTED_PRESENTER::AskString(const QString& prompt, const QString& initial,
                                                     const QString& title)
{
    asked.append(QStringLiteral("string: ") + prompt);
    last_title = title;
    if (string_answers.empty())
        return HEADLESS_PRESENTER::AskString(prompt, initial, title);
    // Read as a flag and a text: GCC 12 wrongly warns of an uninitialised optional text.
    const bool given = string_answers.front().has_value();
    QString text = given ? *string_answers.front() : QString();
    string_answers.pop_front();
    // A queued empty optional plays a cancelled prompt, whereas an empty queue gives back the
    // initial text.
    if (!given)
        return std::nullopt;
    return text;
}

std::optional<double> SCRIPTED_PRESENTER::AskNumber(const NUMBER_REQUEST& request)
{
    asked.append(QStringLiteral("number: ") + request.prompt);
    last_title = request.title;
    last_number_request = request;
    if (number_answers.empty())
        return HEADLESS_PRESENTER::AskNumber(request);
    // Copied before the pop, which destroys the queue's element.
    std::optional<double> answer = number_answers.front();
    number_answers.pop_front();
    return answer;
}

std::optional<COLOR_PERCENTS> SCRIPTED_PRESENTER::AskColor(const QString& prompt, const COLOR_PERCENTS& initial,
                                                           const QString& title)
{
    asked.append(QStringLiteral("color: ") + prompt);
    last_title = title;
    if (color_answers.empty())
        return HEADLESS_PRESENTER::AskColor(prompt, initial, title);
    std::optional<COLOR_PERCENTS> answer = color_answers.front();
    color_answers.pop_front();
    return answer;
}

void SCRIPTED_PRESENTER::ShowStatus(const QString& text)
{
    asked.append(QStringLiteral("status: ") + text);
    statuses.append(text);
    // The qualified call reaches the base version; an unqualified one would call this method again
    // without end.
    HEADLESS_PRESENTER::ShowStatus(text);
}

// ---------------------------------------------------------------------------------------
// Installation

PRESENTER& presenter()
{
    return g_presenter ? *g_presenter : headless_presenter();
}

PRESENTER* set_presenter(PRESENTER* installed)
{
    // The result is never null: with nothing installed it is the headless presenter's address.
    // Passing it back to set_presenter, as PRESENTER_SCOPE does, restores the same behaviour.
    PRESENTER* previous = g_presenter ? g_presenter : &headless_presenter();
    g_presenter = installed;
    return previous;
}
