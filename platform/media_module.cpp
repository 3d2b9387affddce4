// Loading the media module with dlopen.

#include "platform/media_module.h"

#include "media/media_api.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace
{
struct LOADED {
    const MEDIA_API* api = nullptr;
    QString error;
};

// Where the build left the module, then beside the program.
QStringList module_places()
{
    QStringList places;
#ifdef VELLASTRO_MEDIA_MODULE_PATH
    places << QString::fromUtf8(VELLASTRO_MEDIA_MODULE_PATH);
#endif
#ifdef VELLASTRO_MEDIA_MODULE_NAME
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!program.isEmpty())
        places << QFileInfo(program).absolutePath() + QLatin1Char('/') +
                      QString::fromUtf8(VELLASTRO_MEDIA_MODULE_NAME);
#endif
    return places;
}

LOADED load_first()
{
    LOADED loaded;
    const QStringList places = module_places();
    if (places.isEmpty()) {
        loaded.error = QStringLiteral("The media module is not known to this program");
        return loaded;
    }
    for (const QString& place : places) {
        // The first place that has a file decides: a module there that does not load is
        // reported, not passed over for an older one elsewhere.
        if (!QFileInfo::exists(place) && &place != &places.last())
            continue;
        loaded.api = media_module_load(place, loaded.error);
        return loaded;
    }
    return loaded;
}

const LOADED& loaded_module()
{
    static const LOADED loaded = load_first();
    return loaded;
}
} // namespace

const MEDIA_API* media_module_load(const QString& path, QString& error)
{
    const QByteArray file = QFile::encodeName(path);
    void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = QStringLiteral("The media module %1 cannot be loaded: %2")
                    .arg(path, QString::fromLocal8Bit(why ? why : "unknown error"));
        return nullptr;
    }
    auto function = reinterpret_cast<MEDIA_API_FUNCTION>(dlsym(handle, media_api_symbol));
    if (!function) {
        const char* why = dlerror();
        error = QStringLiteral("The media module %1 has no %2: %3")
                    .arg(path, QString::fromLatin1(media_api_symbol),
                         QString::fromLocal8Bit(why ? why : "unknown error"));
        dlclose(handle);
        return nullptr;
    }
    const MEDIA_API* api = function();
    if (!api || api->version != media_api_version) {
        error = QStringLiteral("The media module %1 is of version %2; this program needs version %3")
                    .arg(path)
                    .arg(api ? api->version : 0)
                    .arg(media_api_version);
        dlclose(handle);
        return nullptr;
    }
    error.clear();
    // The module stays for the life of the process: the libraries it brings keep state
    // (ImageMagick's registry, FFmpeg's codecs) that must not be unmapped under them.
    return api;
}

const MEDIA_API* media_module()
{
    return loaded_module().api;
}

QString media_module_error()
{
    return loaded_module().error;
}
