// Document templates: creation rules, closing, the kind's folder with its sorted file
// list and folder watch, finding referenced files, and the kind-name choice tables.

#include "shell/doc_template.h"

#include "shell/checkpoint_items.h"

#include "core/choice.h"
#include "core/fstring.h"
#include "core/log_file.h"
#include "klang/preference.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/file_name_iter.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

// ---- hooks ----

namespace
{
// Makes, numbers and closes the documents of a kind, and looks after that kind's folder, file list
// and search path. A template registers with the manager, builds documents through its factory and
// numbers them across every template of the same kind and channel. Folder changes arrive in
// OnIdle, which drops the file list so that the next GetFileList builds it anew. Preferences,
// questions and frames go through hooks, some with built-in fallbacks. The kind-name tables are
// filled from registered templates, so registration has to come before build_kind_choice_tables.
DOC_TEMPLATE_HOOKS g_hooks;

// The preference fields of a kind's folder and search path, as PREFERENCE files them.
QString dir_field(int kind)
{
    // Several kinds share a field: style, presets, shader and sample all use style_dir, so in the
    // fallback store a folder set for one of them is the folder of all four.
    switch (kind) {
    case kind_macro:
        return QStringLiteral("macro_dir");
    case kind_style:
    case kind_presets:
    case kind_shader:
    case kind_sample:
        return QStringLiteral("style_dir");
    case kind_face:
        return QStringLiteral("face_dir");
    case kind_motion:
        return QStringLiteral("motion_dir");
    case kind_clip_edit:
        return QStringLiteral("clip_database_path");
    default:
        return QStringLiteral("graphic_dir");
    }
}

QString path_field(int kind)
{
    // Groups the kinds as dir_field does, except that kind_clip_edit has a folder field of its own
    // but uses graphic_path here.
    switch (kind) {
    case kind_macro:
        return QStringLiteral("macro_path");
    case kind_style:
    case kind_presets:
    case kind_shader:
    case kind_sample:
        return QStringLiteral("style_path");
    case kind_face:
        return QStringLiteral("face_path");
    case kind_motion:
        return QStringLiteral("motion_path");
    default:
        return QStringLiteral("graphic_path");
    }
}

// Stand-in store of the folder and path preferences until the settings are wired.
QHash<QString, QString>& fallback_preferences()
{
    static QHash<QString, QString> values;
    return values;
}

QString default_folder_of(int kind)
{
    const QString field = dir_field(kind);
    auto& values = fallback_preferences();
    // Tests for the key and not for an empty value, so a folder stored as empty is returned as
    // such. An unset folder follows the manager's current directory, and only then does kind_face
    // get "/typeface" added; a stored face folder comes back unchanged.
    if (values.contains(field))
        return values.value(field);
    const DOC_MANAGER* manager = get_doc_manager();
    const QString base = manager ? manager->GetCurrentDirectory() : get_working_directory();
    return kind == kind_face ? base + QStringLiteral("/typeface") : base;
}

QString get_default_dir(int kind)
{
    return g_hooks.get_default_dir ? g_hooks.get_default_dir(kind) : default_folder_of(kind);
}

void set_default_dir(int kind, const QString& folder)
{
    if (g_hooks.set_default_dir)
        g_hooks.set_default_dir(kind, folder);
    else
        fallback_preferences().insert(dir_field(kind), folder);
}

QString get_search_path(int kind)
{
    return g_hooks.get_search_path ? g_hooks.get_search_path(kind) : fallback_preferences().value(path_field(kind));
}

void set_search_path(int kind, const QString& path)
{
    if (g_hooks.set_search_path)
        g_hooks.set_search_path(kind, path);
    else
        fallback_preferences().insert(path_field(kind), path);
}

bool preference_flag(const QString& name)
{
    if (g_hooks.preference_flag)
        return g_hooks.preference_flag(name);
    return default_preference_flag(name);
}
}

bool default_preference_flag(const QString& name)
{
    // The member pointer lets one loop read whichever preference the name selects, and
    // without_preferences is the answer while current_preferences is null. A name that has no row
    // answers false.
    struct ROW {
        const char* name;
        int32_t PREFERENCE::*field;
        bool without_preferences;
    };
    // Before the preferences are made nobody is there to ask.
    static const ROW rows[] = {
        {"prompt_if_file_components_not_found", &PREFERENCE::prompt_if_file_components_not_found, true},
        {"prompt_if_closing", &PREFERENCE::prompt_if_closing, false},
        {"prompt_if_clearing", &PREFERENCE::prompt_if_clearing, false},
        {"prompt_if_converting", &PREFERENCE::prompt_if_converting, false},
        {"autoplay_macros", &PREFERENCE::autoplay_macros, false},
        {"use_bitmap", &PREFERENCE::use_bitmap, true},
    };
    const PREFERENCE* preferences = current_preferences();
    for (const ROW& row : rows)
        if (name == QLatin1String(row.name))
            return preferences ? preferences->*row.field != 0 : row.without_preferences;
    return false;
}

bool ask_to_save_on_close()
{
    // Both the preference and somebody able to answer are needed; with no person_can_answer hook a
    // person is presumed. False makes CloseDocument go on without calling SaveModified.
    if (!preference_flag(QStringLiteral("prompt_if_closing")))
        return false;
    return !g_hooks.person_can_answer || g_hooks.person_can_answer();
}

int doc_picture_type(const QString& name)
{
    if (g_hooks.picture_type)
        return g_hooks.picture_type(name);
    // Until the picture import answers: the common picture extensions.
    static const char* const picture_exts[] = {".tga", ".bmp", ".jpg", ".jpeg", ".tif", ".tiff", ".png",
                                               ".vii", ".g",   ".20k", ".tv",   ".psd", ".pcx",  ".gif"};
    const QString ext = FSTRING(name).ToExt().toLower();
    // The position in the table is the answer, so .tga gives 0 and .gif gives 13, and reordering
    // the rows changes the results. 16 lies past the last row and means no picture.
    for (int i = 0; i < int(std::size(picture_exts)); ++i)
        if (ext == QLatin1String(picture_exts[i]))
            return i;
    return 16;
}

namespace
{
QString posix_of(const QString& path)
{
    // An empty result is the sign of a path that cannot be converted; existing_file and the folder
    // watch stop on it.
    FSTRING posix(path);
    return posix.ToPosixPath() ? QString(posix) : QString();
}

// The file itself, else a file of that name in its folder whose name differs only in case.
QString existing_file(const QString& path)
{
    const QString posix = posix_of(path);
    if (posix.isEmpty())
        return QString();
    const QFileInfo info(posix);
    // The exact name is tried first, so it wins over a neighbour that differs only in case. The
    // scan then returns the spelling found on disk: asked for "News.sty", it may answer with
    // "news.sty". Only the file name is matched this loosely, and the folder has to exist as
    // written.
    if (info.isFile())
        return posix;
    const QDir dir = info.dir();
    if (!dir.exists())
        return QString();
    const QString wanted = info.fileName();
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

QString trim_trailing_separators(const QString& folder)
{
    QString trimmed = folder;
    // "/shows//" becomes "/shows". The size test and IsRootPath keep a root whole, since its
    // separator is part of its meaning.
    while (trimmed.size() > 1 && (trimmed.endsWith(u'/') || trimmed.endsWith(u'\\')) && !FSTRING(trimmed).IsRootPath())
        trimmed.chop(1);
    return trimmed;
}

// The documents of a kind and channel across every template of the kind.
std::vector<DIVUD_DOC*> documents_of(const DOC_MANAGER* manager, int kind, int channel)
{
    std::vector<DIVUD_DOC*> result;
    if (!manager)
        return result;
    for (DOC_TEMPLATE* t : manager->AllTemplates())
        for (int i = 0; i < t->GetDocumentCount(); ++i) {
            DIVUD_DOC* doc = t->GetDocumentAt(i);
            // A negative channel takes the documents of all channels. The document's own kind is
            // compared, so templates that share a kind contribute to one common list.
            if (doc->GetKind() == kind && (channel < 0 || doc->GetChannel() == channel))
                result.push_back(doc);
        }
    return result;
}

// Numbers a document joining its kind and channel (position 0: after the highest).
void renumber_added(DOC_TEMPLATE& owner, DIVUD_DOC* doc, int position)
{
    DOC_MANAGER* manager = owner.GetManager();
    // The new document is already in its template's list when this runs, so it is left out;
    // otherwise its own number would count towards the highest.
    const auto highest = [&](int channel) {
        int top = 0;
        for (DIVUD_DOC* other : documents_of(manager, doc->GetKind(), channel))
            if (other != doc)
                top = std::max(top, other->GetNumber());
        return top;
    };
    std::vector<DIVUD_DOC*> others = documents_of(manager, doc->GetKind(), doc->GetChannel());
    std::erase(others, doc);
    if (others.empty()) {
        // The first document of its kind and channel gets number 1, whatever position was asked
        // for. As the calls here show, SetChannel takes the number that GetNumber returns, while
        // SetChannelIndex sets the channel.
        doc->SetChannel(1);
    } else if (position > 0) {
        // Makes room by moving up every number from the position on: with 1, 2 and 3 open and
        // position 2, the others become 1, 3 and 4 and the new document gets 2.
        for (DIVUD_DOC* other : others)
            if (other->GetNumber() >= position)
                other->SetChannel(other->GetNumber() + 1);
        doc->SetChannel(position);
    } else {
        doc->SetChannel(highest(doc->GetChannel()) + 1);
    }
    // Channel b holds one document; another goes to channel a after the highest there.
    if (doc->GetChannel() == 1 && doc->GetNumber() > 1) {
        // If channel b already holds number 1, a document added at position 0 gets 2 and is moved.
        // With 1 to 3 on channel a it ends as number 4 there. The channel is switched before the
        // titles are updated, so the loop below covers the documents of channel a.
        doc->SetChannelIndex(0);
        doc->SetChannel(highest(0) + 1);
    }
    for (DIVUD_DOC* other : documents_of(manager, doc->GetKind(), doc->GetChannel()))
        other->UpdateTitle();
    // Without a manager documents_of is empty and the loop above reaches nobody, so the document's
    // own title is updated here.
    if (!manager)
        doc->UpdateTitle();
}

void renumber_removed(DOC_TEMPLATE& owner, DIVUD_DOC* doc, bool update_titles)
{
    // The number is read before it is set to 0 below, because it decides who moves down: closing 2
    // of 1, 2, 3 and 4 turns 3 into 2 and 4 into 3. The document has to be alive, with its kind
    // and channel still set.
    const int number = doc->GetNumber();
    std::vector<DIVUD_DOC*> others = documents_of(owner.GetManager(), doc->GetKind(), doc->GetChannel());
    std::erase(others, doc);
    for (DIVUD_DOC* other : others)
        if (other->GetNumber() > number)
            other->SetChannel(other->GetNumber() - 1);
    doc->SetChannel(0);
    if (update_titles)
        for (DIVUD_DOC* other : others)
            other->UpdateTitle();
}
}

void set_doc_template_hooks(const DOC_TEMPLATE_HOOKS& hooks)
{
    g_hooks = hooks;
}

const DOC_TEMPLATE_HOOKS& doc_template_hooks()
{
    return g_hooks;
}

// Tries the ask hook, then the message box, and takes default_answer when the box returns 0.
// Callers act on that default as if a person had given it, so it has to be an answer their code
// can carry out unattended.
int ask_document_question(const QString& text, bool yes_no_cancel, int default_answer)
{
    if (g_hooks.ask)
        return g_hooks.ask(text, yes_no_cancel, default_answer);
    // Yes/No/Cancel with the exclamation icon, or OK alone.
    const int answer = FSTRING(text).MessageBox(yes_no_cancel ? 0x33u : 0x30u);
    if (answer != 0)
        return answer;
    // Nobody to ask: take the default and leave a trace.
    log_write(QStringLiteral("%1 [answered %2 without asking]\n")
                  .arg(text)
                  .arg(default_answer == answer_yes  ? QStringLiteral("Yes")
                       : default_answer == answer_no ? QStringLiteral("No")
                       : default_answer == answer_ok ? QStringLiteral("OK")
                                                     : QStringLiteral("Cancel")));
    return default_answer;
}

namespace
{
void notify(const QString& text)
{
    // When the box returns 0 nobody has seen the text, so it goes to the log instead.
    if (g_hooks.notify)
        g_hooks.notify(text);
    else if (FSTRING(text).MessageBox(0x30u) == 0)
        log_write(text + u'\n');
}
}

// ---- document strings ----

QString document_string_resource(int id)
{
    // Each text holds fields separated by line breaks, which the constructor splits. Field 0 is
    // empty because the texts begin with a break: the style row gives "", "Style", "Style", "STYLE
    // Files (*.sty)" and ".sty" as fields 0 to 4. Shorter rows lack the later fields, and
    // GetDocString answers false for those. An unknown id gives an empty string.
    struct ROW {
        int id;
        const char16_t* text;
    };
    static const ROW rows[] = {
        {26, u"\nVellastro Graphic\nVellastro Graphic\nVellastro Graphics (*.qvx)\n.qvx\nVellastroFileType\nVellastro Graphic"},
        {4, u"\nStyle\nStyle\nSTYLE Files (*.sty)\n.sty"},
        {10, u"\nFace\nCustom Typeface\nFACE Files (*.fac)\n.fac"},
        {118, u"\nPresets\nPresets\nPRESETS Files (*.pst)\n.pst"},
        {12, u"\nOutline"},
        {15, u"\nShader\nShader\nSHADER Files (*.shd)\n.shd"},
        {27, u"\nAutomation\nAutomation\nAUTOMATION Files (*.aut;*.atx)\n.aut"},
        {20, u"\nEMEM\nEMEM\nEMEM Files (*.emm)\n.emm"},
        {28, u"\nSequence\nSequence\nSEQUENCE Files (*.seq)\n.seq"},
        {11, u"\nStills"},
        {18, u"\nBrowser"},
        {29, u"\nMacro\nMacro\nMACRO Files (*.mcr)\n.mcr"},
        {30, u"\nEffect\nEffect\nEFFECT Files (*.efx)\n.efx"},
        {1669, u"\nMotion\nMotion\nMOTION Files (*.mot)\n.mot"},
        {4962, u"\nClocks\nClocks"},
    };
    for (const ROW& row : rows)
        if (row.id == id)
            return QString::fromUtf16(row.text);
    return QString();
}

// ---- DOC_TEMPLATE ----

DOC_TEMPLATE::DOC_TEMPLATE(int resource_id, DOC_FACTORY make_document, const QString& frame_class,
                           const QString& view_class, int kind, uint32_t frame_style, uint32_t flags,
                           DOC_MANAGER* manager)
    : DOC_TEMPLATE(resource_id, std::move(make_document), frame_class, view_class, kind, frame_style, flags,
                   document_string_resource(resource_id), manager)
{
}

DOC_TEMPLATE::DOC_TEMPLATE(int resource_id, DOC_FACTORY make_document, const QString& frame_class,
                           const QString& view_class, int kind, uint32_t frame_style, uint32_t flags,
                           const QString& doc_strings, DOC_MANAGER* manager)
    : m_resource_id(resource_id), m_make_document(std::move(make_document)), m_frame_class(frame_class),
      m_view_class(view_class), m_kind(kind), m_frame_style(frame_style), m_flags(flags)
{
    if (!doc_strings.isEmpty())
        m_doc_strings = doc_strings.split(u'\n');
    // Registration comes last, when the members are set, because from then on the manager owns
    // this object and hands it out.
    Register(manager);
}

void DOC_TEMPLATE::Register(DOC_MANAGER* manager)
{
    // With neither a given nor an installed manager the template stays unregistered, and whoever
    // made it has to delete it.
    m_manager = manager ? manager : get_doc_manager();
    if (m_manager)
        m_manager->AddTemplate(this, m_kind);
}

DOC_TEMPLATE::~DOC_TEMPLATE()
{
    StopWatching();
    m_current = nullptr;
    // The list is swapped out before the deletions, so a call that reaches this template meanwhile
    // finds no documents. Each document also loses its link to the template before it is deleted.
    std::vector<DIVUD_DOC*> documents;
    documents.swap(m_documents);
    for (DIVUD_DOC* doc : documents) {
        doc->SetDocTemplate(nullptr);
        if (m_manager)
            m_manager->ForgetDocument(doc);
        delete doc;
    }
}

bool DOC_TEMPLATE::GetDocString(QString& text, int index) const
{
    // An empty field counts as missing, and the text is cleared so that no earlier value of the
    // caller's survives a failure.
    if (index < 0 || index >= m_doc_strings.size() || m_doc_strings[index].isEmpty()) {
        text.clear();
        return false;
    }
    text = m_doc_strings[index];
    return true;
}

QString DOC_TEMPLATE::GetDocString(int index) const
{
    QString text;
    GetDocString(text, index);
    return text;
}

DIVUD_DOC* DOC_TEMPLATE::GetDocumentAt(int index) const
{
    return index >= 0 && index < int(m_documents.size()) ? m_documents[size_t(index)] : nullptr;
}

bool DOC_TEMPLATE::HasDocument(const DIVUD_DOC* document) const
{
    return document && std::find(m_documents.begin(), m_documents.end(), document) != m_documents.end();
}

void DOC_TEMPLATE::AddDocument(DIVUD_DOC* document)
{
    // The template deletes what is in its list, so a document must not be in it twice.
    if (!document || HasDocument(document))
        return;
    m_documents.push_back(document);
    document->SetDocTemplate(this);
    document->SetKind(m_kind);
}

void DOC_TEMPLATE::RemoveDocument(DIVUD_DOC* document)
{
    if (!HasDocument(document))
        return;
    std::erase(m_documents, document);
    // ForgetDocument recognises the document by its being current in its template, so it has to
    // run before m_current is cleared; otherwise the kind would stay in the last active slots. The
    // document itself is not deleted here: that is left to the caller.
    if (m_manager)
        m_manager->ForgetDocument(document);
    if (m_current == document)
        m_current = nullptr;
}

DIVUD_DOC* DOC_TEMPLATE::GetCurrentDocument()
{
    // Asking can change state: with none current, the first open document becomes current and the
    // current_document_changed hook runs.
    if (!m_current && !m_documents.empty())
        SetCurrentDocument(m_documents.front());
    return m_current;
}

void DOC_TEMPLATE::SetCurrentDocument(DIVUD_DOC* document)
{
    m_current = document;
    if (document && g_hooks.current_document_changed)
        g_hooks.current_document_changed(document);
}

bool DOC_TEMPLATE::CanCreateDocument(QString& message, int channel)
{
    message.clear();
    switch (m_kind) {
    case kind_graphic:
        // Channel B is allowed only while the channel_usage hook answers 5; without that hook it
        // is refused.
        if (channel == 1 && (!g_hooks.channel_usage || g_hooks.channel_usage() != 5)) {
            message = QStringLiteral("Cannot create channel B document if not in 'dual program' mode.");
            return false;
        }
        return true;
    case kind_shader:
        // GetCurrentDocument picks the first open document when none is current, so null here
        // means that this template has no document.
        if (GetCurrentDocument()) {
            message = QStringLiteral("Already have a shader document.");
            return false;
        }
        return true;
    case kind_automation:
    case kind_sequence:
    case 18:
        // Refused with an empty message, which makes NewDocument return null without a notice or a
        // log line.
        return false;
    default:
        return true;
    }
}

const SERIAL_CLASS* DOC_TEMPLATE::GetDocumentClass() const
{
    if (m_document_class.isEmpty())
        return nullptr;
    // Null also covers a class that is not registered or does not derive from DIVUD_DOC, so a
    // record returned from here describes a document class.
    const SERIAL_CLASS* record = serial_class_find(m_document_class.constData(), size_t(m_document_class.size()));
    return record && record->IsDerivedFrom(SERIAL_CLASS_OF(DIVUD_DOC)) ? record : nullptr;
}

DIVUD_DOC* DOC_TEMPLATE::CreateDocumentObject()
{
    return m_make_document ? m_make_document() : nullptr;
}

DIVUD_DOC* DOC_TEMPLATE::NewDocument(bool visible, int channel, int position)
{
    QString message;
    if (!CanCreateDocument(message, channel)) {
        // The reason is logged in any case, but shown only if the preference asks for it.
        if (!message.isEmpty()) {
            if (preference_flag(QStringLiteral("prompt_if_file_components_not_found")))
                notify(message);
            log_write(message + u'\n');
        }
        return nullptr;
    }
    DIVUD_DOC* doc = CreateDocumentObject();
    if (!doc)
        return nullptr;
    // Joined to the template before OnNewDocument, so the document already has its template, kind
    // and channel when it sets itself up and its frame is made.
    AddDocument(doc);
    doc->SetChannelIndex(channel == channel_b ? 1 : 0);
    // On failure the document is taken off the list and deleted. Numbering comes only after this
    // point, so a failed creation does not shift the numbers of the others.
    if (!doc->OnNewDocument() || (g_hooks.create_frame && !g_hooks.create_frame(doc, visible))) {
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    renumber_added(*this, doc, position);
    doc->UpdateTitle();
    // Attached after the numbering, which may still have moved the document from channel b to
    // channel a.
    if (m_kind == kind_graphic && g_hooks.attach_to_channel)
        g_hooks.attach_to_channel(doc);
    return doc;
}

DIVUD_DOC* DOC_TEMPLATE::GetReusableDocument(bool unmodified_only, QString& message)
{
    if (m_manager)
        for (DOC_TEMPLATE* t : m_manager->AllTemplates())
            for (int i = 0; i < t->GetDocumentCount(); ++i) {
                DIVUD_DOC* doc = t->GetDocumentAt(i);
                // The first match in registration order is reused, from whichever template of this
                // kind holds it. With unmodified_only set, documents with unsaved changes are
                // passed over.
                if (doc->GetKind() == m_kind && (!unmodified_only || !doc->IsModified()))
                    return doc;
            }
    // channel_current is not 1, so the rule about channel B documents cannot refuse here. The
    // check fills the caller's message; NewDocument repeats it with a message of its own.
    if (!CanCreateDocument(message, channel_current)) {
        if (!message.isEmpty()) {
            if (preference_flag(QStringLiteral("prompt_if_file_components_not_found")))
                notify(message);
            log_write(message + u'\n');
        }
        return nullptr;
    }
    return NewDocument(false, 0, 0);
}

DIVUD_DOC* DOC_TEMPLATE::FindDocumentByPath(const QString& name)
{
    DOC_ITERATOR it(m_kind, 0, channel_any, false);
    while (DIVUD_DOC* doc = it.Next()) {
        const QString path = doc->GetPathName();
        if (path.isEmpty())
            continue;
        // The name is resolved against the folder of each open document in turn, so a bare name
        // finds a document wherever it was opened. With "/shows/news.sty" open, "news" becomes
        // "/shows/news.sty" and matches. Documents without a path are skipped.
        const QString full = make_document_path(FSTRING(path).ToDir(true), name, m_kind);
        if (!full.isEmpty() && full.compare(path, Qt::CaseInsensitive) == 0)
            return doc;
    }
    return nullptr;
}

DIVUD_DOC* DOC_TEMPLATE::OpenDocumentFile(const QString& path, bool)
{
    // Opening is left to the hook. The result is null whether or not the hook opened something, so
    // callers cannot take the document from it.
    if (g_hooks.open_file)
        g_hooks.open_file(path);
    return nullptr;
}

// The close asks first and lets the frame refuse; only then is the document forgotten,
// renumbered and deleted, so a refused close leaves everything as it was.
bool DOC_TEMPLATE::CloseDocument(DIVUD_DOC* document)
{
    if (!HasDocument(document))
        return false;
    const bool closing_all = m_closing_all;
    // A single close may ask; within CloseAllDocuments the question comes only if that was called
    // with ask set. A false answer from SaveModified ends the close here.
    if (!closing_all || m_ask_on_close_all) {
        if (ask_to_save_on_close() && !(m_flags & template_no_save_question) && !document->SaveModified())
            return false;
    }
    if (g_hooks.document_closing)
        g_hooks.document_closing(document);
    if (!closing_all) {
        // The count covers all templates of the kind. The hidden document stays in the list and
        // false is returned, so the caller still holds a living document. When everything is being
        // closed this step is passed over and the last document goes too.
        if ((m_flags & template_keep_last) && m_manager && m_manager->CountDocuments(m_kind) <= 1) {
            // The last document of a kept kind is hidden, not closed.
            if (doc_manager_hooks().hide_frame)
                doc_manager_hooks().hide_frame(document);
            return false;
        }
        if (g_hooks.can_close_frame && !g_hooks.can_close_frame(document))
            return false;
    }
    // Undo brings the document back with its contents (modified flag included) and its
    // window where it was.
    record_saved_doc_checkpoint(document);
    // Both records have to be made while the document still has its number and modified flag,
    // because the steps below reset them.
    record_closed_doc_checkpoint(document, document->GetNumber());
    document->SetModified(false);
    if (m_manager)
        m_manager->ForgetDocument(document);
    if (m_current == document)
        m_current = nullptr;
    std::erase(m_documents, document);
    // Runs after the document has left the list but before it is deleted, as its kind, channel and
    // number are still read. During a close of all documents the titles are left alone, since the
    // siblings are being closed as well.
    renumber_removed(*this, document, !closing_all);
    document->SetDocTemplate(nullptr);
    // The caller's pointer is dead from here on. Every return of false comes earlier, so false
    // means that the document still exists.
    delete document;
    return true;
}

bool DOC_TEMPLATE::SaveAllModified()
{
    if (ask_to_save_on_close() && !(m_flags & template_no_save_question)) {
        // All questions are asked before the loop below clears any flag, and the first refusal
        // stops the round. The copy keeps this loop valid if a save changes the document list.
        for (DIVUD_DOC* doc : std::vector<DIVUD_DOC*>(m_documents))
            if (!doc->SaveModified())
                return false;
    }
    for (DIVUD_DOC* doc : m_documents)
        doc->SetModified(false);
    return true;
}

bool DOC_TEMPLATE::CloseAllDocuments(bool ask)
{
    m_closing_all = true;
    m_ask_on_close_all = ask;
    bool all = true;
    // CloseDocument erases from m_documents, so a copy is walked. The call stands before "&& all"
    // on purpose: the other way round, one refused document would keep the rest from being tried.
    for (DIVUD_DOC* doc : std::vector<DIVUD_DOC*>(m_documents))
        all = CloseDocument(doc) && all;
    m_closing_all = false;
    m_ask_on_close_all = false;
    return all;
}

void DOC_TEMPLATE::CloseAllDocumentsNow()
{
    const uint32_t flags = m_flags;
    m_flags &= ~uint32_t(template_keep_last);
    // With false no save question is asked, so unsaved changes go with their documents, apart from
    // what the undo records keep.
    CloseAllDocuments(false);
    m_flags = flags;
}

bool DOC_TEMPLATE::MatchFileExtension(QString& name) const
{
    const QString ext = FSTRING(name).ToExt();
    const QString own = GetDefaultExtension();
    // A name with an extension is judged by it alone and left unchanged. Besides its own extension
    // a graphic takes .txt and pictures, a macro .txt and an automation .atx.
    if (!ext.isEmpty()) {
        if (!own.isEmpty() && ext.compare(own, Qt::CaseInsensitive) == 0)
            return true;
        const bool txt = ext.compare(QLatin1String(".txt"), Qt::CaseInsensitive) == 0;
        if (m_kind == kind_graphic && (txt || doc_picture_type(name) != 16))
            return true;
        if (m_kind == kind_macro && txt)
            return true;
        if (m_kind == kind_automation && ext.compare(QLatin1String(".atx"), Qt::CaseInsensitive) == 0)
            return true;
        return false;
    }
    if (m_kind == 28 || own.isEmpty())
        return false;
    // A bare name matches only if the completed file exists, and only then is the caller's name
    // changed: "news" becomes "news.mcr" for a macro when that file is found.
    const QString completed = name + own;
    if (existing_file(completed).isEmpty())
        return false;
    name = completed;
    return true;
}

// ---- folder and file list ----

QString DOC_TEMPLATE::GetFolder() const
{
    return get_default_dir(m_kind);
}

bool DOC_TEMPLATE::IsWatching() const
{
    return m_watch.IsWatching();
}

void DOC_TEMPLATE::StopWatching()
{
    m_watch.Stop();
    m_names_changed = false;
    m_contents_changed = false;
}

void DOC_TEMPLATE::WatchFolder(const QString& folder)
{
    // The folder is stored first, because the refreshed file list reads it back through GetFolder.
    // StopWatching then drops pending changes, which belong to the folder watched before.
    set_default_dir(m_kind, folder);
    StopWatching();
    const QString posix = posix_of(folder);
    // A failed watch is only logged: the folder is still used, but its changes are not noticed.
    if (!posix.isEmpty() && !m_watch.Watch(QFile::encodeName(posix)))
        log_line(QStringLiteral("The folder %1 is not watched for changes: %2").arg(posix, m_watch.Error()));
    if (g_hooks.folder_watched)
        g_hooks.folder_watched(m_kind, folder);
    const QString trimmed = trim_trailing_separators(folder);
    // Compared without trailing separators, so going from "/shows" to "/shows/" renews the watch
    // but keeps the list and titles. The list refreshed is that of the first template of the kind,
    // the one GetTemplate hands out.
    if (trimmed != m_watched_folder) {
        if (DOC_TEMPLATE* first = m_manager ? m_manager->GetTemplate(m_kind) : this)
            first->RefreshFileList();
        m_watched_folder = trimmed;
        DOC_ITERATOR it(m_kind, 0, channel_any, false);
        while (DIVUD_DOC* doc = it.Next())
            doc->UpdateTitle();
        if (g_hooks.refresh_caption)
            g_hooks.refresh_caption();
    }
}

// Takes what the watch has without blocking; a change of names is served before a
// change of contents, one per pass, as the idle loop expects. A folder that went away
// ends the watch until the next WatchFolder.
void DOC_TEMPLATE::OnIdle()
{
    const uint32_t changes = m_watch.TakeChanges();
    if (changes & FOLDER_WATCH::names_changed)
        m_names_changed = true;
    if (changes & FOLDER_WATCH::contents_changed)
        m_contents_changed = true;
    if (m_names_changed) {
        m_names_changed = false;
        OnFolderNamesChanged();
        if (g_hooks.folder_changed)
            g_hooks.folder_changed(m_kind);
    } else if (m_contents_changed) {
        m_contents_changed = false;
        // A change of contents also drops the file list and calls folder_changed, so a listener to
        // that hook hears of both sorts of change.
        OnFolderNamesChanged();
        if (g_hooks.folder_changed)
            g_hooks.folder_changed(m_kind);
        OnFolderContentsChanged();
        if (g_hooks.folder_contents_changed)
            g_hooks.folder_contents_changed(m_kind);
    }
}

void DOC_TEMPLATE::OnFolderNamesChanged()
{
    RefreshFileList();
}

FILE_ITERATOR* DOC_TEMPLATE::GetFileList()
{
    // Built on first use and again after RefreshFileList. The template owns the list, so the
    // pointer returned is good only until the next refresh.
    if (!m_file_list)
        CreateFileList();
    return m_file_list.get();
}

void DOC_TEMPLATE::CreateFileList()
{
    m_file_list.reset();
    QString pattern = GetFolder();
    if (!pattern.isEmpty() && !pattern.endsWith(u'/') && !pattern.endsWith(u'\\'))
        pattern += u'/';
    pattern += u'*' + GetDefaultExtension();
    m_file_list = std::make_unique<WILDCARD_FILE_ITERATOR>(pattern);
    // Places the new list at the current document's file, so rebuilding it does not lose the
    // place.
    if (m_current && !m_current->GetPathName().isEmpty())
        m_file_list->SetPos(m_file_list->Find(FSTRING(m_current->GetPathName()).ToFileTitle(), 0));
}

void DOC_TEMPLATE::RefreshFileList()
{
    // Only drops the list; reading the folder waits for the next GetFileList, so several changes
    // in a row cost one rebuild.
    m_file_list.reset();
    if (g_hooks.files_changed)
        g_hooks.files_changed(m_kind);
}

QString DOC_TEMPLATE::SeekFileList()
{
    FILE_ITERATOR* list = GetFileList();
    int position = 0;
    if (!m_current_file.isEmpty()) {
        // In a list of five files a result of 5 is past the end and becomes 0 below. An empty list
        // also ends at 0.
        position = list->Find(FSTRING(m_current_file).ToFileTitle(), 2);
        // Stepping on from the last file wraps to the first.
        if (position >= list->GetCount() || position < 0)
            position = 0;
    }
    list->SetPos(position);
    return list->CurrentPath();
}

void DOC_TEMPLATE::SetCurrentFile(const QString& path)
{
    // Stored before the hook runs, because SeekFileList reads it to find the place in the list.
    m_current_file = path;
    if (g_hooks.set_keypad_text)
        g_hooks.set_keypad_text(SeekFileList());
    if ((m_kind == kind_graphic || m_kind == kind_automation) && m_manager)
        m_manager->SetLastOpenedKind(m_kind);
}

void DOC_TEMPLATE::SetSavedFile(const QString& path)
{
    m_saved_file = path;
    if (g_hooks.set_keypad_text)
        g_hooks.set_keypad_text(next_file_name(path));
}

// ---- finding referenced files ----

bool DOC_TEMPLATE::FindInFolder(const QString& name, QString& found) const
{
    FSTRING full;
    // MakeAbsolutePath builds the full name and existing_file checks the disk, allowing another
    // case. The caller's found is written only on success.
    if (name.isEmpty() || !full.MakeAbsolutePath(posix_of(GetFolder()), name, true))
        return false;
    const QString file = existing_file(full);
    if (file.isEmpty())
        return false;
    found = file;
    return true;
}

bool DOC_TEMPLATE::FindOnSearchPath(const QString& name, QString& found) const
{
    if (name.isEmpty())
        return false;
    // Search paths split at ';' only, so folder names may hold blanks.
    for (const QString& item : GetSearchPath().split(u';', Qt::SkipEmptyParts)) {
        const QString folder = posix_of(item.trimmed());
        FSTRING full;
        // An entry that cannot be used is skipped and the search goes on. The first folder that
        // holds the file wins, so the order of the search path matters.
        if (folder.isEmpty() || !full.MakeAbsolutePath(folder, name, true))
            continue;
        const QString file = existing_file(full);
        if (!file.isEmpty()) {
            found = file;
            return true;
        }
    }
    return false;
}

bool DOC_TEMPLATE::FindFile(const QString& name, QString& found) const
{
    return FindInFolder(name, found) || FindOnSearchPath(name, found);
}

bool DOC_TEMPLATE::LocateFile(const QString& path, QString& found, const QString& role, bool* cancelled,
                              bool never_ask)
{
    if (cancelled)
        *cancelled = false;
    // Tries the path as given, then the bare file name in the kind's folder, then the search path,
    // and asks a person last. The cancelled flag is reset first, so that it tells Cancel apart
    // from a plain failure.
    const QString existing = posix_of(path);
    if (!existing.isEmpty() && QFileInfo(existing).isFile()) {
        found = existing;
        return true;
    }
    // Only the file name is carried on: "/old/logo.png" is looked for as "logo.png", so a file
    // that was moved can still be found.
    const QString file_name = FSTRING(path).ToFileName();
    if (FindFile(file_name, found))
        return true;
    if (never_ask)
        return false;
    const QString question = QStringLiteral("Warning! ") + role + QStringLiteral(" '") + path +
                             QStringLiteral(" was not found.\nDo you want to browse for the missing file?");
    // Asks again as long as the chosen folder does not hold the file. The ways out are a found
    // file, Cancel, any answer but Yes, and an empty folder. If nobody can be asked the default is
    // Yes, and without a browse hook the empty folder then ends the loop.
    for (;;) {
        const int answer = ask_document_question(question, true, answer_yes);
        if (answer == answer_cancel) {
            if (cancelled)
                *cancelled = true;
            return false;
        }
        if (answer != answer_yes)
            return false;
        const QString folder = BrowseForMissingFile();
        if (folder.isEmpty())
            return false;
        FSTRING candidate;
        if (candidate.MakeAbsolutePath(posix_of(folder), file_name, true)) {
            const QString file = existing_file(candidate);
            if (!file.isEmpty()) {
                found = file;
                return true;
            }
        }
    }
}

QString DOC_TEMPLATE::BrowseForMissingFile()
{
    if (!g_hooks.browse_for_folder)
        return QString();
    bool add = false;
    QString folder = g_hooks.browse_for_folder(m_kind, &add);
    if (folder.isEmpty())
        return QString();
    folder = trim_trailing_separators(folder);
    // The folder joins the search path before anyone knows whether the missing file is in it.
    if (add)
        AddToSearchPath(folder);
    return folder;
}

QString DOC_TEMPLATE::GetSearchPath() const
{
    return get_search_path(m_kind);
}

void DOC_TEMPLATE::AddToSearchPath(const QString& folder)
{
    if (folder.isEmpty() || IsOnSearchPath(folder))
        return;
    QString path = GetSearchPath();
    // Adds the separator only where it is missing: both "/a" and "/a;" become "/a;/b" when "/b" is
    // added.
    if (!path.isEmpty() && !path.endsWith(u';'))
        path += u';';
    set_search_path(m_kind, path + folder);
}

bool DOC_TEMPLATE::IsOnSearchPath(const QString& folder) const
{
    if (folder.isEmpty())
        return false;
    // Both sides are trimmed of blanks and trailing separators, so "/shows/" counts as "/shows".
    // Letter case matters here.
    const QString wanted = trim_trailing_separators(folder.trimmed());
    for (const QString& item : GetSearchPath().split(u';', Qt::SkipEmptyParts))
        if (trim_trailing_separators(item.trimmed()) == wanted)
            return true;
    return false;
}

QString make_document_path(const QString& base, const QString& name, int kind)
{
    FSTRING full;
    if (name.isEmpty() || !full.MakeAbsolutePath(base, name, true))
        return QString();
    // Kind -1 asks for the path without completion. Otherwise a name without an extension gets the
    // kind's default: "news" in "/shows" becomes "/shows/news.sty" for styles. Without a manager
    // or a template for the kind nothing is added.
    if (kind != -1 && FSTRING(name).ToExt().isEmpty()) {
        const DOC_MANAGER* manager = get_doc_manager();
        const QString ext = manager ? manager->GetDefaultExtension(kind) : QString();
        full += ext;
    }
    return full;
}

// ---- kind names and choices ----

QString kind_keywords[kind_table_size];
// The rows of the choice tables point into these strings instead of copying them, so the strings
// must stay unchanged between two builds.
QString kind_titles[kind_table_size];
// Keywords of the secret rows of the kinds that have commands of their own.
static QString hidden_kind_keywords[kind_table_size];

namespace
{
constexpr uint16_t end_row = CHOICE_TABLE_ENTRY::end_flag;
constexpr uint16_t render_row = CHOICE_TABLE_ENTRY::secret_flag;
// Room for the three output rows, a row for each kind, the three bars and one spare. A window
// table uses at most 36 of the 37: 3 outputs, 24 listed kinds, 3 bars and 6 secret kinds.
constexpr int kind_table_rows = 3 + max_doc_kind + 3 + 1;

const CHOICE_TABLE_ENTRY output_rows[3] = {
    {u"program", select_program, u"Program", 0},
    {u"preview", select_preview, u"Preview", 0},
    {u"render", select_render, u"Render", uint16_t(render_row | end_row)},
};

const char16_t* row_text(const QString& text)
{
    // The pointer is good only while the string lives unchanged, so pass a stored string and not a
    // temporary.
    return reinterpret_cast<const char16_t*>(text.utf16());
}

void reset_tables()
{
    // Brings back the end flag on the third row, which a build may have cleared, so each table
    // again ends after the outputs.
    for (int i = 0; i < 3; ++i) {
        output_window_choices[i] = output_rows[i];
        window_kind_choices[i] = output_rows[i];
        file_kind_choices[i] = output_rows[i];
    }
    for (int i = 3; i < kind_table_rows; ++i) {
        window_kind_choices[i] = {};
        file_kind_choices[i] = {};
    }
}
}

// The tables start with the three output rows, so program, preview and render have their rows
// before the kinds are built.
CHOICE_TABLE_ENTRY output_window_choices[3] = {output_rows[0], output_rows[1], output_rows[2]};
CHOICE_TABLE_ENTRY window_kind_choices[kind_table_rows] = {output_rows[0], output_rows[1], output_rows[2]};
CHOICE_TABLE_ENTRY file_kind_choices[kind_table_rows] = {output_rows[0], output_rows[1], output_rows[2]};

void build_kind_choice_tables(DOC_MANAGER& manager)
{
    // The rows go before the strings are cleared, because they hold pointers into them.
    reset_tables();
    for (QString& text : kind_keywords)
        text.clear();
    for (QString& text : kind_titles)
        text.clear();
    for (QString& text : hidden_kind_keywords)
        text.clear();
    int window_rows = 3;
    int file_rows = 3;
    for (int kind = 1; kind <= max_doc_kind; ++kind) {
        // These kinds are named to the language by their own commands.
        if (kind == 2 || kind == 11 || kind == 13 || kind == 16 || kind == 17 || kind == 18)
            continue;
        const DOC_TEMPLATE* t = manager.GetTemplate(kind);
        QString keyword;
        if (!t || !t->GetDocString(keyword, doc_string_doc_name))
            continue;
        // A keyword is one word of the language.
        keyword = keyword.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
        // Two kinds cannot share a keyword; the lower kind number keeps it and the later one gets
        // no row.
        if (std::find(std::begin(kind_keywords), std::end(kind_keywords), keyword) != std::end(kind_keywords))
            continue;
        kind_keywords[kind] = keyword;
        kind_titles[kind] = t->GetDocString(doc_string_file_new_name);
        // The row points at the stored strings and not at the local keyword, which ends with this
        // pass of the loop.
        const CHOICE_TABLE_ENTRY row = {row_text(kind_keywords[kind]), kind, row_text(kind_titles[kind]), 0};
        window_kind_choices[window_rows++] = row;
        // A kind without a file extension can be named as a window but not as a kind of file.
        if (!t->GetDefaultExtension().isEmpty())
            file_kind_choices[file_rows++] = row;
    }
    // The command bar has a keyword too, so that its Close is learned as a line that plays back.
    window_kind_choices[window_rows++] = {u"command_bar", -9, u"CommandBar", 0};
    window_kind_choices[window_rows++] = {u"text_bar", select_text_bar, u"TextBar", 0};
    window_kind_choices[window_rows++] = {u"status_bar", select_status_bar, u"StatusBar", end_row};
    // The kinds named by commands of their own are still windows that the window commands
    // reach (a macro window's close box, the sequence window shown): their rows are
    // accepted but not listed, and the kinds keep no keyword of their own.
    for (int kind : {2, 11, 13, 16, 17, 18}) {
        const DOC_TEMPLATE* t = manager.GetTemplate(kind);
        QString keyword;
        if (!t || !t->GetDocString(keyword, doc_string_doc_name))
            continue;
        keyword = keyword.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
        if (find_choice(window_kind_choices, keyword))
            continue;
        hidden_kind_keywords[kind] = keyword;
        // The end flag moves from the row that was last to the new one, so the table has a single
        // end behind the kinds at each step.
        window_kind_choices[window_rows - 1].flags &= uint16_t(~end_row);
        window_kind_choices[window_rows++] = {row_text(hidden_kind_keywords[kind]), kind, nullptr,
                                              uint16_t(CHOICE_TABLE_ENTRY::secret_flag | end_row)};
    }
    // The render row stays secret; the end moves to the last kind row when there is one.
    if (file_rows > 3) {
        // Without any file kind the render row has to keep its end flag, or the table would have
        // no end.
        file_kind_choices[2].flags = render_row;
        file_kind_choices[file_rows - 1].flags |= end_row;
    }
    // Unconditional, because the three bar rows always follow in this table.
    window_kind_choices[2].flags = render_row;
}

QString window_kind_keyword(int kind)
{
    // The kinds with commands of their own have no keyword to show.
    if (kind >= 1 && kind < kind_table_size)
        return kind_keywords[kind];
    return choice_keyword(window_kind_choices, kind);
}

// ---- the program's templates ----

const STANDARD_TEMPLATE_ROW standard_template_rows[] = {
    {1, 26, nullptr, u"KGEN_DOC", u"KGEN_FRAME", u"KGEN_VIEW", 0, frame_style_sizable},
    {3, 4, nullptr, u"STYLE_DOC", u"CHILD_FRAME", u"STYLE_VIEW", 11, frame_style_sizable},
    {14, 0, u"\nCurrentStyle", u"SAMPLE_DOC", u"SAMPLE_FRAME", u"SAMPLE_VIEW", 19, frame_style_sizable},
    {5, 10, nullptr, u"FACE_DOC", u"FACE_FRAME", u"FACE_VIEW", 0, frame_style_sizable},
    {5, 10, nullptr, u"FACE_DOC", u"CCEDIT_FRAME", u"CCEDIT_VIEW", 32, frame_style_sizable},
    {6, 118, nullptr, u"PRESETS_DOC", u"PRESETS_FRAME", u"PRESETS_VIEW", 6, frame_style_sizable},
    {7, 12, nullptr, u"CURVE_DOC", u"CURVE_FRAME", u"CURVE_VIEW", 6, frame_style_sizable},
    {8, 15, nullptr, u"SHADER_DOC", u"CHILD_FRAME", u"SHADER_VIEW", 15, frame_style_sizable},
    {9, 0, u"\nInternational", u"INTERNATIONAL_DOC", u"CHILD_FRAME", u"INTERNATIONAL_VIEW", 19, frame_style_sizable},
    {10, 0, u"\nTools", u"TOOLS_DOC", u"TOOLS_FRAME", u"TOOLS_VIEW", 19, frame_style_fixed},
    {11, 27, nullptr, u"AUTO_DOC", u"CHILD_FRAME", u"AUTO_VIEW", 7, frame_style_sizable},
    {15, 20, nullptr, u"EMEM_DOC", u"CHILD_FRAME", u"EMEM_VIEW", 3, frame_style_sizable},
    {13, 28, nullptr, u"SEQ_DOC", u"SEQ_FRAME", u"SEQ_VIEW", 3, frame_style_sizable},
    {4, 11, nullptr, u"STILL_DOC", u"STILL_FRAME", u"STILL_VIEW", 3, frame_style_sizable},
    {12, 18, nullptr, u"BROWSER_DOC", u"BROWSER_FRAME", u"BROWSER_VIEW", 19, frame_style_sizable},
    {2, 29, nullptr, u"KEDIT_DOC", u"KEDIT_FRAME", u"KEDIT_VIEW", 66, frame_style_sizable},
    {17, 30, nullptr, u"EFFECT_DOC", u"CHILD_FRAME", u"EFFECT_VIEW", 3, frame_style_sizable},
    {16, 1669, nullptr, u"MOTION_DOC", u"MOT_CHILD_FRM", u"", 3, frame_style_sizable},
    {21, 0, u"\nLayer_Browser", u"LAYER_BROWSER_DOC", u"BROWSER_CHILD_FRAME", u"BROWSER_LISTVIEW", 19,
     frame_style_sizable},
    {25, 4962, nullptr, u"CLOCKS_DOCUMENT", u"CHILD_FRAME", u"CLOCKS_VIEW", 3, frame_style_sizable},
    {19, 0, u"\nChyron Import", u"CHYRON_DOCUMENT", u"CHILD_FRAME", u"CHYRON_VIEW", 19, frame_style_sizable},
};
// The order of the rows matters where two share a kind: of the two rows of kind 5 the FACE_VIEW
// one comes first and is what GetTemplate returns, while the other is found by its view class
// CCEDIT_VIEW. Rows with resource 0 carry their own strings.
const int standard_template_count = int(std::size(standard_template_rows));

void register_standard_templates(DOC_MANAGER& manager,
                                 const std::function<DIVUD_DOC*(const QString& doc_class)>& make_document)
{
    for (const STANDARD_TEMPLATE_ROW& row : standard_template_rows) {
        const QString doc_class = QString::fromUtf16(row.doc_class);
        // Captures by value, because the factory is stored in the template and runs long after
        // this function has returned. It tries make_document, then a registered class of that
        // name, and at last a plain DIVUD_DOC, so it does not return null.
        DOC_TEMPLATE::DOC_FACTORY factory = [make_document, doc_class]() -> DIVUD_DOC* {
            DIVUD_DOC* doc = make_document ? make_document(doc_class) : nullptr;
            // A document class that exists serves its kind as soon as it is registered.
            const SERIAL_CLASS* record = doc ? nullptr : serial_class_find(doc_class.toLatin1().constData());
            if (record && record->IsDerivedFrom(SERIAL_CLASS_OF(DIVUD_DOC)))
                doc = dynamic_cast<DIVUD_DOC*>(record->CreateObject());
            return doc ? doc : new DIVUD_DOC;
        };
        const QString strings =
            row.doc_strings ? QString::fromUtf16(row.doc_strings) : document_string_resource(row.resource_id);
        // The constructor registers the template with this manager, which then owns it, so the
        // bare pointer needs no delete here. Passing the manager explicitly lets this run before
        // set_doc_manager has installed it.
        auto* made = new DOC_TEMPLATE(row.resource_id, std::move(factory), QString::fromUtf16(row.frame_class),
                                      QString::fromUtf16(row.view_class), row.kind, row.frame_style, row.flags,
                                      strings, &manager);
        made->SetDocumentClassName(doc_class);
    }
}
