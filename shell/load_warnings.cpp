// The load and save warning collectors and the texts they show.

#include "shell/load_warnings.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/log_file.h"
#include "shell/file_preferences.h"
#include "shell/graphic_file_interface.h"
#include "shell/divud_doc.h"
#include "shell/status_line.h"

namespace
{
// The first spelling met is the one kept, and the list stays in order of arrival: "Wood" followed
// by "WOOD" leaves just "Wood".
void add_unique(QStringList& list, const QString& name)
{
    for (const QString& held : list)
        if (held.compare(name, Qt::CaseInsensitive) == 0)
            return;
    list.append(name);
}

// The same comparison as add_unique, for the lists kept in step: the caller must know whether the
// key is there before it appends to any of them.
bool holds(const QStringList& list, const QString& name)
{
    for (const QString& held : list)
        if (held.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Each name gets a tab before it and a line break after it, so "a" and "b" give "\ta\n\tb\n". Text
// added behind the list therefore starts on a new line.
QString item_lines(const QStringList& names)
{
    QString lines;
    for (const QString& name : names)
        lines += u'\t' + name + u'\n';
    return lines;
}

// The ending is joined straight to a singular noun: "texture" becomes "texture was" for one name
// and "textures were" for two. An empty list would read as plural, so callers test for that first.
QString was_or_were(const QStringList& names)
{
    return names.size() == 1 ? QStringLiteral(" was") : QStringLiteral("s were");
}

// The present-tense partner of was_or_were, used by the save warnings.
QString is_or_are(const QStringList& names)
{
    return names.size() == 1 ? QStringLiteral(" is") : QStringLiteral("s are");
}

// Ends a sentence whose last word is a singular noun, adding the plural "s" where it is needed.
QString period(const QStringList& names)
{
    return names.size() == 1 ? QStringLiteral(".") : QStringLiteral("s.");
}

// The file of the document stores a rendered picture made at the current raster.
bool has_current_stored_picture(const DIVUD_DOC* document)
{
    if (!document)
        return false;
    // The test for an empty table must come first, as front() may not be called on an empty
    // vector.
    const std::vector<uint32_t>& table = document->GetPictureTable();
    return !table.empty() && table.front() >= 1 && document->MatchesCurrentRaster();
}

// These pieces carry their own spaces and line breaks and are joined without separators; changing
// one at its edges changes the spacing of the texts that use it.
const QString rendered_bitmap_note = QStringLiteral("\nHowever, this graphic was recorded with a rendered bitmap.\n");
const QString display_bitmap_now = QStringLiteral(" will display the rendered bitmap now.");
const QString if_you_edit = QStringLiteral("\n\nIf you try to edit this graphic, ");
const QString will_substitute = QStringLiteral(" will substitute ");
const QString cound_not_be_rendered = QStringLiteral(" cound not be rendered:\n\n");
const QString not_found = QStringLiteral(" not found");

// The note of the typeface warning is the bitmap note when the picture will be shown.
bool typeface_bitmap_note(const DIVUD_DOC* document, bool quiet_bitmap_note)
{
    // Shared by ReportWarnings and WarningTexts, so that the mark set on the document and the
    // wording of the warning follow one rule.
    return has_current_stored_picture(document) && !quiet_bitmap_note && file_preference("use_bitmap");
}
} // namespace

// ---- LOAD_WARNINGS ---------------------------------------------------------------------

void LOAD_WARNINGS::Clear()
{
    // The assignment below resets every member, including any added later. A member that must
    // outlive a load has to be saved here and put back, as these two are.
    const int32_t truetype = truetype_flag;
    const int32_t mode = related_file_mode;
    *this = LOAD_WARNINGS();
    truetype_flag = truetype;
    related_file_mode = mode;
}

void LOAD_WARNINGS::SetErrorText(const QString& text)
{
    error_text = text;
}

bool LOAD_WARNINGS::HasWarnings() const
{
    // These are the same ten conditions under which WarningTexts produces something, so a new kind
    // of warning has to be added in both places. Related files, TrueType fonts and the error text
    // do not count.
    return !missing_typefaces.isEmpty() || !missing_textures.isEmpty() || !unrenderable_textures.isEmpty() ||
           !missing_cap_files.isEmpty() || !unrenderable_cap_files.isEmpty() || !missing_styles.isEmpty() ||
           cap_substitutions != 0 || video_substitutions != 0 || keyhole_substitutions != 0 || !notes.isEmpty();
}

void LOAD_WARNINGS::AddNote(const QString& text)
{
    // Notes are compared exactly, case included, unlike the names in the other lists.
    if (!notes.contains(text))
        notes.append(text);
}

void LOAD_WARNINGS::AddMissingTypeface(const QString& name, bool bold, bool italic)
{
    // The style is part of the entry, so a face missing in regular and in bold is listed twice,
    // once as "Name" and once as "Name - Bold".
    QString entry = name;
    if (bold)
        entry += QStringLiteral(" - Bold");
    if (italic)
        entry += QStringLiteral(" - Italic");
    add_unique(missing_typefaces, entry);
}

void LOAD_WARNINGS::AddMissingTexture(const QString& name)
{
    add_unique(missing_textures, name);
}

void LOAD_WARNINGS::AddUnrenderableTexture(const QString& name)
{
    add_unique(unrenderable_textures, name);
}

void LOAD_WARNINGS::AddMissingCapFile(const QString& name)
{
    add_unique(missing_cap_files, name);
}

void LOAD_WARNINGS::AddUnrenderableCapFile(const QString& name)
{
    add_unique(unrenderable_cap_files, name);
}

// The names gathered here are those of missing styles.
void LOAD_WARNINGS::AddUniqueName(const QString& name)
{
    add_unique(missing_styles, name);
}

void LOAD_WARNINGS::AddRelatedFile(const QString& reference, const QString& path, const QString& usage)
{
    // Only the reference is compared: a second call with the same reference but another path or
    // usage changes nothing. The three lists must grow together, since an index in one stands for
    // the same file in the others.
    if (holds(related_references, reference))
        return;
    related_references.append(reference);
    related_paths.append(path);
    related_usages.append(usage);
}

void LOAD_WARNINGS::AddTrueTypeFont(const QString& face, const QString& font_file)
{
    // Nothing is recorded unless truetype_flag was set beforehand. The face is the key, and its
    // font file goes to the same index of the second list.
    if (!truetype_flag || holds(truetype_names, face))
        return;
    truetype_names.append(face);
    truetype_files.append(font_file);
}

void LOAD_WARNINGS::ReportText(const QString& message)
{
    // The reason is added to a copy, with a space between: "Cannot open a" and "Bad header" give
    // "Cannot open a Bad header". error_text itself stays, so a later report appends it again
    // until it is replaced or cleared.
    QString text = message;
    if (!error_text.isEmpty())
        text += u' ' + error_text;
    // The text is shown as it stands: a '%' in a file name is no format directive.
    // The error report logs what it shows on every road (a box, the status line of an
    // unattended run, a headless run's log); only the status line needs the log here.
    if (file_preference("prompt_if_file_components_not_found")) {
        FSTRING(text).ReportError();
    } else {
        status_message_text(text);
        log_line(text);
    }
    reported = true;
}

// Changes nothing in the collector, so it may be called without showing anything. The document
// serves only to find out about a stored picture and may be null; the texts then speak of
// substitution alone.
QStringList LOAD_WARNINGS::WarningTexts(DIVUD_DOC* document, bool quiet_bitmap_note) const
{
    const QString app = application_title();
    const QString font = default_font_name();
    QStringList texts;
    if (!missing_typefaces.isEmpty()) {
        // One missing face gives "Warning! The following typeface was not found:", two give
        // "typefaces were not found:", with the names on lines of their own below.
        QString text = QStringLiteral("Warning! The following typeface") + was_or_were(missing_typefaces) + not_found +
                       QStringLiteral(":\n\n") + item_lines(missing_typefaces);
        // With a usable stored picture the substitution is announced only for a later edit;
        // without one it is announced as happening now.
        if (typeface_bitmap_note(document, quiet_bitmap_note))
            text += rendered_bitmap_note + app + display_bitmap_now + if_you_edit + app + will_substitute + font +
                    QStringLiteral("\n for the missing typeface");
        else
            text += u'\n' + app + will_substitute + font + QStringLiteral("\n for the missing typeface");
        // Both branches above end in the singular "typeface" so that this ending can turn it into
        // "typeface." or "typefaces.".
        texts << text + period(missing_typefaces);
    }
    if (!missing_textures.isEmpty()) {
        QString text = QStringLiteral("Warning! The following texture") + was_or_were(missing_textures) + not_found +
                       QStringLiteral(":\n\n") + item_lines(missing_textures);
        if (has_current_stored_picture(document) && !quiet_bitmap_note)
            text += rendered_bitmap_note + app + display_bitmap_now + if_you_edit + app + will_substitute +
                    QStringLiteral("\nfor the missing texture");
        else
            text += u'\n' + app + QStringLiteral(" will substitute for the missing texture");
        texts << text + period(missing_textures);
    }
    // "Not be rendered" reads the same for one and for many, so only the plural "s" is chosen here
    // and was_or_were is not used.
    if (!unrenderable_textures.isEmpty())
        texts << QStringLiteral("Warning! The following texture") +
                     (unrenderable_textures.size() > 1 ? QStringLiteral("s") : QString()) + cound_not_be_rendered +
                     item_lines(unrenderable_textures);
    if (!missing_cap_files.isEmpty())
        texts << QStringLiteral("Warning! The following CAP shader file") + was_or_were(missing_cap_files) +
                     not_found + QStringLiteral(":\n\n") + item_lines(missing_cap_files) + u'\n' + app +
                     QStringLiteral(" will substitute black") + period(missing_cap_files);
    if (!unrenderable_cap_files.isEmpty())
        texts << QStringLiteral("Warning! The following CAP shader file") +
                     (unrenderable_cap_files.size() > 1 ? QStringLiteral("s") : QString()) + cound_not_be_rendered +
                     item_lines(unrenderable_cap_files);
    if (!missing_styles.isEmpty()) {
        // The count decides both the verb and the closing sentence: one style "differs" and "Its
        // name will be removed", two "differ" and "Their names will be removed".
        const bool one = missing_styles.size() == 1;
        texts << QStringLiteral("Warning! The following style") + was_or_were(missing_styles) + not_found +
                     QStringLiteral("\non disk or ") + (one ? QStringLiteral("differs") : QStringLiteral("differ")) +
                     QStringLiteral(" from version on disk:\n\n") + item_lines(missing_styles) +
                     (one ? QStringLiteral("\nIts name will be removed.") : QStringLiteral("\nTheir names will be removed."));
    }
    // The counters only decide whether a text appears; five changed shaders give the same single
    // text as one.
    if (cap_substitutions)
        texts << QStringLiteral("CAP shader(s) changed to transparent color shader. ");
    if (video_substitutions)
        texts << QStringLiteral("Video shader(s) changed to transparent color shader. ");
    if (keyhole_substitutions)
        texts << QStringLiteral("Keyhole shader(s) changed to transparent color shader. ");
    // Appending a list to a list adds its entries one by one, so each note becomes a warning of
    // its own.
    texts << notes;
    return texts;
}

void LOAD_WARNINGS::ReportWarnings(DIVUD_DOC* document, bool quiet_bitmap_note)
{
    // The document is marked before the warnings are shown, and only for missing typefaces;
    // missing textures alone do not set the mark. A document that does not implement
    // GRAPHIC_FILE_INTERFACE is left unmarked but still gets its warnings.
    if (!missing_typefaces.isEmpty() && typeface_bitmap_note(document, quiet_bitmap_note))
        if (auto* graphic = dynamic_cast<GRAPHIC_FILE_INTERFACE*>(document))
            graphic->SetShownFromBitmap(true);
    for (const QString& text : WarningTexts(document, quiet_bitmap_note))
        report_warning_text(text);
}

// ---- SAVE_WARNINGS ---------------------------------------------------------------------

void SAVE_WARNINGS::Clear()
{
    *this = SAVE_WARNINGS();
}

// Names of textures in use are only recorded; they lead to no warning text.
void SAVE_WARNINGS::AddTextureUsed(const QString& name)
{
    add_unique(textures_used, name);
}

void SAVE_WARNINGS::AddTextureMissing(const QString& name)
{
    add_unique(textures_missing, name);
}

// The name is gathered whatever the preferences say; prompt_if_converting is consulted only when
// the texts are made.
void SAVE_WARNINGS::AddTextureNotNative(const QString& name)
{
    add_unique(textures_not_native, name);
}

void SAVE_WARNINGS::AddCapFileUsed(const QString& name)
{
    add_unique(cap_files_used, name);
}

void SAVE_WARNINGS::AddCapFileMissing(const QString& name)
{
    add_unique(cap_files_missing, name);
}

void SAVE_WARNINGS::AddCapFileNonNative(const QString& name)
{
    add_unique(cap_files_not_native, name);
}

QStringList SAVE_WARNINGS::WarningTexts() const
{
    QStringList texts;
    if (!textures_missing.isEmpty())
        texts << QStringLiteral("Warning! The following texture") + is_or_are(textures_missing) + not_found +
                     QStringLiteral(":\n\n") + item_lines(textures_missing);
    // Advice rather than a report of something missing, hence the preference. One texture is
    // called "it", several "them".
    if (!textures_not_native.isEmpty() && file_preference("prompt_if_converting"))
        texts << QStringLiteral("Warning! The following texture") + is_or_are(textures_not_native) +
                     QStringLiteral(" not native resolution:\n\n") + item_lines(textures_not_native) +
                     QStringLiteral("\nYou may want to save ") +
                     (textures_not_native.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
                     QStringLiteral(" in native format for faster recall.");
    if (!cap_files_missing.isEmpty())
        texts << QStringLiteral("Warning! The following CAP shader file") + is_or_are(cap_files_missing) + not_found +
                     QStringLiteral(":\n\n") + item_lines(cap_files_missing);
    return texts;
}

void SAVE_WARNINGS::Report() const
{
    // Nothing is cleared here, so a second call without Clear shows the same warnings again.
    for (const QString& text : WarningTexts())
        report_warning_text(text);
}
