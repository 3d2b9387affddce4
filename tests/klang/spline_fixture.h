// What the tests of splines and paths share on the language's own floor: the language
// started as its floor starts it (the command index with the geometry table's rows and
// their routines, the geometry objects' hooks) in the default world, with the error boxes
// and status lines shown caught as text. Everything is put back afterwards.
#pragma once

#include "core/errors.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

class KOBJ;

class SplineTest : public ::testing::Test {
protected:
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

    // Boxes and status lines shown during the test.
    static QStringList shown;

private:
    ERROR_UI_HOOKS m_error_ui;
};
