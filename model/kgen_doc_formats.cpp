// The title document's files in other forms than its own whole graphic: opening by type
// (text into the current field, a picture as the background of a new graphic, a graphic
// saved from a selection inserted into this one), appending another graphic's layers,
// and saving the selected part of the graphic on its own.
//
// Every road here reads what it needs before it changes anything: a text, a picture or a
// graphic file that cannot be read leaves the graphic, its path and its modified state as
// they were. Other graphics are read into scratch documents of their own, never into this
// one, so their paths, backgrounds and effects never leak into it.

#include "model/kgen_doc.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/memfile.h"
#include "shell/file_preferences.h"
#include "shell/load_warnings.h"
#include "fileio/picture_import.h"
#include "model/dnode.h"
#include "model/doc_links.h"
#include "model/field.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/text_chars.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/codepage.h"
#include "platform/regular_file.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/texture.h"
#include "shell/checkpoint.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <vector>

namespace
{
// The letters of a text file: FF FE opens UTF-16 (little-endian; an odd last byte is no
// character), else the bytes are UTF-8 when they are valid UTF-8 (a byte-order mark
// dropped), else Windows-1252. Eight-bit texts come in precomposed.
QString text_of_file_bytes(const QByteArray& bytes)
{
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = cp1252_to_unicode(bytes);
    else if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text.normalized(QString::NormalizationForm_C);
}

// The selected nodes of a scratch graphic, taken out of it in tree order: each with all it
// holds, so a selected node inside a selected one comes once, with its parent.
std::vector<KPTR<DNODE>> take_selected_nodes(KGEN_DOC& source)
{
    std::vector<KPTR<DNODE>> taken;
    ROOT* root = source.GetRootIfAny();
    for (KNODE* at = root ? root->GetFirstChild() : nullptr; at;) {
        DNODE* node = as_dnode(at);
        if (!node || !node->IsSelected()) {
            at = next_in_tree(at, root);
            continue;
        }
        KNODE* next = at->GetNext() ? at->GetNext() : at->NextAfterSubtree(false);
        taken.emplace_back(node);
        // Unlinked as a free node: the scratch graphic keeps no undo records.
        node->KNODE::Detach();
        at = next;
    }
    return taken;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Opening by type

int KGEN_DOC::OpenFile(const QString& path, uint32_t flags)
{
    title_doc_link().ClearStyleOverride();
    GetLoadWarnings().Clear();
    if (path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        return ImportText(path) ? 1 : 0;

    // The file is opened once: what tells its type and reads its header is read on to the
    // end of the graphic.
    PICTURE_IMPORT import(true, path, 0, true);
    std::unique_ptr<BYTE_FILE> opened = import.TakeFile();
    const int type = import.Type();
    if (type == PIC_NONE) {
        GetLoadWarnings().SetErrorText(import.ErrorText().isEmpty() ? QStringLiteral("Not a graphic or picture file.")
                                                                    : import.ErrorText());
        if (flags == 0)
            import.ReportError(this, false);
        return 0;
    }
    import.Close();
    if (type != PIC_NATIVE)
        return ImportPicture(path) ? 1 : 0;

    // Names are compared exactly: on this file system "Title.kvo" and "title.kvo" are two
    // files, and the graphic holds only one of them.
    if (!IsModified() && !GetPathName().isEmpty() && path == GetPathName()) {
        StartLayerAutoUpdates();
        if (m_linked_document) {
            m_linked_document = nullptr;
            if (ViewCount() > 0)
                title_doc_link().RefreshNow(this);
        }
        return 1;
    }

    // A name the import found under another spelling is opened as it was asked for.
    std::unique_ptr<BYTE_FILE> file = opened && import.FileName() == path ? std::move(opened) : GetFile(path);
    opened.reset();
    if (!file) {
        GetLoadWarnings().SetErrorText(QStringLiteral("Unexpected missing CFile in read"));
        return 0;
    }
    DIVUD_DOC header;
    if (!header.ReadHeaderFrom(path, file.get())) {
        GetLoadWarnings().SetErrorText(QStringLiteral("Unexpected failure of file header read"));
        return 0;
    }
    if (header.HeaderValue() != 0) {
        file.reset();
        return InsertGraphicFile(path, flags);
    }

    // The path changes only with a read that succeeded (LoadFromFile), so a failed read
    // never leaves the graphic under the name of a file it does not hold.
    const int read = ReadNativeFile(path, file.get(), flags);
    file.reset();
    if (!read)
        return 0;
    if (m_graphic_type == graphic_crawl || (m_graphic_type == graphic_roll && !m_background_hidden))
        SetBackgroundHidden(true);
    UpdateRenderParts();
    // An effect named in a file from anywhere could start anything the effect documents
    // can; it plays by itself only for graphics from the graphics folders, as layer
    // macros run.
    if (!m_associated_effect.trimmed().isEmpty() && MayRunLayerMacros())
        title_doc_link().PlayAssociatedEffect(this, false);
    return read;
}

int KGEN_DOC::ReadNativeFile(const QString& path, BYTE_FILE* file, uint32_t flags)
{
    const int read = LoadFromFile(path, file, flags);
    ServiceTimedUpdates();
    return read;
}

bool KGEN_DOC::ImportText(const QString& path)
{
    QFile file(path);
    QString why;
    if (!open_regular_qfile(file, &why)) {
        if (why == not_a_file_text(path))
            GetLoadWarnings().SetErrorText(why);
        return false;
    }
    if (file.size() == 0)
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        return false;
    SetFieldText(text_of_file_bytes(bytes));
    cmd_layer_select(1, 0);
    return true;
}

void KGEN_DOC::SetFieldText(const QString& text)
{
    FIELD* field = GetCurrentField(field_create);
    if (!field)
        return;
    KPTR<FONT> font(field->GetFont());
    KPTR<LOOK> look(field->GetLook());
    field->DetachChildren();
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code != tc_newline && code != tc_tab && !is_text_char(code))
            continue;
        KPTR<LETTER> letter(new LETTER(code, font.get(), look.get(), 0.0, 0.0, 1, 0.0));
        field->Attach(letter.get(), 'e');
    }
    LETTER* last = field->GetLastLetter(false);
    if (!last || !last->EndsRow()) {
        KPTR<LETTER> end(new LETTER(tc_newline, font.get(), look.get(), 0.0, 0.0, 1, 0.0));
        field->Attach(end.get(), 'e');
    }
    field->SetCursorLetter(field->GetFirstLetter(false));
    field->MarkChanged();
}

void KGEN_DOC::StartLayerAutoUpdates()
{
    for (LAYER* layer = GetFirstLayer(); layer; layer = layer->GetNextLayer(false))
        if (layer->StringUsage() != usage_string && layer->StringUsage() != usage_none)
            layer->StartAutoUpdate();
}

void KGEN_DOC::UpdateRenderParts()
{
    m_render_layers = IsBlank() ? 0 : 1;
    m_render_background = !m_background_hidden && !IsScrollable() ? 1 : 0;
}

QStringList KGEN_DOC::GetFileExtensions() const
{
    QStringList extensions = DIVUD_DOC::GetFileExtensions();
    if (extensions.isEmpty())
        extensions << get_graphic_filter_ext();
    if (file_preference("autoplay_macros"))
        extensions << QStringLiteral(".mcr");
    for (const char* extension : {".aut", ".atx", ".txt", ".g", ".bmp", ".gif", ".fw", ".jpg", ".pct", ".pic",
                                  ".20k", ".tga", ".tif", ".tv", ".vii"})
        extensions << QString::fromLatin1(extension);
    return extensions;
}

bool KGEN_DOC::ImportPicture(const QString& path)
{
    // The picture is read once before the graphic is emptied: one that cannot be read
    // (damaged, cut short, of a format nothing here reads) leaves the graphic as it was.
    {
        PICTURE_IMPORT probe(true, path);
        KPTR<FBUF> pixels(probe.Type() == PIC_NONE ? nullptr : probe.ReadImage());
        if (!pixels || !pixels->HasPixels()) {
            GetLoadWarnings().SetErrorText(probe.ErrorText().isEmpty()
                                               ? QStringLiteral("'%1' cannot be read as a picture").arg(path)
                                               : probe.ErrorText());
            return false;
        }
    }

    KPTR<TEXTURE> texture(MakeBackgroundTexture(path, m_nonnative_aspect, m_unknown_resolution));

    OnNewDocument();
    // A new graphic has nothing to undo back to: the background is set as a read sets it.
    m_background = texture.get();
    m_background_hidden = 0;
    InvalidateRect(GetViewWorldRect());
    SetBackgroundModified(true);
    UpdateRenderParts();
    // A later save writes a graphic of the same name beside the picture, never over it.
    FSTRING native(path);
    native.SetExt(get_graphic_filter_ext());
    SetPathText(native);
    UpdateTitle();
    return true;
}

int KGEN_DOC::InsertGraphicFile(const QString& path, uint32_t flags)
{
    std::unique_ptr<KGEN_DOC> source = MakeScratchDocument();
    if (!source || !source->LoadFromFile(path, nullptr, flags)) {
        GetLoadWarnings().SetErrorText(source ? source->GetLoadWarnings().ErrorText()
                                              : QStringLiteral("Failed to open document."));
        return 0;
    }
    source->RecountSelection();
    std::vector<KPTR<DNODE>> copies = take_selected_nodes(*source);
    if (copies.empty()) {
        GetLoadWarnings().SetErrorText(QStringLiteral("'%1' holds no selection to insert").arg(path));
        return 0;
    }

    FIELD* current = GetCurrentField(field_look);
    FIELD* next = current ? current->GetNextField(true) : nullptr;
    const bool whole = current && current->IsSelected();
    if (whole)
        current->DetachChildren();

    DNODE* target = GetCurrentNode();
    for (const KPTR<DNODE>& copy : copies) {
        DNODE* node = copy.get();
        if (dynamic_cast<LETTER*>(node)) {
            DNODE* before = dynamic_cast<LETTER*>(target) ? target : GetCursorLetter();
            if (before && before->GetParent())
                before->AttachUndoable(node, 'l');
            else
                GetRoot()->AttachUndoable(node, 'e');
            target = node;
            continue;
        }
        if (dynamic_cast<LAYER*>(node)) {
            LAYER* layer = GetCurrentLayer();
            if (layer && layer->GetParent())
                layer->AttachUndoable(node, 'l');
            else
                GetRoot()->AttachUndoable(node, 'e');
            continue;
        }
        if (target && target->GetParent())
            target->AttachUndoable(node, 'l');
        else
            GetRoot()->AttachUndoable(node, 'e');
    }
    RecountSelection();
    SetModified(true);
    if (next && (next != current || whole))
        cmd_layer_select(0, next->GetLayerNumber());
    return 1;
}

// ---------------------------------------------------------------------------------------
// Appending

int KGEN_DOC::AppendFile(const QString& path)
{
    return ReadFile(path);
}

int KGEN_DOC::ReadFile(const QString& path)
{
    GetLoadWarnings().Clear();
    // Only another graphic's layers can be appended; its background, path and effects
    // stay behind with the scratch document it was read into.
    if (picture_type_of_file(path) != PIC_NATIVE) {
        GetLoadWarnings().SetErrorText(QStringLiteral("'%1' is not a graphic file").arg(path));
        return 0;
    }
    std::unique_ptr<KGEN_DOC> source = MakeScratchDocument();
    if (!source || !source->LoadFromFile(path, nullptr, 1)) {
        GetLoadWarnings().SetErrorText(source ? source->GetLoadWarnings().ErrorText()
                                              : QStringLiteral("Failed to open document."));
        return 0;
    }
    std::vector<KPTR<DNODE>> layers;
    if (ROOT* from = source->GetRootIfAny())
        for (KNODE* child = from->GetFirstChild(); child; child = child->GetNext())
            if (DNODE* node = as_dnode(child))
                layers.emplace_back(node);
    ROOT* root = GetRoot();
    for (const KPTR<DNODE>& layer : layers) {
        layer->KNODE::Detach();
        root->AttachUndoable(layer.get(), 'e');
    }
    RecountSelection();
    CursorToFirstLetter();
    SetModified(true);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Saving the selection

int KGEN_DOC::SaveSelection(const QString& path, bool quiet)
{
    // A file of nothing could never be inserted anywhere: refused before any file is made.
    RecountSelection();
    if (!HasSelection()) {
        const QString text = QStringLiteral("Could not save file '%1'. Nothing is selected.").arg(path);
        if (quiet)
            set_message_text(text);
        else
            report_error(text);
        return 0;
    }
    std::unique_ptr<KGEN_DOC> copy = MakeScratchDocument();
    if (!copy)
        return 0;
    if (!copy->ReadMemoryImage(*this)) {
        if (!quiet)
            report_error(QStringLiteral("Could not save file '%1'. The selection could not be copied.").arg(path));
        return 0;
    }
    copy->SetComment(GetComment());
    copy->m_save_raster = m_save_raster;
    copy->m_export_key = m_export_key;
    copy->m_selection_file = true;

    ROOT* root = copy->GetRootIfAny();
    for (KNODE* at = root; at;) {
        DNODE* node = as_dnode(at);
        const auto past_subtree = [](KNODE* n) { return n->GetNext() ? n->GetNext() : n->NextAfterSubtree(false); };
        if (at == root) {
            if (node && node->IsSelected())
                break;
            at = at->GetFirstChild();
            continue;
        }
        auto* field = dynamic_cast<FIELD*>(node);
        if (node && node->IsSelected()) {
            at = past_subtree(at);
        } else if (field && field->GetFirstSelectedLetter()) {
            at = at->GetFirstChild() ? at->GetFirstChild() : past_subtree(at);
        } else {
            KNODE* next = past_subtree(at);
            KPTR<KNODE> hold(at);
            at->KNODE::Detach();
            at = next;
        }
    }
    copy->RecountSelection();
    return copy->SaveNativeChecked(path, quiet);
}

// ---------------------------------------------------------------------------------------
// Scratch documents

bool KGEN_DOC::ReadMemoryImage(KGEN_DOC& source)
{
    // A memory image keeps what a file drops: the selection marks among it, and who gave
    // the names.
    MEMFILE image;
    image.SetGiverFlag(1);
    try {
        source.StoreToFile(image);
        image.Seek(0);
        ARCHIVE archive(&image, ARCHIVE::load, this);
        Serialize(archive);
        SerializeExtra(archive);
    } catch (const std::exception&) {
        return false;
    }
    RecountSelection();
    return true;
}

std::unique_ptr<KGEN_DOC> KGEN_DOC::MakeScratchDocument() const
{
    std::unique_ptr<KGEN_DOC> scratch(dynamic_cast<KGEN_DOC*>(CreateLoadTarget()));
    if (!scratch)
        return nullptr;
    scratch->SetDocTemplate(GetDocTemplate());
    scratch->SetKind(GetKind());
    if (!GetRaster().IsEmpty())
        scratch->DIVUD_DOC::SetRaster(GetRaster(), 0);
    scratch->SetPathText(GetPathName());
    return scratch;
}
