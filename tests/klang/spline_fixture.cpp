#include "spline_fixture.h"

#include "core/kobj.h"
#include "core/rescalable.h"
#include "klang/command_language.h"

QStringList SplineTest::shown;

void SplineTest::SetUp()
{
    shown.clear();
    m_error_ui = error_ui_hooks();
    set_default_world(720, 486, 640.0, 480.0);
    ktest::install_language_runtime([](const QString& text, int) { shown << text; },
                                    [](const QString& text) { shown << text; });
    start_command_language();
}

void SplineTest::TearDown()
{
    // Variables, frames and results of the programs run go with the test: the other
    // tests of the program count the objects left alive.
    ktest::reset_language_state();
    stop_command_language();
    KOBJ::FreeTempList();
    set_error_ui_hooks(m_error_ui);
    shown.clear();
}
