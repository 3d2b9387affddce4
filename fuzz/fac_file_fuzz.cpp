// Fuzz target: arbitrary bytes read as a custom typeface file, then every character its
// descriptors name, both bare and as the face document saves it (its native header first);
// and the same bytes read as a font's kern table. Every input must end
// in a refusal or a typeface, never a crash, a huge allocation or a leak.
//
//   make fuzz FUZZ_SECONDS=60      (every target; this one is build-san/fuzz_fac_file)
#include "core/kobj.h"
#include "editviews/face/face_doc.h"
#include "platform/font_lookup.h"
#include "render/fac_file.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<font_lookup::GLYPH_KERNING> pairs;
    font_lookup::parse_kern_table(data, size, &pairs);

    static const QString path = QDir::tempPath() + QStringLiteral("/fac_file_fuzz_%1.fac").arg(qint64(::getpid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    // The face document's readers: the header and extra data its saves carry.
    static const bool installed = (install_face_document(), true);
    (void)installed;
    for (const FAC_DOCUMENT_HOOKS& hooks : {FAC_DOCUMENT_HOOKS{}, fac_document_hooks()}) {
        QString error;
        KPTR<TYPEFACE> typeface(read_fac_file(path, &error, hooks));
        if (typeface) {
            std::vector<char16_t> codes;
            for (KOBJ* object : typeface->Descriptors())
                codes.push_back(static_cast<TFC_DESC*>(object)->code);
            for (char16_t code : codes)
                typeface->GetChar(code);
        }
    }
    KOBJ::FreeTempList();
    return 0;
}
