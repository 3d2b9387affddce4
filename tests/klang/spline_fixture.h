// What the tests of splines and paths share on the language's own floor: the language
// started as its floor starts it (the command index with the geometry table's rows and
// their routines, the geometry objects' hooks) in the default world, with the error boxes
// and status lines shown caught as text. Everything is put back afterwards.
#pragma once

#include "core/errors.h"
#include "support/language_support.h"

#include <QStringList>

class SplineTest : public ktest::ObjectTextTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Boxes and status lines shown during the test.
    static QStringList shown;

private:
    ERROR_UI_HOOKS m_error_ui;
};
