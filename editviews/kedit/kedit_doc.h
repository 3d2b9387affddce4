// The macro window: a plain text editor for command-language text (document kind 2). The
// recorder and `learn` append lines to it, errors are shown by selecting their place in
// it, and playing runs its whole text. KEDIT_DOC keeps no text of its own: the text lives
// in its view's edit, and every operation does nothing without a view.
#pragma once

#include "platform/view_window.h"
#include "shell/divud_doc.h"

#include <QString>

class QPlainTextEdit;
class KEDIT_VIEW;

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

    KEDIT_VIEW* View() const;
};

class KEDIT_VIEW : public DOC_VIEW {
public:
    explicit KEDIT_VIEW(QWidget* parent = nullptr);
    ~KEDIT_VIEW() override;

    QPlainTextEdit* Edit() const { return m_edit; }
    KEDIT_DOC* GetKeditDocument() const;
    // For a position of 1 or more: the caret before character position - 1.
    void GotoPosition(int position);
    // Compiles the whole text as macro-editor text and starts it; an error is reported and
    // the text kept.
    void PlayText();
    // "Ln %d, Dot %d" with the caret's 1-based line and column.
    QString StatusPosition() const;

private:
    QPlainTextEdit* m_edit = nullptr;
    bool m_filling = false;
};

// The macro editor of the program, made when missing (create), or null.
KEDIT_DOC* get_kedit_doc(bool create);
// Registers the view and fills the recorder's editor link. The program does not call it
// yet: until the window reads and writes macro files, a macro chosen in File > Open is
// played rather than opened in it.
void install_macro_editor();
