// Save files that fail as the program's own errors do, for the tests of what a failed write
// tells the operator: the commit raises the program's error with a text, or with none of
// its own (the reason then left in the thread's message text, or nowhere).
#pragma once

#include "core/errors.h"
#include "shell/doc_io.h"

#include <QString>
#include <memory>

class REFUSING_SAVE_FILE : public DOC_SAVE_FILE {
public:
    REFUSING_SAVE_FILE(const QString& target, const QString& text) : DOC_SAVE_FILE(target), m_text(text) {}
    void Commit() override { throw DIVUD_EXCEPTION(m_text, DIVUD_EXCEPTION::already_reported); }

private:
    QString m_text;
};

// Every save file made from now on refuses with the text, until the factory is put back
// (set_doc_save_file_factory(nullptr)).
inline void refuse_saves_with(const QString& text)
{
    set_doc_save_file_factory([text](const QString& target) -> std::unique_ptr<DOC_SAVE_FILE> {
        return std::make_unique<REFUSING_SAVE_FILE>(target, text);
    });
}
