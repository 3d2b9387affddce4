// The macro window: a plain text editor for command-language text (document kind 2). The
// recorder and `learn` append lines to it, errors are shown by selecting their place in
// it, and playing runs its whole text. KEDIT_DOC keeps no text of its own: the text lives
// in its view's edit, and every operation does nothing without a view.
//
// Its files are macro files (kedit_file.h): opened whole, saved atomically, appended at the
// caret, all within the window's limit of kedit_max_size.
#pragma once

#include "platform/view_window.h"
#include "shell/divud_doc.h"

#include <QString>

class QPlainTextEdit;
class KEDIT_VIEW;
struct COMMAND_UI;
struct TEXT_PRINT_JOB;

class KEDIT_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(KEDIT_DOC)

public:
    KEDIT_DOC();
    ~KEDIT_DOC() override;

    int GetTextLength() const;
    bool GetText(QString& text) const;
    // The text wrapped at 72 columns replaces the selection; with line_break a line end
    // follows unless the text after the selection begins with one; marked modified; the
    // caret goes after it and, with scroll, into view.
    void InsertText(const QString& text, bool line_break, bool scroll);
    // The wrapped text and a line end in front of the old text; marked modified.
    void PrependText(const QString& text);
    // For a position of 1 or more: length characters from position - 1, selected and shown.
    void SelectRange(int position, int length);
    void CollapseSelection();
    void DeleteContents() override;

    // With the preference autoplay_macros, a file opened while another window is active is
    // played instead and counts as opened. Otherwise the file replaces the text; a text
    // that begins with "#autoplay" or "# autoplay" is then played once.
    int OpenFile(const QString& path, uint32_t flags) override;
    // The file replaces the text as OpenFile does, but is never played: it is shown to be
    // looked at (an error in it), and playing it again would only repeat the error.
    int ShowFile(const QString& path);
    int SaveNative(const QString& path, bool quiet, bool selection_only) override;
    // Reads a file in at the caret (the file_append command's work): no line break, no
    // scrolling, marked modified. A file that would take the window past its limit is
    // refused and the text kept; 1 when read.
    int ReadFile(const QString& path);
    int AppendFile(const QString& path) override { return ReadFile(path); }
    // A path given while the recorder runs turns the recorder off: the file is no longer
    // the recording.
    void SetPathText(const QString& path) override;
    // The memory images of undo hold the text; files are written by SaveNative.
    void Serialize(ARCHIVE& archive) override;

    KEDIT_VIEW* View() const;

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;

private:
    // Replaces the text without marking the document modified; false without a view.
    bool SetText(const QString& text);
    int LoadWhole(const QString& path, bool may_play);
    bool IsInActiveFrame() const;

    bool m_crlf = false;       // the file's lines end in CR LF
    QString m_loaded_text;     // what a memory image read, until the document takes it
};

class KEDIT_VIEW : public DOC_VIEW {
public:
    explicit KEDIT_VIEW(QWidget* parent = nullptr);
    ~KEDIT_VIEW() override;

    QPlainTextEdit* Edit() const { return m_edit; }
    KEDIT_DOC* GetKeditDocument() const;
    // The whole text with '\n' line ends, every character as typed.
    QString Text() const;
    // Replaces the text; the document stays as modified as it was.
    void SetText(const QString& text);
    // For a position of 1 or more: the caret before character position - 1.
    void GotoPosition(int position);
    // Compiles the whole text as macro-editor text and starts it; an error is reported and
    // the text kept.
    void PlayText();
    // "Ln %d, Dot %d" with the caret's 1-based line and column.
    QString StatusPosition() const;
    // The text as printed pages: the title (its path when it has none) above each page.
    TEXT_PRINT_JOB PrintJob() const;

    // The window becomes the one worked in: the dedicated keyboard's macro-window lamp
    // follows, and its record lamp goes off unless a macro is being recorded.
    void OnActivateView(bool active) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_edit = nullptr;
    bool m_filling = false;
};

// The macro editor of the program, made when missing (create), or null.
KEDIT_DOC* get_kedit_doc(bool create);

// Run, "Play the current Macro" (32800), whoever takes it first: the macro bar, the macro
// window or a file that asks to be played.
// A program paused, in a timed pause or waiting for a trigger.
bool macro_program_paused();
// A paused or waiting program goes on (macro_continue) unless it was cancelled; otherwise
// the macro window's text plays.
void play_current_macro();
// Enabled and checked while a paused or waiting program can go on and nothing was
// cancelled; otherwise enabled while a macro window is open, and unchecked.
void update_play_current_macro(COMMAND_UI& ui);
// Registers the view, fills the recorder's editor link, the player's play hook and the
// macro files' lookup of open windows, and joins the main frame's commands (print,
// append, clear, the cursor pane). Later calls join a main frame made since.
void install_macro_editor();
