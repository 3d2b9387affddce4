// Fuzz target: arbitrary bytes read as archived tab lists, one after another, the way a
// field's tab list, the clipboard's tab list and the undo record of a tab list are read.
// Each list that was read is sorted, compared with its copy, written again and given to a
// field whose tabs are laid out by it (stops at any position, of any type, with any
// decimal character). Every input must end in success or an archive error, never a crash,
// a huge allocation or a leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_tablist fuzz/corpus/tablist -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "model/field.h"
#include "model/tablist.h"
#include "platform/archive.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
void lay_out_with(TABLIST* list)
{
    KPTR<FIELD> field(new FIELD(nullptr, nullptr, nullptr, FIELD_SETTINGS(), 0, 1, 0, 0, nullptr, QString(), 6, 0.0,
                                0, QString()));
    field->SetTabList(list);
    field->SetText(QStringLiteral("a\tb.5\tc,5\td\te\nf\t\t\tg"), false, false, false);
    field->LayoutIfNeeded();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMFILE file;
    file.Attach(data, int64_t(size));
    try {
        std::vector<KPTR<KOBJ>> read;
        ARCHIVE reader(&file, ARCHIVE::load);
        while (reader.BytesLeft() > 0) {
            read.emplace_back(static_cast<KOBJ*>(reader.ReadObject(TABLIST::StaticSerialClass())));
            auto* list = dynamic_cast<TABLIST*>(read.back().get());
            if (!list)
                continue;
            KPTR<TABLIST> copy(static_cast<TABLIST*>(list->Clone()));
            copy->SortStops();
            (void)copy->IsEquivalent(list);
            MEMFILE again;
            ARCHIVE writer(&again, ARCHIVE::store);
            writer.WriteObject(copy.get());
            lay_out_with(copy.get());
        }
    } catch (const ARCHIVE_ERROR&) {
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
