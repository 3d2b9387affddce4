// The title document's files: its native body (the same routine writes undo images,
// clipboard images and copies, which also keep the current node and the text cursor),
// the choice of the smallest body schema, the repairs made while reading, the glyphs and
// pictures stored behind the body, and the open and save road by file type.
//
// A file is read into a fresh document (DIVUD_DOC::LoadFromFile); this one takes the
// graphic over only once the whole file was read, so a damaged file leaves the graphic,
// its path and its modified state as they were.

#include "model/kgen_doc.h"

#include "core/archive_queries.h"
#include "klang/debug_options.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "klang/settings.h"
#include "model/rollinfo.h"
#include "shell/file_preferences.h"
#include "fileio/picture_import.h"
#include "klang/command_registry.h"
#include "klang/presenter.h"
#include "model/doc_links.h"
#include "model/field.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/text_chars.h"
#include "model/title_links.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/codepage.h"
#include "platform/file_error.h"
#include "platform/regular_file.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "pixels/shader.h"
#include "shell/checkpoint.h"
#include "shell/doc_io.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <climits>
#include <cmath>

namespace
{
// Builds before this one recorded pictures of scrolling graphics that are not used.
constexpr uint32_t first_build_with_scroll_pictures = 422;

DOC_MANAGER* manager()
{
    return get_doc_manager();
}

const SETTINGS* running_settings()
{
    return command_index() ? GetSettings() : nullptr;
}

uint64_t read_timeout_ms()
{
    const DEBUG_OPTIONS* options = current_debug_options();
    if (!options && command_index())
        options = GetDebugOptions();
    return options && options->read_timeout > 0 ? uint64_t(options->read_timeout) : 1000;
}

// The folder of the file an archive reads or writes.
QString archive_folder(const ARCHIVE& archive)
{
    const DIVUD_DOC* document = archive_divud_doc(archive);
    if (!document)
        return {};
    const QString path = !document->GetSavingPath().isEmpty() ? document->GetSavingPath() : document->GetPathName();
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

void report(const QString& text, bool quiet)
{
    if (quiet) {
        set_message_text(text);
        return;
    }
    report_error(text);
}
} // namespace

QString get_graphic_filter_ext()
{
    const DOC_MANAGER* docs = manager();
    const QString extension = docs ? docs->GetDefaultExtension(DIVUD_DOC::kind_graphic) : QString();
    return extension.isEmpty() ? QStringLiteral(".qvx") : extension;
}

QString get_native_graphic_ext()
{
    return QStringLiteral(".kvo");
}

// ---------------------------------------------------------------------------------------
// The native body

uint16_t KGEN_DOC::ChooseSchema(bool storing)
{
    if (!storing)
        return body_schema;
    // The smallest schema that holds what the graphic uses, so that older readers take
    // every file that needs nothing newer.
    m_has_automation_layers = HasAutomationLayers() ? 1 : 0;
    if (m_rate_override)
        return 8;
    if (!m_associated_ext_clip.isEmpty())
        return 7;
    if (!m_associated_effect.trimmed().isEmpty())
        return 6;
    if (m_has_automation_layers)
        return 5;
    if (!m_associated_clip.isEmpty())
        return 4;
    return 3;
}

void KGEN_DOC::Serialize(ARCHIVE& archive)
{
    DIVUD_DOC::Serialize(archive);
    if (archive.IsStoring())
        StoreBody(archive);
    else
        LoadBody(archive);
}

void KGEN_DOC::StoreBody(ARCHIVE& archive)
{
    const bool file = archive_is_file_save(archive);
    const uint16_t schema = ChooseSchema(true);
    m_loaded_schema = schema;
    serialize_schema(archive, this, schema);
    m_rollinfo->Serialize(archive);
    archive.WriteU32(m_background_hidden);
    archive.WriteU8(m_scroll_flags);
    archive.WriteU32(m_glyph_recording);
    archive.WriteU8(m_record_bitmap);
    archive.WriteU8(m_compress_exports);
    archive.WriteU8(m_auto_comment);
    GetRoot();
    KOBJ::SerializePtr(m_root, archive, ROOT::StaticSerialClass());
    KPTR<KOBJ> background(m_background_hidden ? nullptr : static_cast<KOBJ*>(m_background.get()));
    KOBJ::SerializePtr(background.Slot(), archive, SHADER::StaticSerialClass());
    if (!file) {
        archive.WriteU32(m_editing_word);
        KOBJ::SerializePtr(m_current_node, archive, DNODE::StaticSerialClass());
        const FIELD* field = GetCurrentField(field_look);
        archive.WriteF64(field ? field->ClickOffset().x : 0.0);
        archive.WriteF64(field ? field->ClickOffset().y : 0.0);
    }
    if (schema >= 4)
        archive.WriteString(m_associated_clip);
    if (schema >= 5)
        archive.WriteU32(m_has_automation_layers);
    if (schema >= 6) {
        m_associated_effect = m_associated_effect.trimmed();
        FSTRING effect(m_associated_effect);
        if (file && !effect.isEmpty()) {
            const QString folder = archive_folder(archive);
            if (!folder.isEmpty())
                effect.MakeRelativePath(folder);
        }
        archive.WriteString(effect);
    }
    if (schema >= 7)
        archive.WriteString(m_associated_ext_clip);
    if (schema >= 8) {
        archive.WriteU32(m_rate_override);
        archive.WriteF64(m_effect_rate);
    }
    serialize_name_giver(archive, m_associated_clip_mark);
    serialize_name_giver(archive, m_associated_effect_mark);
    DIVUD_DOC::SerializeExtra(archive);
}

void KGEN_DOC::LoadBody(ARCHIVE& archive)
{
    const bool file = archive_is_file_save(archive);
    const uint16_t schema = serialize_schema(archive, this, ChooseSchema(false));
    m_loaded_schema = schema;
    if (schema >= 2) {
        m_rollinfo->Serialize(archive);
        m_graphic_type = m_rollinfo->GetGraphicType();
        if (this == get_kgen_doc_if_open())
            title_doc_link().GraphicTypeChanged(this, m_graphic_type);
        if ((m_rollinfo->flags & ROLLINFO::flag_measured) && m_read_roll_info_only) {
            DIVUD_DOC::SerializeExtra(archive);
            ClearPictureTable();
            return;
        }
    }

    // The background is set without undo records: a read replaces the graphic as a whole.
    const bool hidden = archive.ReadU32() != 0;
    m_scroll_flags = archive.ReadU8();
    if (schema >= 3) {
        m_glyph_recording = archive.ReadU32();
        m_record_bitmap = archive.ReadU8();
        m_compress_exports = archive.ReadU8();
        m_auto_comment = archive.ReadU8();
    } else if (const SETTINGS* settings = running_settings()) {
        m_glyph_recording = uint32_t(settings->glyph_record);
        m_record_bitmap = uint8_t(settings->bitmap_record != 0);
        m_compress_exports = uint8_t(settings->use_file_compression != 0);
        m_auto_comment = uint8_t(settings->auto_comment != 0);
    }
    if (const SETTINGS* settings = running_settings())
        m_export_key = uint8_t(settings->export_with_key != 0);
    if (GetBuildNumber() < int(first_build_with_scroll_pictures) && IsScrollable() && !hidden)
        ClearPictureTable();

    KOBJ* root_slot = nullptr;
    KOBJ::SerializePtr(root_slot, archive, ROOT::StaticSerialClass());
    KPTR<ROOT> root(static_cast<ROOT*>(root_slot));
    KOBJ::Release(root_slot);
    // One tree belongs to one graphic: a root read back from an archive that refers to a
    // root already in use here is refused as damaged.
    if (root && (root->GetParent() || (root->Document() && root->Document() != this)))
        archive.Fail(ARCHIVE_ERROR::badIndex);
    SetRoot(root.get());

    KOBJ* shader_slot = nullptr;
    KOBJ::SerializePtr(shader_slot, archive, SHADER::StaticSerialClass());
    KPTR<SHADER> shader(static_cast<SHADER*>(shader_slot));
    KOBJ::Release(shader_slot);
    if (!shader)
        shader = new KCOLOR(RGBA::DarkGrey);
    m_background = shader.get();
    m_background_hidden = hidden ? 1 : 0;
    if (!hidden)
        InvalidateRect(GetViewWorldRect());

    RepairLayerLimit();

    if (!file) {
        m_editing_word = archive.ReadU32();
        KOBJ* node_slot = nullptr;
        KOBJ::SerializePtr(node_slot, archive, DNODE::StaticSerialClass());
        KPTR<DNODE> node(static_cast<DNODE*>(node_slot));
        KOBJ::Release(node_slot);
        if (node && ContainsNode(node.get()))
            SetCurrentNode(node.get());
        const double x = archive.ReadF64();
        const double y = archive.ReadF64();
        if (!std::isfinite(x) || !std::isfinite(y))
            archive.Fail(ARCHIVE_ERROR::genericException);
        if (x != 0.0 || y != 0.0) {
            if (FIELD* field = GetCurrentField(field_look)) {
                field->LayoutIfNeeded();
                field->SetCursorOffset(x, y);
            }
        }
    } else if (GetCurrentField(field_look)) {
        GetCurrentField(field_place_cursor);
    } else if (LAYER* layer = GetFirstLayer()) {
        SetCurrentNode(layer);
    }

    m_associated_clip = schema >= 4 ? archive.ReadString() : QString();
    m_associated_clip_mark = {};
    m_associated_effect_mark = {};
    m_has_automation_layers = schema >= 5 ? archive.ReadU32() : 0;
    m_associated_effect.clear();
    if (schema >= 6) {
        const QString stored = archive.ReadString().trimmed();
        m_associated_effect = stored;
        if (!stored.isEmpty() && file) {
            FSTRING path(stored);
            path.PrependDir(archive_folder(archive));
            path.DriveToUnc();
            QString found;
            DOC_MANAGER* docs = manager();
            DOC_TEMPLATE* effects = docs ? docs->GetTemplate(kind_effect) : nullptr;
            if (effects && effects->LocateFile(path, found, QStringLiteral("Effect"), nullptr, true))
                path = FSTRING(found);
            m_associated_effect = path;
            GetLoadWarnings().AddRelatedFile(stored, path, QStringLiteral("ASSOCIATED EFFECT"));
        }
    }
    m_associated_ext_clip = schema >= 7 ? archive.ReadString() : QString();
    if (schema >= 8) {
        m_rate_override = archive.ReadU32();
        m_effect_rate = archive.ReadF64();
    } else {
        m_rate_override = 0;
        m_effect_rate = 1.0;
    }
    serialize_name_giver(archive, m_associated_clip_mark);
    serialize_name_giver(archive, m_associated_effect_mark);

    m_title_active = 1;
    m_read_hold_off = title_service_link().Now() + read_timeout_ms();
    DIVUD_DOC::SerializeExtra(archive);
}

// ---------------------------------------------------------------------------------------
// Taking over what a load read

DIVUD_DOC* KGEN_DOC::CreateLoadTarget() const
{
    auto* target = dynamic_cast<KGEN_DOC*>(DIVUD_DOC::CreateLoadTarget());
    if (!target)
        return nullptr;
    // What the read of an old file keeps from the emptied document, and the read's mode.
    target->m_graphic_type = m_graphic_type;
    target->m_read_roll_info_only = m_read_roll_info_only;
    target->m_nonnative_aspect = m_nonnative_aspect;
    target->m_unknown_resolution = m_unknown_resolution;
    target->m_save_raster = m_save_raster;
    return target;
}

bool KGEN_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    auto* other = dynamic_cast<KGEN_DOC*>(&loaded);
    if (!other)
        return false;
    DeleteContents();
    TakeHeaderFields(loaded);

    // The tree moves with its counted references; its root points back at this graphic.
    std::swap(m_root, other->m_root);
    std::swap(m_current_node, other->m_current_node);
    std::swap(m_attach_node, other->m_attach_node);
    if (ROOT* root = GetRootIfAny())
        root->SetDocument(this);
    std::swap(m_background, other->m_background);
    std::swap(m_sub_background, other->m_sub_background);

    m_background_hidden = other->m_background_hidden;
    m_sub_background_hidden = other->m_sub_background_hidden;
    m_scroll_flags = other->m_scroll_flags;
    m_editing_word = other->m_editing_word;
    m_glyph_recording = other->m_glyph_recording;
    m_record_bitmap = other->m_record_bitmap;
    m_compress_exports = other->m_compress_exports;
    m_auto_comment = other->m_auto_comment;
    m_export_key = other->m_export_key;
    m_read_hold_off = other->m_read_hold_off;
    m_rollinfo->CopyValues(*other->m_rollinfo);
    m_graphic_type = other->m_graphic_type;
    m_loaded_schema = other->m_loaded_schema;
    m_associated_clip = other->m_associated_clip;
    m_associated_ext_clip = other->m_associated_ext_clip;
    m_associated_effect = other->m_associated_effect;
    m_associated_clip_mark = other->m_associated_clip_mark;
    m_associated_effect_mark = other->m_associated_effect_mark;
    m_rate_override = other->m_rate_override;
    m_effect_rate = other->m_effect_rate;
    m_has_automation_layers = other->m_has_automation_layers;
    m_title_active = other->m_title_active;
    m_has_loaded_file = true;
    RecountSelection();
    if (!m_background_hidden)
        InvalidateRect(GetViewWorldRect());
    return true;
}

// ---------------------------------------------------------------------------------------
// Glyphs and pictures behind the body

void KGEN_DOC::WritePictures(BYTE_FILE& file)
{
    DIVUD_DOC::WritePictures(file);
    WriteGlyphRecords(file);
}

KOBJ* KGEN_DOC::GetPreviewObject()
{
    return MakeThumbnail();
}

int KGEN_DOC::GetPictureCount(int* pictures, bool* embedded)
{
    return GetRecordedPageCount(pictures, embedded);
}

KOBJ* KGEN_DOC::MakePicture(int index)
{
    DIVUD_DOC::MakePicture(index);
    return MakePagePicture(index);
}

QByteArray KGEN_DOC::GetEmbeddedPicture()
{
    return RenderPictureFile();
}

int32_t KGEN_DOC::GetHeaderValue()
{
    // Memory images keep the selection count; a file carries it only when it holds a
    // selection alone, which only the selection save writes.
    if (m_selection_file)
        return std::max(m_selected_count, 1);
    return GetSavingPath().isEmpty() ? m_selected_count : 0;
}

int KGEN_DOC::GetRecordedPageCount(int* pictures, bool* embedded)
{
    int p = 0;
    bool e = false;
    int result = 0;
    if (m_record_bitmap) {
        e = (m_graphic_type == graphic_roll || m_graphic_type == graphic_crawl) && m_background_hidden;
        const int c = CountPages();
        if (!e) {
            p = c;
            result = c;
        } else {
            result = std::min(c, 50) + 2;
        }
    }
    if (pictures)
        *pictures = p;
    if (embedded)
        *embedded = e;
    return result;
}

int KGEN_DOC::CountPages()
{
    if (UsesLiveVideo())
        return 0;
    if (!IsVerticalScroll() || m_graphic_type == graphic_cut)
        return 1;
    DRECT extent;
    if (!title_doc_link().ScrollExtent(this, &extent))
        return 1;
    const DRECT screen = current_world_box();
    const double page = screen.top - screen.bottom;
    if (!(page > 0.0) || !std::isfinite(extent.top - extent.bottom))
        return 1;
    const double pages = std::ceil((extent.top - extent.bottom) / page);
    return pages < 1.0 ? 1 : pages > 1e6 ? 1000000 : int(pages);
}

bool KGEN_DOC::UsesLiveVideo() const
{
    return OtherNodeUsesVideoShader(nullptr) || OtherNodeUsesClipShader(nullptr);
}

// ---------------------------------------------------------------------------------------
// Opening

ROLLINFO* KGEN_DOC::ReadRollInfo(const QString& path)
{
    OnNewDocument();
    DeleteContents();
    m_read_roll_info_only = 1;
    const int opened = OpenFile(path, 0);
    m_read_roll_info_only = 0;
    return opened ? m_rollinfo.get() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Saving

int KGEN_DOC::SaveNative(const QString& path, bool quiet, bool selection_only)
{
    const int type = picture_type_of_file(path);
    if (type != PIC_NATIVE && type != PIC_NONE)
        return ExportPicture(path, quiet, selection_only);
    // A file keeps no marks: a remote caller writes no name into it that it may not open.
    if (const QString refusal = RemoteNameRefusal(); !refusal.isEmpty())
        throw_error(refusal);
    if (selection_only)
        return SaveSelection(path, quiet);
    return SaveNativeChecked(path, quiet);
}

int KGEN_DOC::SaveNativeChecked(const QString& path, bool quiet)
{
    const QString extension = FSTRING(path).ToExt();
    // Without save options the graphic is saved at its own raster.
    const VIDEO_RASTER save = m_save_raster.IsEmpty() ? GetRaster() : m_save_raster;
    if (!save.IsKnownStandard()) {
        report(QStringLiteral("Not allowed to save %1 file at custom resolution.").arg(extension), quiet);
        return 0;
    }
    if (!save.Matches(current_raster())) {
        QString name;
        video_standard_name(save, name);
        if (presenter().MessageBox(QStringLiteral("Saving at nonnative video standard, %1.").arg(name),
                                   MB_BUTTONS_OKCANCEL, MB_ICON_EXCLAMATION) != MB_ANSWER_OK)
            return 0;
    }
    // Layout and the layer updates that are due (a field's starting text put into its
    // letters) run before the body is written, not first for the preview behind it: the
    // body then holds the title the preview and glyph records show, and a save does not
    // change the title after writing it.
    UpdateLayoutIfNeeded();
    const uint32_t sub_hidden = m_sub_background_hidden;
    m_sub_background_hidden = 1;
    // Saved at another raster, the graphic is rescaled for the file; afterwards raster and
    // layers are put back exactly as they were (rescaling back would not give the same
    // numbers), and the modified state stays what the save made it.
    const bool change_raster = !GetRaster().Matches(save);
    const std::shared_ptr<RASTER_STATE> before = change_raster ? KeepRasterState() : nullptr;
    const auto restore = [&] {
        m_glyph_records.reset();
        if (before) {
            const bool modified = IsModified();
            const uint32_t flags[3] = {m_layers_modified, m_background_modified, m_clip_modified};
            PutBackRasterState(*before);
            SetModifiedFlag(modified);
            m_layers_modified = flags[0];
            m_background_modified = flags[1];
            m_clip_modified = flags[2];
        }
        m_sub_background_hidden = sub_hidden;
    };

    int saved = 0;
    try {
        if (change_raster)
            SetRaster(save, 0);
        if (m_glyph_recording != glyphs_never)
            title_doc_link().PrepareForSave(this);
        saved = DIVUD_DOC::SaveNative(path, quiet, false);
    } catch (...) {
        restore();
        throw;
    }
    UpdateRenderParts();
    restore();
    return saved;
}

int KGEN_DOC::ExportPicture(const QString& path, bool quiet, bool crop)
{
    int bits = m_export_key ? 32 : 24;
    const int type = picture_type_of_file(path, 1, bits, m_compress_exports != 0);
    // A BMP picture may be asked for at a depth of its own; the key goes only at 32 bits.
    if (type == PIC_BMP && m_bmp_bits != 0)
        bits = m_bmp_bits;
    if (IsScrollable() && type != PIC_VII) {
        report(QStringLiteral("Scrollable graphic can only be saved as a Kavo file or vii file."), quiet);
        return 0;
    }
    const VIDEO_RASTER own = GetRaster().IsEmpty() ? current_raster() : GetRaster();
    const VIDEO_RASTER save = m_save_raster.IsEmpty() ? own : m_save_raster;
    if (type == PIC_FW_STILL && !save.IsKnownStandard()) {
        report(QStringLiteral("Not allowed to save .fw file at custom resolution."), quiet);
        return 0;
    }
    if (IsScrollable()) {
        // A roll or crawl goes out as its pages, written beside the old file and put in its
        // place only when whole.
        try {
            std::unique_ptr<DOC_SAVE_FILE> file = make_doc_save_file(path);
            file->Open();
            if (!SaveVii(*file, quiet))
                return 0;   // the uncommitted temporary goes with the file
            file->Commit();
            return 1;
        } catch (const FILE_ERROR& error) {
            report(QStringLiteral("Could not save file '%1'. %2").arg(path, QString::fromUtf8(error.what())), quiet);
            return 0;
        }
    }

    // A raster no frame buffer can hold is refused before anything is rendered.
    if (int64_t(save.Width()) * save.Height() * 4 >= int64_t(INT_MAX) / 2) {
        report(QStringLiteral("Couldn't create frame buffer"), quiet);
        return 0;
    }

    // The sub-background is never part of the picture.
    const uint32_t sub_hidden = m_sub_background_hidden;
    m_sub_background_hidden = 1;
    KPTR<FBUF> picture;
    try {
        // At another raster than the graphic's the screen's world is mapped onto the save
        // raster's pixels.
        if (save.Matches(own)) {
            picture = RenderWhole();
        } else {
            RenderToCompletion();
            picture = RenderRect(save, render_world_box(), INT_RECT(0, 0, save.Width(), save.Height()), 4,
                                 KGEN_RENDERER::mode_all);
        }
    } catch (...) {
        m_sub_background_hidden = sub_hidden;
        throw;
    }
    m_sub_background_hidden = sub_hidden;
    if (!picture || !picture->HasPixels()) {
        report(QStringLiteral("Couldn't create frame buffer"), quiet);
        return 0;
    }
    if (crop) {
        // The layers' boxes in pixels of the picture, held to it.
        DRECT boxes;
        GetLayerBoxesUnion(boxes);
        DMATRIX to_pixels;
        to_pixels.SetBoxToRect(render_world_box(), INT_RECT(0, 0, picture->Width(), picture->Height()));
        boxes.Transform(to_pixels);
        const auto pixel = [](double v) { return int32_t(std::clamp(v, -1e9, 1e9)); };
        INT_RECT part(pixel(std::floor(std::min(boxes.left, boxes.right))),
                      pixel(std::floor(std::min(boxes.top, boxes.bottom))),
                      pixel(std::ceil(std::max(boxes.left, boxes.right))),
                      pixel(std::ceil(std::max(boxes.top, boxes.bottom))));
        if (boxes.IsEmpty() || !part.IntersectWith(picture->ValidRect()))
            return 0;
        KPTR<FBUF> cropped(new FBUF(part.Width(), part.Height()));
        if (!cropped->HasPixels()) {
            report(QStringLiteral("Couldn't create frame buffer"), quiet);
            return 0;
        }
        const IPOINT from(part.left, part.top);
        cropped->CopyFrom(*picture, nullptr, &from);
        picture = cropped;
    }
    PICTURE_IMPORT exporter;
    const int written = exporter.export_picture_file(path, *picture, bits, m_compress_exports != 0, true);
    if (!written && !quiet)
        exporter.ReportError(this, true);
    return written;
}

// ---------------------------------------------------------------------------------------
// What the file road asks of a graphic

void KGEN_DOC::SetFitChoices(int nonnative_aspect, int unknown_resolution)
{
    m_nonnative_aspect = nonnative_aspect;
    m_unknown_resolution = unknown_resolution;
}

void KGEN_DOC::ResetToNewGraphic()
{
    // A failed read changes nothing here, so only a graphic that has no tree at all is
    // made a new one; emptying a graphic the operator typed into would lose his work.
    if (!GetRootIfAny())
        OnNewDocument();
}

bool KGEN_DOC::UsesItselfAsTexture(const QString& path) const
{
    TITLE_DOC_LINK& link = title_doc_link();
    const auto same = [&](const KOBJ* shader) {
        const QString file = shader ? link.TextureFile(shader) : QString();
        return !file.isEmpty() && file.compare(path, Qt::CaseInsensitive) == 0;
    };
    if (same(GetBackgroundShader()))
        return true;
    ROOT* root = GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root)) {
        const DNODE* node = as_dnode(at);
        const LOOK* look = node ? node->GetLook() : nullptr;
        for (int i = 0; look && i < look->GetDetailCount(); ++i)
            if (const DETAIL* detail = look->DetailAt(i); detail && same(detail->Shader()))
                return true;
    }
    return false;
}

void KGEN_DOC::ClearSelectionMarks()
{
    SelectAll(false);
    m_extend_selection = 0;
    RecountSelection();
}

void KGEN_DOC::SetSaveOptions(const GRAPHIC_SAVE_OPTIONS& options)
{
    m_glyph_recording = uint32_t(options.glyphs);
    m_record_bitmap = options.bitmap;
    m_compress_exports = options.compress;
    m_export_key = options.export_key;
    m_bmp_bits = options.bmp_bits;
    m_auto_comment = options.auto_comment;
    m_save_raster = options.raster;
}

QString KGEN_DOC::GraphicText() const
{
    QStringList texts;
    for (const FIELD* field = GetField(1); field; field = field->GetNextField(false)) {
        const QString words = field->GetWords().trimmed();
        if (!words.isEmpty())
            texts << words;
    }
    return texts.join(u' ');
}
