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
