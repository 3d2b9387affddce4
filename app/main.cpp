// VellastroPro: builds the application object and runs it.
#include "shell/vellastro_app.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Without a display the program runs on Qt's offscreen platform.
    const auto qt = make_qt_application(argc, argv);
    DIVUD_APP app;
    return app.Run();
}
