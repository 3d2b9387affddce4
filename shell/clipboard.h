// CLIPBOARD: cut, copy and paste of pieces of documents between documents and between
// running copies of the program. The transfer is always between the clipboard and the
// document worked in last: the document says which formats it gives and takes and writes
// or reads the payload through an archive; this holds the formats, wraps each payload in
// its envelope (clipboard_envelope.h) and puts the copied data's command text beside it.
//
// On Linux the formats are MIME types of our own, the same in every copy of the program,
// so one copy pastes what another copied; the text goes as plain text (UTF8_STRING on
// X11). A copy builds the whole new content first and swaps it in at once: a copy that
// fails leaves the clipboard as it was.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class DIVUD_DOC;
class QMimeData;

// The program's formats; the table's order (2 to 11, then 1) is the preference order.
enum CLIPBOARD_FORMAT : int {
    clip_format_none = 0,
    clip_format_text = 1,
    clip_format_graphic = 2,
    clip_format_style = 3,
    clip_format_font = 4,
    clip_format_look = 5,
    clip_format_tablist = 6,
    clip_format_detail = 7,
    clip_format_events = 8,
    clip_format_sprites = 9,
    clip_format_color = 10,
    clip_format_shader = 11,
};

struct CLIPBOARD_FORMAT_ROW {
    int id;                 // 0 ends the table
    const char* name;       // the format's registered name; null for text and the end row
    const char16_t* word;   // the edit menu's word for it; null for none
};
// The rows in preference order, ending in the id 0 row.
const CLIPBOARD_FORMAT_ROW* clipboard_format_table();
// The row of a format, or the end row (id 0, no name, no word).
const CLIPBOARD_FORMAT_ROW& clipboard_format_row(int format);
// The clipboard's name of a format: the MIME type every copy of the program uses for it
// ("text/plain" for text); empty for a format not in the table.
QString clipboard_format_number(int format);

// What the clipboard asks of parts built later.
struct CLIPBOARD_HOOKS {
    // A host editor's set-up request locks editing; unset: never locked.
    std::function<bool()> edit_locked;
};
CLIPBOARD_HOOKS& clipboard_hooks();

class CLIPBOARD {
public:
    CLIPBOARD();
    ~CLIPBOARD();
    CLIPBOARD(const CLIPBOARD&) = delete;
    CLIPBOARD& operator=(const CLIPBOARD&) = delete;

    // Nested: the system clipboard is taken at the first Open and let go at the last Close;
    // an unsent write block and a new content not committed are dropped then.
    bool Open();
    void Close();
    bool IsOpen() const { return m_opened; }
    int OpenCount() const { return m_open_count; }
    // The data of a format while open; null when closed or absent. Valid until the next
    // GetData or the last Close.
    const QByteArray* GetData(int format);
    bool HasFormat(int format);
    // True while open when any program format (not text) is there.
    bool HoldsProgramData();
    // A block for writing (an unsent one is dropped first); null when it cannot be had.
    char* AllocBlock(int64_t size);
    // The write block becomes the new content's data of the format.
    bool SetData(int format);
    // The new content: Empty starts it, SetData and SetText fill it, Commit swaps it in
    // whole at the last Close.
    void Empty();
    void SetText(const QString& text);
    void Commit() { m_commit = true; }

    // The commands: with the document worked in last (not presets, tools or browser).
    bool Copy(int format, bool cut);
    bool Paste(const QString& text);
    // The same with a given document.
    bool CopyFrom(DIVUD_DOC* document, int format, bool cut);
    bool PasteInto(DIVUD_DOC* document, const QString& text);

private:
    int m_open_count = 0;
    bool m_opened = false;
    QByteArray m_read;
    QByteArray m_write;
    bool m_write_pending = false;
    std::unique_ptr<QMimeData> m_new_content;
    bool m_commit = false;
};

// The application's clipboard, made at start-up and gone at exit; null outside that.
CLIPBOARD* get_clipboard();
void set_clipboard(CLIPBOARD* clipboard);
// True while editing is locked by a host editor's set-up request.
bool clipboard_edit_locked();

// The Edit menu's Cut, Copy and Paste for the document worked in last (the caller owns
// the target and adds it to the main frame); items of a document that offers no format
// pass on.
class COMMAND_TARGET;
COMMAND_TARGET* make_clipboard_edit_commands();
