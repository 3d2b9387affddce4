// GUI_PRESENTER: message boxes and questions shown as Qt dialogs over the main window.
// When nobody can answer (no display, or the program runs unattended) nothing is shown:
// each question takes its default answer and both are written to the log hook, so nothing
// ever waits for a click.
//
// Box types and answers use the Windows message-box numbers the program's data speak:
// type = buttons (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, 4 Yes/No,
// 5 Retry/Cancel, and ours: 7 Save/Don't Save/Cancel answering Yes/No/Cancel) + icon (16 stop, 32 question, 48 exclamation, 64 information) + default
// button (0 first, 0x100 second, 0x200 third); answers 1 OK, 2 Cancel, 3 Abort, 4 Retry,
// 5 Ignore, 6 Yes, 7 No.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

enum BOX_ANSWER : int {
    BOX_OK = 1,
    BOX_CANCEL = 2,
    BOX_ABORT = 3,
    BOX_RETRY = 4,
    BOX_IGNORE = 5,
    BOX_YES = 6,
    BOX_NO = 7,
};

// The answers of a box type's buttons in order (unknown button sets: OK only).
std::vector<int> box_type_answers(int type);
// The default answer of a box type: the button its default-button bits name (the first
// when they name a button it does not have).
int box_default_answer(int type);
// The keyword of an answer ("ok", "cancel", "abort", "retry", "ignore", "yes", "no").
QString box_answer_name(int answer);

class GUI_PRESENTER {
public:
    using LOG = std::function<void(const QString& line)>;

    GUI_PRESENTER();
    virtual ~GUI_PRESENTER();

    // Where unattended questions and their answers are written (default: qInfo).
    void SetLog(LOG log) { m_log = std::move(log); }
    // Who answers: automatic (a person when there is a display, else the defaults), the
    // defaults always (renderer mode, unattended runs), or the dialogs always (a test that
    // answers them through before_exec on the offscreen platform).
    enum ANSWER_MODE { ANSWER_AUTOMATIC, ANSWER_DEFAULTS, ANSWER_DIALOGS };
    void SetAnswerMode(ANSWER_MODE mode) { m_mode = mode; }
    ANSWER_MODE GetAnswerMode() const { return m_mode; }
    // Shorthand: defaults always (true) or automatic (false).
    void SetUnattended(bool unattended) { m_mode = unattended ? ANSWER_DEFAULTS : ANSWER_AUTOMATIC; }
    // True when questions are answered by default: so asked, or nobody can see a dialog
    // (headless, or no widget application).
    bool AnswersByDefault() const;
    // The window boxes are shown over (default: the active window).
    void SetOwner(QWidget* owner) { m_owner = owner; }
    // The caption of boxes without one (default: the application name).
    void SetCaption(const QString& caption) { m_caption = caption; }

    // Shows a box; returns the pressed button. Closing it without a button answers Cancel
    // where there is one, else the default.
    int MessageBox(const QString& text, int type, const QString& caption = {});
    // The typed text; nothing when cancelled.
    std::optional<QString> AskText(const QString& prompt, const QString& initial, const QString& caption = {});
    // A number between the limits (decimals 0: an integer); nothing when cancelled. The
    // default answer is the initial value clipped to the limits.
    std::optional<double> AskNumber(const QString& prompt, double initial, double minimum, double maximum,
                                    int decimals = 2, const QString& caption = {});
    // A colour with its opacity; nothing when cancelled.
    std::optional<QColor> AskColor(const QString& prompt, const QColor& initial, const QString& caption = {});

    // Called with each dialog once it runs (from inside its loop): tests answer it here.
    std::function<void(QDialog* dialog)> before_exec;

    // Runs a dialog of the program's own modally, with idle work held and before_exec
    // called as for the presenter's own dialogs; the dialog's result.
    int RunDialog(QDialog& dialog);
    // The window dialogs are shown over.
    QWidget* Owner() const;

protected:
    virtual void Log(const QString& line) const;

private:
    QString Caption(const QString& caption) const;

    LOG m_log;
    QPointer<QWidget> m_owner;
    QString m_caption;
    ANSWER_MODE m_mode = ANSWER_AUTOMATIC;
};
