#include "shell/doc_bytes_save.h"

#include "core/errors.h"
#include "platform/file_error.h"
#include "shell/doc_io.h"

#include <memory>

bool save_doc_bytes(const QString& path, const QByteArray& bytes, QString* why)
{
    QString reason;
    try {
        // Through the factory, so that tests can hand in a file that fails on purpose.
        std::unique_ptr<DOC_SAVE_FILE> file = make_doc_save_file(path);
        file->Open();
        file->Write(bytes.constData(), bytes.size());
        file->Commit();
        return true;
    } catch (const FILE_ERROR& error) {
        reason = error.Describe();
    } catch (const DIVUD_EXCEPTION& error) {
        // An error raised again without a text of its own left it in the message text.
        reason = error.Text().isEmpty() ? current_message_text() : error.Text();
    }
    if (reason.isEmpty())
        reason = FILE_ERROR(FILE_ERROR::generic, path).Describe();
    if (why)
        *why = reason;
    return false;
}
