// PRESENTER: the one way the command language asks the operator something or tells him
// something outside the command text: message boxes, the string, number and colour
// prompts, and the status line. The application installs a presenter that shows real
// windows; until it does (and always in headless runs) the default presenter answers
// every question with its default answer and logs both, so nothing waits for a click.
// Tests install a SCRIPTED_PRESENTER that answers from a queue.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

// Button sets and icons of a message box (the Win32 codes the command tables use).
enum MESSAGE_BOX_BUTTONS : int {
    MB_BUTTONS_OK = 0,
    MB_BUTTONS_OKCANCEL = 1,
    MB_BUTTONS_ABORTRETRYIGNORE = 2,
    MB_BUTTONS_YESNOCANCEL = 3,
    MB_BUTTONS_YESNO = 4,
    MB_BUTTONS_RETRYCANCEL = 5,
    // Ours, not Windows' (which has no set 7): the save question's Save, Don't Save and
    // Cancel (answers Yes, No and Cancel).
    MB_BUTTONS_SAVE_DONTSAVE_CANCEL = 7,
};
enum MESSAGE_BOX_ICON : int {
    MB_ICON_STOP = 16,
    MB_ICON_QUESTION = 32,
    MB_ICON_EXCLAMATION = 48,
    MB_ICON_INFORMATION = 64,
};
// The pressed button; 0 when no box was shown.
enum MESSAGE_BOX_ANSWER : int {
    MB_ANSWER_NONE = 0,
    MB_ANSWER_OK = 1,
    MB_ANSWER_CANCEL = 2,
    MB_ANSWER_ABORT = 3,
    MB_ANSWER_RETRY = 4,
    MB_ANSWER_IGNORE = 5,
    MB_ANSWER_YES = 6,
    MB_ANSWER_NO = 7,
};

// The keyword of an answer ("ok", "yes"...), empty for 0 and unknown answers.
QString message_box_answer_keyword(int answer);
// The default answer of a button set: the first button (MB_ANSWER_NONE for an OK-only
// box, which is a notice and not a question). Unknown sets answer MB_ANSWER_NONE.
int message_box_default_answer(int buttons);

// Number prompt types.
enum NUMBER_PROMPT_TYPE : int { NUMBER_FLOAT = 1, NUMBER_INTEGER = 2, NUMBER_ROUNDED = 4 };

struct NUMBER_REQUEST {
    QString prompt;
    QString title;
    double initial = 0;
    double minimum = 0;
    double maximum = 100;
    double increment = 1;
    int type = NUMBER_FLOAT;
    // Out-of-range answers are clipped to the limits; without it a presenter answers only
    // within them (a dialog reports the value and stays open).
    bool clip = false;
};

// A colour as the colour prompt edits it: red, green, blue and opacity in percent.
struct COLOR_PERCENTS {
    double red = 100;
    double green = 100;
    double blue = 100;
    double opacity = 100;
};

class PRESENTER {
public:
    virtual ~PRESENTER();

    // Shows the text with the buttons and icon; returns the pressed button.
    virtual int MessageBox(const QString& text, int buttons, int icon) = 0;
    // The typed text, or nothing when the operator cancelled.
    virtual std::optional<QString> AskString(const QString& prompt, const QString& initial,
                                             const QString& title) = 0;
    virtual std::optional<double> AskNumber(const NUMBER_REQUEST& request) = 0;
    virtual std::optional<COLOR_PERCENTS> AskColor(const QString& prompt, const COLOR_PERCENTS& initial,
                                                   const QString& title) = 0;
    // Shows the text on the status line as it stands (no format directives).
    virtual void ShowStatus(const QString& text) = 0;
    // True when nobody sees the questions: each takes its default answer.
    virtual bool AnswersByDefault() const { return false; }
};

// Answers every question with its default (the first button, the initial text, number
// or colour), shows notices on the status line and logs each question with its answer.
class HEADLESS_PRESENTER : public PRESENTER {
public:
    int MessageBox(const QString& text, int buttons, int icon) override;
    std::optional<QString> AskString(const QString& prompt, const QString& initial, const QString& title) override;
    std::optional<double> AskNumber(const NUMBER_REQUEST& request) override;
    std::optional<COLOR_PERCENTS> AskColor(const QString& prompt, const COLOR_PERCENTS& initial,
                                           const QString& title) override;
    // The thread's message text (core/errors.h) and the error layer's status hook.
    void ShowStatus(const QString& text) override;
    bool AnswersByDefault() const override { return true; }
};

// Answers from queues filled by a test; an empty queue falls back to the headless
// answer. Every request is recorded in `asked` as "<kind>: <text>" (kinds: box, string,
// number, color, status) and the last number request is kept.
class SCRIPTED_PRESENTER : public HEADLESS_PRESENTER {
public:
    std::deque<int> box_answers;
    std::deque<std::optional<QString>> string_answers;
    std::deque<std::optional<double>> number_answers;
    std::deque<std::optional<COLOR_PERCENTS>> color_answers;
    QStringList asked;
    QStringList statuses;
    NUMBER_REQUEST last_number_request;
    QString last_title;
    int last_buttons = -1;
    int last_icon = -1;

    int MessageBox(const QString& text, int buttons, int icon) override;
    std::optional<QString> AskString(const QString& prompt, const QString& initial, const QString& title) override;
    std::optional<double> AskNumber(const NUMBER_REQUEST& request) override;
    std::optional<COLOR_PERCENTS> AskColor(const QString& prompt, const COLOR_PERCENTS& initial,
                                           const QString& title) override;
    void ShowStatus(const QString& text) override;
    // The test stands where a person would.
    bool AnswersByDefault() const override { return false; }
};

// The installed presenter (the headless one until another is installed).
PRESENTER& presenter();
// Installs a presenter (null: the headless one again) and returns the one before. The
// caller keeps ownership and uninstalls it before destroying it.
PRESENTER* set_presenter(PRESENTER* presenter);

// Installs a presenter for the life of a scope.
class PRESENTER_SCOPE {
public:
    explicit PRESENTER_SCOPE(PRESENTER* installed) : m_previous(set_presenter(installed)) {}
    ~PRESENTER_SCOPE() { set_presenter(m_previous); }
    PRESENTER_SCOPE(const PRESENTER_SCOPE&) = delete;
    PRESENTER_SCOPE& operator=(const PRESENTER_SCOPE&) = delete;

private:
    PRESENTER* m_previous;
};
