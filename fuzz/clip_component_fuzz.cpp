// Fuzz target: what a clip-server component hands the program, read as the loader reads it:
// the bytes of its file, whose headers are held against its length before it is loaded, and
// its table. The bytes are the table's texts (category, class id, name) and then clip names and error
// texts, each ended by a NUL or the input's end, after a first byte that picks the version
// and which operations the table leaves out. Every input must end in a table taken or a
// reason, never a read past a text's end or a crash; a taken table names the category and
// a class id, and every text comes back as valid UTF-16 of at most 64 KiB of bytes.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_clip_component fuzz/corpus/clip_component -max_total_time=60
#include "video/clip_server_component.h"
#include "video/clip_server_components.h"

#include <QByteArray>
#include <QList>
#include <QUuid>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void* fuzz_clip_create()
{
    return nullptr;
}
void fuzz_clip_destroy(void*) {}
void fuzz_clip_free(char*) {}
int32_t fuzz_clip_one(void*)
{
    return 1;
}
char* fuzz_clip_text(void*)
{
    return nullptr;
}
int32_t fuzz_clip_named(void*, const char*)
{
    return 0;
}
int32_t fuzz_clip_request(void*, const VELLASTRO_CLIP_REQUEST*, int32_t, int32_t, int32_t)
{
    return 0;
}
int32_t fuzz_clip_two(void*, int32_t, int32_t)
{
    return 0;
}
int32_t fuzz_clip_value(void*, int32_t)
{
    return 0;
}
int32_t fuzz_clip_command(void*, int32_t, const char*, int32_t, int32_t)
{
    return 0;
}
int32_t fuzz_clip_delete(void*, const VELLASTRO_CLIP_REQUEST*)
{
    return 0;
}

void check_text(const QString& text, size_t bytes)
{
    if (size_t(text.size()) > bytes || !text.isValidUtf16())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t picks = data[0];
    // Each text with its own NUL, as a component's would end: the fuzzer's bytes have none.
    QList<QByteArray> texts = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)).split('\0');
    while (texts.size() < 3)
        texts.append(QByteArray());
    VELLASTRO_CLIP_COMPONENT table{};
    table.version = (picks & 1) ? 2 : VELLASTRO_CLIP_COMPONENT_VERSION;
    table.category = (picks & 2) ? nullptr : texts[0].constData();
    table.class_id = texts[1].constData();
    table.name = (picks & 4) ? nullptr : texts[2].constData();
    table.create = fuzz_clip_create;
    table.destroy = fuzz_clip_destroy;
    table.free_text = (picks & 8) ? nullptr : fuzz_clip_free;
    table.initialize = fuzz_clip_one;
    table.kind = fuzz_clip_one;
    table.first_clip_name = fuzz_clip_text;
    table.next_clip_name = fuzz_clip_text;
    table.delete_named_clip = fuzz_clip_named;
    table.error_text = fuzz_clip_text;
    table.send_request = fuzz_clip_request;
    table.run = (picks & 16) ? nullptr : fuzz_clip_one;
    table.go_to_frame = fuzz_clip_two;
    table.set_position = fuzz_clip_value;
    table.stop = fuzz_clip_value;
    table.command = fuzz_clip_command;
    table.get_status = fuzz_clip_one;
    table.delete_clip = fuzz_clip_delete;

    QUuid id;
    QString name;
    const QString reason = check_clip_component(&table, &id, &name);
    if (reason.isEmpty()) {
        // Taken: the category is the clip servers', the class id one, every operation there.
        if (id.isNull() || picks & (1 | 2 | 8 | 16) || name.isEmpty())
            std::abort();
        if (QUuid::fromString(clip_component_text(table.category).left(80)) !=
            QUuid::fromString(QLatin1String(VELLASTRO_CLIP_SERVER_CATEGORY)))
            std::abort();
    }
    for (const QByteArray& text : texts)
        check_text(clip_component_text(text.constData()), size_t(text.size()));
    // The same bytes as a component's file, judged before the system's loader sees it.
    clip_component_file_problem(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
