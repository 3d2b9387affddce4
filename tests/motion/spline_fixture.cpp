#include "spline_fixture.h"

#include "render/typeface.h"
#include "support/language_support.h"

SplineTest::SplineTest() = default;
SplineTest::~SplineTest() = default;

void SplineTest::SetUp()
{
    m_language.emplace(true);
}

void SplineTest::TearDown()
{
    // Variables, frames and results of the programs run go with the test: the other
    // tests of the program count the objects left alive.
    ktest::reset_language_state();
    m_language.reset();
    purge_unused_typefaces();
}

KOBJ* SplineTest::Run(const QString& text)
{
    return ktest::object_of_text(text);
}

double SplineTest::Number(const QString& text)
{
    return ktest::number_of_text(text);
}

QString SplineTest::ErrorOf(const QString& text)
{
    return ktest::error_of_text(text);
}
