// Saving and loading documents: the options a save carries and the file a native save
// writes into. A save writes a temporary file in the target's folder and renames it over
// the target only when everything was written, so a failed save never harms the file that
// was there.
#pragma once

#include "platform/byte_file.h"

#include <QString>
#include <functional>
#include <memory>

// The parameters of the save command that a save passes on.
struct DOC_SAVE_OPTIONS {
    int glyphs = 0;
    int bitmap = 0;
    int auto_comment = 0;
    int compress = 0;
    int screen_width = 0;
    int screen_height = 0;
    int export_key = 0;
    int selection = 0;
};
// Where the options come from (the settings); unset: all zero and the document raster.
using DOC_SAVE_OPTIONS_SOURCE = std::function<DOC_SAVE_OPTIONS()>;
void set_doc_save_options_source(DOC_SAVE_OPTIONS_SOURCE source);
DOC_SAVE_OPTIONS doc_save_options();

// The file a native save writes: a temporary file beside the target that Commit flushes
// to disk and renames into place. Destroying an uncommitted file removes the temporary.
class DOC_SAVE_FILE : public BYTE_FILE {
public:
    explicit DOC_SAVE_FILE(const QString& target);
    ~DOC_SAVE_FILE() override;

    // Creates the temporary file; throws FILE_ERROR when the folder cannot take it, or
    // when the target is there and is not a regular file (a folder, a pipe, a device).
    virtual void Open();
    // Flushes, syncs and renames over the target (keeping an existing file's permissions);
    // throws FILE_ERROR on failure, leaving the target as it was.
    virtual void Commit();
    // Drops the temporary file.
    void Abort();
    const QString& Target() const { return m_target; }
    QString TemporaryPath() const;

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t position) override;
    int64_t Position() const override;
    int64_t Length() const override;
    void SetLength(int64_t length) override;
    void Flush() override;
    QString FilePath() const override { return m_target; }

private:
    QString m_given;    // the name as asked for: a refusal names it
    QString m_target;   // the file replaced (a link's target)
    QString m_temp_path;
    std::unique_ptr<DISK_FILE> m_file;
    bool m_committed = false;
};

// Makes the save file for a target path. Tests install a factory whose file fails on
// purpose; null restores the default.
using DOC_SAVE_FILE_FACTORY = std::function<std::unique_ptr<DOC_SAVE_FILE>(const QString& target)>;
void set_doc_save_file_factory(DOC_SAVE_FILE_FACTORY factory);
std::unique_ptr<DOC_SAVE_FILE> make_doc_save_file(const QString& target);

// The texts of the framework's save and load messages.
inline constexpr const char* text_invalid_filename = "Invalid filename.";
inline constexpr const char* text_failed_to_save = "Failed to save document.";
inline constexpr const char* text_failed_to_open = "Failed to open document.";
