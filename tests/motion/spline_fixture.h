// What the spline tests share: the language started as the program starts it (command
// index, the title model's hooks, the motion engine), a document manager with the standard
// templates so that node commands have a title document, and the status line and error
// boxes caught as text. Everything is put back afterwards.
#pragma once

#include "support/language_scope.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

class KOBJ;

class SplineTest : public ::testing::Test {
protected:
    SplineTest();
    ~SplineTest() override;
    void SetUp() override;
    void TearDown() override;

    // The object the command text gives (null when it gives none); a language error
    // fails the test.
    KOBJ* Run(const QString& text);
    template <class T>
    T* RunAs(const QString& text)
    {
        return dynamic_cast<T*>(Run(text));
    }
    // The number the text gives; a language error or another value fails the test.
    double Number(const QString& text);
    // The message of the error the text raises, or "no error".
    QString ErrorOf(const QString& text);

    static inline QStringList& shown = ktest::LANGUAGE_SCOPE::shown;

private:
    std::optional<ktest::LANGUAGE_SCOPE> m_language;
};
