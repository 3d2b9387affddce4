// What the title model's tests share: the language started as the program starts it
// (command index, colours, details, the title model's hooks), a document manager with the
// standard templates so that get_kgen_doc makes a real title document, and the status
// line and error boxes caught as text. Everything is put back afterwards.
#pragma once

#include "core/kobj.h"
#include "support/language_scope.h"
#include "support/hint_listener.h"
#include "support/undo_scope.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

class ARCHIVE;
class UNDOER;
class KGEN_DOC;
class KOBJ;

class ModelTest : public ::testing::Test {
protected:
    ModelTest();
    ~ModelTest() override;
    void SetUp() override;
    void TearDown() override;

    // The current title document, made on first use.
    KGEN_DOC* Document();
    // The object the command text gives (null when it gives none); a language error
    // fails the test.
    KOBJ* Run(const QString& text);
    template <class T>
    T* RunAs(const QString& text)
    {
        return dynamic_cast<T*>(Run(text));
    }
    // The message of the error the text raises, or "no error".
    QString ErrorOf(const QString& text);
    // The document read into `copy` from the memory image it stores (which keeps the
    // cursor, unlike a file).
    static void CopyThroughImage(KGEN_DOC* document, KGEN_DOC& copy);

    // Status lines and boxes shown while the test ran.
    static inline QStringList& shown = ktest::LANGUAGE_SCOPE::shown;

private:
    std::optional<ktest::LANGUAGE_SCOPE> m_language;
};

// The archive bytes of one object written as a memory image, or as a file save.
QByteArray memory_bytes(const KOBJ* object);
QByteArray file_bytes(const KOBJ* object);
// The object read back from such bytes (the class is checked by the caller).
KOBJ* read_memory_object(const QByteArray& bytes);
KOBJ* read_file_object(const QByteArray& bytes);
