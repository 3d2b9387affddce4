/*
 * Moves pieces of a document to and from the system clipboard as archive images, each in an
 * envelope under a MIME type built from its format's name. CopyFrom has the document write into a
 * memory image, packs it and stages it through AllocBlock, SetData and SetText; the system
 * clipboard changes only when the last Close finds that content committed. PasteInto goes the
 * other way: the document picks the format, GetData fetches the block, and the unpacked image is
 * read through a loading archive. The staged content, both buffers and the open count are shared
 * by nested users, so each Open needs its Close.
 */
#include "shell/clipboard.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/memfile.h"
#include "klang/remote_files.h"
#include "platform/archive.h"
#include "platform/wait_cursor.h"
#include "shell/clipboard_envelope.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/program_hold.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <exception>
#include <iterator>
#include <limits>
#include <new>

namespace
{
// clang-format off
constexpr CLIPBOARD_FORMAT_ROW format_table[] = {
    {clip_format_graphic, "KAVO_GRAPHIC", nullptr},
    {clip_format_style, "KAVO_STYLE", u"Style"},
    {clip_format_font, "KAVO_FONT", u"Font"},
    {clip_format_look, "KAVO_LOOK", u"Look"},
    {clip_format_tablist, "KAVO_TABLIST", u"Tabs"},
    {clip_format_detail, "KAVO_DETAIL", u"Detail"},
    {clip_format_events, "KAVO_EVENTS", u"Events"},
    {clip_format_sprites, "KAVO_SPRITES", u"Sprite"},
    {clip_format_color, "KAVO_COLOR", u"Color"},
    {clip_format_shader, "KAVO_SHADER", u"Shader"},
    {clip_format_text, nullptr, nullptr},
    {0, nullptr, nullptr},
};
// clang-format on

// The archive image grows in steps of this many bytes.
constexpr int64_t image_growth = 32768;

// Not owned here: set_clipboard only stores the pointer, and the object's destructor takes it
// back.
CLIPBOARD* g_clipboard = nullptr;

QClipboard* system_clipboard()
{
    // Null with no application or one without a GUI, where Qt has no clipboard to give; Open then
    // reports failure.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// A memory image as the clipboard's archives use it: objects the document shares are
// written once; no glyphs, not a file save.
void prepare_image(MEMFILE& image)
{
    // Copy and paste both prepare their image here, so one is read under the same settings as it
    // was written.
    image.Reset(1);
    image.SetGlyphRecordFlag(0);
    image.SetFileArchiveFlag(0);
}

// A copy or paste is one pass over the document's archives: what it shared or held goes
// when it ends, however it ends.
class PASS_ENDS {
public:
    explicit PASS_ENDS(DIVUD_DOC& document) : m_document(document) {}
    ~PASS_ENDS()
    {
        m_document.SharedObjects().RemoveAll();
        m_document.ReferencedObjects().RemoveAll();
    }
    // A copy of this object would empty the document's lists while the pass is still using them.
    PASS_ENDS(const PASS_ENDS&) = delete;
    PASS_ENDS& operator=(const PASS_ENDS&) = delete;

private:
    DIVUD_DOC& m_document;
};

// Open and the matching Close around one operation.
class OPENED {
public:
    explicit OPENED(CLIPBOARD& clipboard) : m_clipboard(clipboard), m_open(clipboard.Open()) {}
    // Closes even after a failed open, because Open has counted that one too.
    ~OPENED() { m_clipboard.Close(); }
    OPENED(const OPENED&) = delete;
    OPENED& operator=(const OPENED&) = delete;
    bool IsOpen() const { return m_open; }

private:
    CLIPBOARD& m_clipboard;
    bool m_open;
};


// Null when there is no document manager; CopyFrom and PasteInto refuse a null document, so
// callers need no test of their own.
DIVUD_DOC* document_worked_in()
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->GetDocument(select_not_tool, create_never) : nullptr;
}
} // namespace

const CLIPBOARD_FORMAT_ROW* clipboard_format_table()
{
    return format_table;
}

// An unknown id and 0 both end at the last row, so the reference is always valid; callers tell a
// miss by its null name.
const CLIPBOARD_FORMAT_ROW& clipboard_format_row(int format)
{
    for (const CLIPBOARD_FORMAT_ROW& row : format_table)
        if (row.id == format && format != 0)
            return row;
    return format_table[std::size(format_table) - 1];
}

QString clipboard_format_number(int format)
{
    // The text row has no name, so without this case text would come out empty like an unknown
    // format.
    if (format == clip_format_text)
        return QStringLiteral("text/plain");
    const CLIPBOARD_FORMAT_ROW& row = clipboard_format_row(format);
    if (!row.name)
        return QString();
    // "KAVO_STYLE" -> "application/x-vellastro-kavo-style"
    return QStringLiteral("application/x-vellastro-") + QString::fromLatin1(row.name).toLower().replace(u'_', u'-');
}

CLIPBOARD_HOOKS& clipboard_hooks()
{
    // Made at first use, so a hook can be set whatever order the program's static objects are
    // built in.
    static CLIPBOARD_HOOKS hooks;
    return hooks;
}

bool clipboard_edit_locked()
{
    const CLIPBOARD_HOOKS& hooks = clipboard_hooks();
    // The hook is tested first because calling an empty std::function throws.
    return hooks.edit_locked && hooks.edit_locked();
}

CLIPBOARD* get_clipboard()
{
    return g_clipboard;
}

void set_clipboard(CLIPBOARD* clipboard)
{
    g_clipboard = clipboard;
}

CLIPBOARD::CLIPBOARD() = default;

CLIPBOARD::~CLIPBOARD()
{
    // Only the registered clipboard clears the pointer; destroying another one leaves it in place.
    if (g_clipboard == this)
        g_clipboard = nullptr;
}

bool CLIPBOARD::Open()
{
    // Counted before the outcome is known, so a caller owes a Close even when this returns false.
    ++m_open_count;
    // A failed open is tried again by the next Open.
    if (!m_opened)
        m_opened = system_clipboard() != nullptr;
    return m_opened;
}

void CLIPBOARD::Close()
{
    // After two Opens the first Close takes the count from 2 to 1 and stops here; the second
    // reaches 0 and does the work below. A Close too many gives -1, which the reset to 0 puts
    // right.
    if (--m_open_count >= 1)
        return;
    m_open_count = 0;
    m_read.clear();
    m_write.clear();
    m_write_pending = false;
    // Moved out of the member so that the next round of Opens starts clean; content that was not
    // committed is deleted with this local.
    std::unique_ptr<QMimeData> content = std::move(m_new_content);
    const bool commit = m_commit;
    m_commit = false;
    if (m_opened && content && commit)
        if (QClipboard* clipboard = system_clipboard())
            clipboard->setMimeData(content.release());   // the clipboard owns it
    m_opened = false;
}

const QByteArray* CLIPBOARD::GetData(int format)
{
    m_read.clear();
    QClipboard* clipboard = m_opened ? system_clipboard() : nullptr;
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    const QString type = clipboard_format_number(format);
    if (!data || type.isEmpty() || !data->hasFormat(type))
        return nullptr;
    // Text is handed out as UTF-8 bytes, which PasteInto decodes again.
    m_read = format == clip_format_text ? data->text().toUtf8() : data->data(type);
    return &m_read;
}

bool CLIPBOARD::HasFormat(int format)
{
    QClipboard* clipboard = m_opened ? system_clipboard() : nullptr;
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return false;
    if (format == clip_format_text)
        return data->hasText();
    const QString type = clipboard_format_number(format);
    return !type.isEmpty() && data->hasFormat(type);
}

bool CLIPBOARD::HoldsProgramData()
{
    // Text is passed over because any program may have put it there, so it says nothing about the
    // origin of the data.
    for (const CLIPBOARD_FORMAT_ROW* row = format_table; row->id; ++row)
        if (row->id != clip_format_text && HasFormat(row->id))
            return true;
    return false;
}

char* CLIPBOARD::AllocBlock(int64_t size)
{
    m_write.clear();
    m_write_pending = false;
    // Checked before the cast below, which would otherwise cut a 64-bit size down where qsizetype
    // is narrower.
    if (size < 0 || size > int64_t(std::numeric_limits<qsizetype>::max()))
        return nullptr;
    try {
        m_write.resize(qsizetype(size));
    } catch (const std::bad_alloc&) {
        m_write.clear();
        return nullptr;
    }
    // A flag and not a size test, because a block of 0 bytes can be pending too.
    m_write_pending = true;
    return m_write.data();
}

void CLIPBOARD::Empty()
{
    // Replaces only the staged content and withdraws an earlier Commit; the system clipboard is
    // not touched here.
    m_new_content = std::make_unique<QMimeData>();
    m_commit = false;
}

bool CLIPBOARD::SetData(int format)
{
    const QString type = clipboard_format_number(format);
    if (!m_opened || !m_write_pending || type.isEmpty() || format == clip_format_text)
        return false;
    if (!m_new_content)
        Empty();
    // QByteArray shares its bytes on copying, so clearing m_write next does not disturb the staged
    // data.
    m_new_content->setData(type, m_write);
    m_write.clear();
    m_write_pending = false;
    return true;
}

void CLIPBOARD::SetText(const QString& text)
{
    // SetData and SetText each start the content when there is none, so either may come first.
    if (!m_new_content)
        Empty();
    m_new_content->setText(text);
}

bool CLIPBOARD::Copy(int format, bool cut)
{
    if (clipboard_edit_locked())
        return false;
    return CopyFrom(document_worked_in(), format, cut);
}

bool CLIPBOARD::Paste(const QString& text)
{
    return PasteInto(document_worked_in(), text);
}

// Text cannot be asked for as a format of its own; it is put beside the program format being
// copied.
bool CLIPBOARD::CopyFrom(DIVUD_DOC* document, int format, bool cut)
{
    // A copy leaves the program graphic as it is; a cut would take from what is on air.
    if (clipboard_edit_locked() || !document || (cut && refuse_program_change(document)) ||
        format == clip_format_text || !clipboard_format_row(format).name || !document->CanCopyFormat(format))
        return false;
    WAIT_CURSOR wait;
    // When the caller already holds the clipboard open, this is not the last Close, and the
    // committed content waits for the outer one.
    OPENED opened(*this);
    if (!opened.IsOpen())
        return false;
    MEMFILE image(image_growth);
    prepare_image(image);
    QString text;
    // Declared after the image and OPENED, so it is destroyed before them: the document's lists
    // are emptied before Close hands the content over.
    const PASS_ENDS pass(*document);
    try {
        {
            // The archive is destroyed at the end of this block, so it is done with the image
            // before the bytes and length are taken below.
            ARCHIVE archive(&image, ARCHIVE::store, document);
            if (!document->CopyFormat(format, cut, archive, text))
                return false;
        }
        // The new content is made whole before anything of the old one goes.
        Empty();
        // An image of 100 bytes gives a block of 104. Even an empty image gives 4, so an empty
        // block can only mean that packing was refused.
        const QByteArray block = pack_clipboard_envelope(image.Data(), image.Length());
        char* write = block.isEmpty() ? nullptr : AllocBlock(block.size());
        if (!write)
            return false;
        memcpy(write, block.constData(), size_t(block.size()));
        if (!SetData(format))
            return false;
        // Command text is broken into display lines; a graphic's letters are the operator's
        // own text and go as they are.
        FSTRING wrapped(text);
        if (format != clip_format_graphic)
            wrapped.WrapCommandText(72);
        SetText(wrapped);
        Commit();
        return true;
    } catch (const std::exception& error) {
        // A remote caller hears why as its error; the operator gets the box.
        if (remote_caller_running())
            throw;
        // Commit was not reached, so what this copy staged is not swapped in.
        document->ReportSaveLoadException(QString(), &error, true, QStringLiteral("Failed to copy to clipboard"));
        return false;
    }
}

bool CLIPBOARD::PasteInto(DIVUD_DOC* document, const QString& text)
{
    if (clipboard_edit_locked() || !document || refuse_program_change(document))
        return false;
    WAIT_CURSOR wait;
    OPENED opened(*this);
    if (!opened.IsOpen())
        return false;
    // The text counts only as empty or not. The question comes after the open because HasFormat
    // answers false on a closed clipboard.
    const int format = document->GetPasteFormat(!text.isEmpty());
    if (format == clip_format_none)
        return false;
    if (format == clip_format_text) {
        const QByteArray* data = GetData(clip_format_text);
        return data && document->PasteText(QString::fromUtf8(*data));
    }
    // Points at m_read, so no other GetData may run before the block is unpacked.
    const QByteArray* block = GetData(format);
    if (!block)
        return false;
    MEMFILE image(image_growth);
    prepare_image(image);
    QString why;
    // The length is checked before an archive sees the bytes, since another program may have
    // supplied them.
    if (!unpack_clipboard_envelope(*block, image, &why)) {
        report_error(QStringLiteral("Failed to paste from clipboard\n") + why);
        return false;
    }
    const PASS_ENDS pass(*document);
    try {
        ARCHIVE archive(&image, ARCHIVE::load, document);
        return document->PasteFormat(format, archive);
    } catch (const std::exception& error) {
        document->ReportSaveLoadException(QString(), &error, false, QStringLiteral("Failed to paste from clipboard"));
        return false;
    }
}
