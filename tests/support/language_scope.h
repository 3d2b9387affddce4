// The command language started for a test as the program starts it (its links into the
// title model, the style document and the keyboard included), with the boxes and status
// lines shown caught as text, and the preferences; a document manager with the program's
// templates when asked. Everything is put back when the scope ends.
#pragma once

#include "core/errors.h"
#include "shell/status_line.h"

#include <QStringList>
#include <memory>

class DOC_MANAGER;
class PREFERENCE;

namespace ktest
{
class LANGUAGE_SCOPE {
public:
    explicit LANGUAGE_SCOPE(bool with_documents = false);
    ~LANGUAGE_SCOPE();
    LANGUAGE_SCOPE(const LANGUAGE_SCOPE&) = delete;
    LANGUAGE_SCOPE& operator=(const LANGUAGE_SCOPE&) = delete;

    PREFERENCE* Preferences() const;
    DOC_MANAGER* Manager() const { return m_manager.get(); }

    // Boxes and status lines shown while the scope lived.
    static QStringList shown;

private:
    std::unique_ptr<DOC_MANAGER> m_manager;
    ERROR_UI_HOOKS m_error_ui;
    STATUS_LINE_HOOKS m_status_line;
};
} // namespace ktest
