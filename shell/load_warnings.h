// LOAD_WARNINGS and SAVE_WARNINGS: what reading or writing a document found missing or
// unusable. A document that refers to typefaces, textures, clip shader pictures or styles
// that are not there still loads; the collector gathers the names while the file is read
// (each name once, compared without regard to case) and the open road shows one warning
// per kind of problem afterwards. It also records the files a document uses, and the
// error text of a load that failed. Every DIVUD_DOC holds one of each.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class DIVUD_DOC;

struct LOAD_WARNINGS {
    // The kinds of load exception that callers tell apart.
    enum ExceptionFlag {
        plugin_exception,
        rotation_exception,
        scale_exception,
        dve_effect_progress_exception,
        blur_exception,
        ref_scheme_exception,
        motion_obj_exception,
        exception_flag_count
    };

    // A free text a loader sets (a failed load's reason); ReportText appends it.
    QString error_text;
    QStringList missing_typefaces;   // "Name", "Name - Bold", "Name - Bold - Italic"
    QStringList missing_textures;
    QStringList unrenderable_textures;
    QStringList missing_cap_files;
    QStringList unrenderable_cap_files;
    QStringList missing_styles;      // not found on disk, or differing from the disk's version
    // The files the document uses: three lists in step, keyed by the reference.
    QStringList related_references;
    QStringList related_paths;
    QStringList related_usages;      // "FONT", "CUSTOM TYPEFACE", "TEXTURE SHADER", ...
    // Filled only while truetype_flag is set: faces and their font files.
    QStringList truetype_names;
    QStringList truetype_files;
    // Whole sentences about what the document lost or became on loading (a plug-in event
    // read as a cut), each once, shown after the lists above.
    QStringList notes;
    // Clip, video and keyhole shaders that looks replaced by transparent colour.
    int32_t cap_substitutions = 0;
    int32_t video_substitutions = 0;
    int32_t keyhole_substitutions = 0;
    // A message about a failed load of the document has been shown.
    bool reported = false;
    // Set by related-file discovery; Clear leaves these two alone.
    int32_t truetype_flag = 0;
    int32_t related_file_mode = 2;
    // The last load failed; which kinds of exception it raised.
    bool failed = false;
    bool exception_flags[exception_flag_count] = {};

    // Empties the text, the lists, the counters and the flags of the last load.
    void Clear();
    // Keeps the whole text: a reason that follows a long path must not be cut off.
    void SetErrorText(const QString& text);
    const QString& ErrorText() const { return error_text; }
    bool HasFlag(ExceptionFlag flag) const { return exception_flags[flag]; }
    bool HasText() const { return !error_text.isEmpty(); }
    // Any missing item or substituted shader.
    bool HasWarnings() const;

    void AddMissingTypeface(const QString& name, bool bold, bool italic);
    void AddMissingTexture(const QString& name);
    void AddUnrenderableTexture(const QString& name);
    void AddMissingCapFile(const QString& name);
    void AddUnrenderableCapFile(const QString& name);
    void AddUniqueName(const QString& name);
    void AddRelatedFile(const QString& reference, const QString& path, const QString& usage);
    void AddTrueTypeFont(const QString& face, const QString& font_file);
    void AddNote(const QString& text);

    // Reports a message about the document (a failed open): the text appended, shown as
    // an error when the preferences ask to be told of missing components, else on the
    // status line; logged either way, and marked reported.
    void ReportText(const QString& message);
    // Shows one warning per kind of problem, in a fixed order. quiet_bitmap_note keeps
    // the note about a stored rendered picture out.
    void ReportWarnings(DIVUD_DOC* document, bool quiet_bitmap_note);
    // The texts ReportWarnings shows, in order (without showing them).
    QStringList WarningTexts(DIVUD_DOC* document, bool quiet_bitmap_note) const;
};

struct SAVE_WARNINGS {
    QStringList textures_used;
    QStringList textures_missing;
    QStringList textures_not_native;
    QStringList cap_files_used;
    QStringList cap_files_missing;
    QStringList cap_files_not_native;
    uint32_t flags = 0;

    void Clear();
    void AddTextureUsed(const QString& name);
    void AddTextureMissing(const QString& name);
    void AddTextureNotNative(const QString& name);
    void AddCapFileUsed(const QString& name);
    void AddCapFileMissing(const QString& name);
    void AddCapFileNonNative(const QString& name);
    // Shows the warnings about missing files (and, while the preferences ask about
    // conversions, about textures not at the native resolution).
    void Report() const;
    QStringList WarningTexts() const;
};
