// Fuzz target: bytes read as a document file: its native header (either form), then the
// preview and every stored picture the header's table points at. Every input must end in
// a header or a refusal and in pictures or none, never a crash, a read outside the file
// or a huge allocation.
//
//   make fuzz FUZZ_SECONDS=60      (every target; this one is build-san/fuzz_native_header)
#include "core/kobj.h"
#include "shell/divud_doc.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pictures are read by path, as a document reads them from its own file.
    static const QString path = QDir::tempPath() + QStringLiteral("/native_header_fuzz_%1.kvo").arg(qint64(::getpid()));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    {
        DIVUD_DOC document;
        if (document.ReadHeader(path)) {
            document.ReadPreview();
            const int entries = int(document.GetPictureTable().size());
            for (int i = -1; i <= entries; ++i)
                document.ReadStoredPicture(i);
        }
    }
    KOBJ::FreeTempList();
    return 0;
}
