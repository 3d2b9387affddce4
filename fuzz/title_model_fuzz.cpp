// Fuzz target: arbitrary bytes read as the archive of a graphic's parts, the way a title
// document reads them: a layer description (a value, as motions keep them), then objects (a
// ROOT with its layers, looks, shapes, text fields with their letters, fonts, tab lists and
// baseline curves) with a document behind the archive. A display node that was read is laid
// out (a field's letters placed on rows), its caches brought up to date, and it is written
// again. Every input must end in success or an archive error, never a crash, a huge
// allocation or a leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_title_model fuzz/corpus/title_model -max_total_time=60
#include "core/errors.h"
#include "core/int_string.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "model/dnode.h"
#include "platform/archive.h"
#include "shell/checkpoint.h"
#include "shell/divud_doc.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMFILE file;
    file.Attach(data, int64_t(size));
    try {
        // Everything read stays alive until the archive is done: a later back-reference
        // names it by its place in the archive.
        std::vector<KPTR<KOBJ>> read;
        DIVUD_DOC document;
        ARCHIVE reader(&file, ARCHIVE::load, &document);
        LAYER_DESC desc;
        desc.Serialize(reader);
        while (reader.BytesLeft() > 0) {
            read.emplace_back(static_cast<KOBJ*>(reader.ReadObject(KOBJ::StaticSerialClass())));
            auto* node = dynamic_cast<DNODE*>(read.back().get());
            if (!node)
                continue;
            for (KNODE* at = node; at; at = next_in_tree(at, node))
                if (DNODE* each = as_dnode(at))
                    each->UpdateLayout();
            MEMFILE again;
            ARCHIVE writer(&again, ARCHIVE::store);
            writer.WriteObject(node);
        }
    } catch (const ARCHIVE_ERROR&) {
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
