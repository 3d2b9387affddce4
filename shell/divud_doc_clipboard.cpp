// The document base's part in the clipboard: the answers of a document that gives and
// takes nothing, the searches over the format table, and the Edit menu's items.
#include "shell/divud_doc.h"

#include "shell/recorded_calls.h"
#include "klang/execute.h"
#include "shell/clipboard.h"
#include "shell/main_frame.h"

namespace
{
// "&Copy" and the format's word, then the accelerator.
QString edit_item_text(const char16_t* label, int format, const char16_t* accelerator)
{
    QString text = QString::fromUtf16(label);
    if (const char16_t* word = clipboard_format_row(format).word)
        text += QLatin1Char(' ') + QString::fromUtf16(word);
    return text + QString::fromUtf16(accelerator);
}

// Opens the application's clipboard for the length of a search.
class CLIPBOARD_OPEN {
public:
    CLIPBOARD_OPEN() : m_clipboard(get_clipboard())
    {
        m_open = m_clipboard && m_clipboard->Open();
        if (!m_open && m_clipboard)
            m_clipboard->Close();
    }
    ~CLIPBOARD_OPEN()
    {
        if (m_open)
            m_clipboard->Close();
    }
    CLIPBOARD* Get() const { return m_open ? m_clipboard : nullptr; }

private:
    CLIPBOARD* m_clipboard;
    bool m_open = false;
};
} // namespace

bool DIVUD_DOC::CanCopyFormat(int)
{
    return false;
}

bool DIVUD_DOC::CanPasteFormat(int)
{
    return false;
}

bool DIVUD_DOC::CopyFormat(int, bool, ARCHIVE&, QString&)
{
    return false;
}

bool DIVUD_DOC::PasteFormat(int, ARCHIVE&)
{
    return false;
}

bool DIVUD_DOC::PasteText(const QString&)
{
    return false;
}

int DIVUD_DOC::GetCopyFormat()
{
    CLIPBOARD_OPEN open;
    for (const CLIPBOARD_FORMAT_ROW* row = clipboard_format_table(); row->id; ++row)
        if (CanCopyFormat(row->id))
            return row->id;
    return 0;
}

int DIVUD_DOC::CanCopy()
{
    return GetCopyFormat();
}

int DIVUD_DOC::GetPasteFormat(bool)
{
    CLIPBOARD_OPEN open;
    CLIPBOARD* clipboard = open.Get();
    if (!clipboard)
        return 0;
    for (const CLIPBOARD_FORMAT_ROW* row = clipboard_format_table(); row->id; ++row)
        if (clipboard->HasFormat(row->id) && CanPasteFormat(row->id))
            return row->id;
    return 0;
}

void DIVUD_DOC::OnUpdateEditCopy(COMMAND_UI& ui)
{
    const int format = GetCopyFormat();
    ui.SetText(edit_item_text(u"&Copy", format, u"\tCtrl+C"));
    ui.Enable(!clipboard_edit_locked() && format != 0 && CanCopyFormat(format));
}

void DIVUD_DOC::OnUpdateEditCut(COMMAND_UI& ui)
{
    const int format = CanCopy();
    ui.SetText(edit_item_text(u"Cu&t", format, u"\tCtrl+X"));
    ui.Enable(!clipboard_edit_locked() && format != 0 && CanCopyFormat(format));
}

void DIVUD_DOC::OnUpdateEditPaste(COMMAND_UI& ui)
{
    CLIPBOARD_OPEN open;
    const int format = GetPasteFormat(false);
    ui.SetText(edit_item_text(u"&Paste", format, u"\tCtrl+V"));
    ui.Enable(!clipboard_edit_locked() && format != 0);
}

void DIVUD_DOC::OnEditCopy()
{
    if (clipboard_edit_locked())
        return;
    if (const int format = GetCopyFormat())
        call_copy(EXEC_RUN, format);
}

void DIVUD_DOC::OnEditCut()
{
    if (clipboard_edit_locked())
        return;
    // Cut offers the document's cut format; a document that cannot cut does nothing.
    if (const int format = CanCopy())
        call_cut(EXEC_RUN, format);
}

void DIVUD_DOC::OnEditPaste()
{
    if (!clipboard_edit_locked())
        call_paste(EXEC_RUN, QString());
}
