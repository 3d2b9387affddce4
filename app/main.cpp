// VellastroPro: builds the application object and runs it.
#include "core/kobj.h"
#include "core/version.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Vellastro Pro");
    QCoreApplication::setOrganizationName("Quorvale Systems");
    std::fprintf(stderr, "Starting Vellastro Pro, version %s, build %d (%d object classes)\n", vellastro_release,
                 vellastro_build_number, kclass_registered_count());
    return 0;
}
