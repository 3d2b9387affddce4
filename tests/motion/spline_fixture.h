// What the spline tests share: the language started as the program starts it (command
// index, the title model's hooks, the motion engine), a document manager with the standard
// templates so that node commands have a title document, and the status line and error
// boxes caught as text. Everything is put back afterwards.
#pragma once

#include "support/language_scope.h"
#include "support/language_support.h"

#include <QStringList>
#include <optional>

class SplineTest : public ktest::ObjectTextTest {
protected:
    SplineTest();
    ~SplineTest() override;
    void SetUp() override;
    void TearDown() override;

    static inline QStringList& shown = ktest::LANGUAGE_SCOPE::shown;

private:
    std::optional<ktest::LANGUAGE_SCOPE> m_language;
};
