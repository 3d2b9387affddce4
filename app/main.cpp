// VellastroPro: builds the application object and runs it.
#include "core/errors.h"
#include "app/install_subsystems.h"
#include "app/vellastro_app.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // A processor fault at any moment, the start-up included, is logged, leaves no file
    // behind and ends the program with 3 (the log's file is known once the start opens it).
    install_fault_handler();
    compose_program();
    // Without a display the program runs on Qt's offscreen platform.
    const auto qt = make_qt_application(argc, argv);
    VELLASTRO_APP app;
    return app.Run();
}
