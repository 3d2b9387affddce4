// The archive form of an effect, written inside whatever holds it (a sequence, an effect
// document, an undo record): the smallest schema that carries its values (3; 4 with time
// codes; 6 with a channel), the default choices written as -1. Schemas 1 to 6 are read;
// a graphic named by a file being read is looked up beside that file.
#include "effects/effect.h"

#include "core/archive_queries.h"
#include "core/fstring.h"
#include "effects/dve_type_ref.h"
#include "shell/load_warnings.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <QFileInfo>

namespace
{
constexpr uint16_t newest_schema = 6;

// -1 in the archive stands for a default choice.
int32_t write_default_as_minus_one(int32_t value, int32_t default_value)
{
    return value == default_value ? -1 : value;
}

int32_t read_minus_one_as_default(int32_t value, int32_t default_value)
{
    return value == -1 ? default_value : value;
}

// The folder of the document the archive reads or writes; empty without one.
QString archive_folder(const ARCHIVE& archive)
{
    const DIVUD_DOC* document = archive_divud_doc(archive);
    if (!document)
        return {};
    const QString path = !document->GetSavingPath().isEmpty() ? document->GetSavingPath() : document->GetPathName();
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

// The graphic found for a name, without asking anybody; empty when it is not there.
QString locate_graphic(const QString& path)
{
    QString found;
    const DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* graphics = manager ? manager->GetTemplate(kind_graphic) : nullptr;
    if (graphics) {
        if (graphics->LocateFile(path, found, QStringLiteral("Graphic"), nullptr, true))
            return found;
        return {};
    }
    FSTRING posix(path);
    if (posix.ToPosixPath() && QFileInfo(posix).isFile())
        return posix;
    return {};
}

// The graphic name of an effect read from a file: beside the file when relative, a mapped
// drive through its folder, and found with the graphic extension or ".aut" when it was
// stored without one. The name stays as made absolute when nothing is found.
QString resolve_graphic_name(const ARCHIVE& archive, const QString& stored)
{
    FSTRING path(stored);
    path.PrependDir(archive_folder(archive));
    path.DriveToUnc();
    QString found = locate_graphic(path);
    if (found.isEmpty() && !FSTRING(path).ToFileName().HasDot()) {
        found = locate_graphic(path + get_graphic_filter_ext());
        if (found.isEmpty())
            found = locate_graphic(path + QStringLiteral(".aut"));
    }
    const QString name = found.isEmpty() ? QString(path) : found;
    if (DIVUD_DOC* document = archive_divud_doc(archive))
        document->GetLoadWarnings().AddRelatedFile(stored, name, QStringLiteral("GRAPHIC FOR EFFECT"));
    return name;
}
} // namespace

void EFFECT::Serialize(ARCHIVE& archive)
{
    SerializeEffect(archive);
}

void EFFECT::SerializeEffect(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        const uint16_t schema = m_channel != effect_channel_none               ? 6
                                : m_in_time.IsSet() || m_out_time.IsSet() ? 4
                                                                          : 3;
        serialize_schema(archive, this, schema);
        archive.WriteI32(write_default_as_minus_one(m_control, control_none));
        archive.WriteF64(m_delay);
        archive.WriteI32(write_default_as_minus_one(m_components, components_all));
        FSTRING name(m_name.trimmed());
        if (!name.isEmpty() && !GraphicNameIsText() && archive_is_file_save(archive)) {
            const QString folder = archive_folder(archive);
            if (!folder.isEmpty())
                name.MakeRelativePath(folder);
        }
        archive.WriteString(name);
        archive.WriteF64(m_rate);
        archive.WriteI32(write_default_as_minus_one(m_units, units_none));
        archive.WriteI32(m_preset);
        if (schema >= 4) {
            archive.WriteI32(m_in_time.GetFrames());
            archive.WriteI32(m_out_time.GetFrames());
        }
        if (schema == 6)
            archive.WriteI32(write_default_as_minus_one(m_channel, effect_channel_none));
        serialize_name_giver(archive, m_name_mark);
        return;
    }

    const uint16_t schema = serialize_schema(archive, this, newest_schema);
    ClearFlags(flag_selected);
    m_components = components_all;
    m_preset = custom_preset;
    m_in_time = TIMECODE_VALUE();
    m_out_time = TIMECODE_VALUE();
    switch (schema) {
    case 1:
        m_name = archive.ReadString();
        m_rate = archive.ReadF64();
        m_units = archive.ReadI32();
        m_control = archive.ReadI32() != 0 ? control_pause : control_none;
        m_delay = 0.0;
        break;
    case 2:
        m_control = archive.ReadI32();
        m_delay = archive.ReadF64();
        m_name = archive.ReadString();
        m_rate = archive.ReadF64();
        m_units = archive.ReadI32();
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        m_control = archive.ReadI32();
        m_delay = archive.ReadF64();
        m_components = archive.ReadI32();
        m_name = archive.ReadString();
        m_rate = archive.ReadF64();
        m_units = archive.ReadI32();
        m_preset = archive.ReadI32();
        if (schema >= 4) {
            m_in_time.SetFrames(archive.ReadI32());
            m_out_time.SetFrames(archive.ReadI32());
        }
        if (schema == 5) {
            // Read for its refusal only: a record naming a pattern ends the read.
            DVE_TYPE_REF legacy;
            legacy.Serialize(archive);
        }
        break;
    default: ThrowBadInput();
    }
    m_channel = schema < 6 ? effect_channel_none : archive.ReadI32();
    m_name_mark = {};
    serialize_name_giver(archive, m_name_mark);

    m_name = m_name.trimmed();
    if (!m_name.isEmpty() && !GraphicNameIsText() && archive_is_file_save(archive))
        m_name = resolve_graphic_name(archive, m_name);

    m_channel = read_minus_one_as_default(m_channel, effect_channel_none);
    m_control = read_minus_one_as_default(m_control, control_none);
    m_components = read_minus_one_as_default(m_components, components_all);
    m_units = read_minus_one_as_default(m_units, units_none);
    // A preset no table has is a custom rate.
    if (m_preset < custom_preset || m_preset > last_preset)
        m_preset = custom_preset;
    m_saved_rate = m_rate;
    m_saved_units = m_units;
}
