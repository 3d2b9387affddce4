/*
 * Links a plain shader button to one detail of the current style, named by its tag, through free
 * functions that keep nothing between calls but a cache of default shaders. A toggle asks for the
 * check state, runs the detail's command with a shader or with the hide flag, and then refreshes
 * the button. The shader held by the button also serves as memory: refresh compares its serial
 * with the look's to decide whether it may stay. Looking up the state and editing both work on the
 * existing style document and give up quietly when there is none.
 */
#include "editviews/textbar/detail_swatch.h"

#include "core/preference.h"
#include "editviews/shaders/shader_buttons.h"
#include "editviews/shaders/shader_target.h"
#include "editviews/style/style_doc.h"
#include "core/errors.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "shell/doc_manager.h"
#include "model/dnode.h"
#include "model/graphic_edit.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "render/details.h"
#include "render/shader.h"

#include <QHash>

namespace
{
// An unknown tag runs no command and gives 0. Callers pass either a shader with hide 0 or a null
// shader with hide 1.
int32_t run_detail_shader(uint32_t tag, KOBJ* shader, int32_t hide)
{
    switch (tag) {
    case detail_swatch_tags[0]: return call_face_shader(EXEC_RUN, shader, hide);
    case detail_swatch_tags[1]: return call_edge_shader(EXEC_RUN, shader, hide);
    case detail_swatch_tags[2]: return call_shadow_shader(EXEC_RUN, shader, hide);
    case detail_swatch_tags[3]: return call_underline_shader(EXEC_RUN, shader, hide);
    case detail_swatch_tags[4]: return call_frame_shader(EXEC_RUN, shader, hide);
    default: return 0;
    }
}

bool shows(const LOOK* look, uint32_t tag)
{
    const DETAIL* detail = look ? look->FindDetail(tag) : nullptr;
    return detail && !detail->hide;
}

// The default shader of each detail, made once: the shader a new detail of the kind has.
SHADER* default_shader(uint32_t tag)
{
    // A slot is filled only on success, so after a failed attempt the next call for that tag tries
    // again.
    static QHash<uint32_t, KPTR<SHADER>> defaults;
    KPTR<SHADER>& slot = defaults[tag];
    if (!slot && command_index() && find_command(detail_swatch_name(tag))) {
        try {
            const KVAL* result = execute_command_text(detail_swatch_name(tag));
            // A missing result or one that is no DETAIL leaves the slot empty, as does a language
            // error, and the window colour below steps in.
            if (auto* detail = dynamic_cast<DETAIL*>(result ? k_object_or_null(*result) : nullptr))
                slot = detail->Shader();
        } catch (const DIVUD_EXCEPTION&) {
        }
    }
    if (slot)
        return slot.get();
    // Until the language can make the detail: the window colour, asked again next time.
    const PREFERENCE* preferences = GetPreferences();
    // Still null without preferences or when the window colour is no SHADER, so callers must
    // accept a null default.
    return preferences ? dynamic_cast<SHADER*>(preferences->GetWindowColor()) : nullptr;
}
} // namespace

// These words are also the commands that default_shader runs, so changing one changes more than
// the object name.
QString detail_swatch_name(uint32_t tag)
{
    switch (tag) {
    case detail_swatch_tags[0]: return QStringLiteral("face");
    case detail_swatch_tags[1]: return QStringLiteral("edge");
    case detail_swatch_tags[2]: return QStringLiteral("shadow");
    case detail_swatch_tags[3]: return QStringLiteral("underline");
    case detail_swatch_tags[4]: return QStringLiteral("frame");
    default: return QString();
    }
}

SHADER_BUTTON* make_detail_swatch(uint32_t tag, QWidget* parent)
{
    auto* swatch = new SHADER_BUTTON(parent);
    swatch->setObjectName(detail_swatch_name(tag) + QStringLiteral("_swatch"));
    return swatch;
}

int detail_swatch_check(uint32_t tag)
{
    KGEN_DOC* graphic = get_kgen_doc_if_open();
    if (!graphic)
        return 0;
    if (graphic->HasSelection()) {
        int shown = 0;
        int other = 0;
        // Selected nodes that are no DNODE count on neither side. With three selected and two
        // showing the detail, shown is 2 and other 1, which gives 2 (mixed).
        for (KNODE* node = graphic->GetRootIfAny(); node; node = node->GetNode('n', false))
            if (const auto* selected = dynamic_cast<const DNODE*>(node); selected && selected->IsSelected())
                (shows(selected->GetLook(), tag) ? shown : other)++;
        if (shown == 0)
            return 0;
        return other == 0 ? 1 : 2;
    }
    STYLE_DOC* style = get_style_doc(create_never);
    return style && shows(style->GetLook(), tag) ? 1 : 0;
}

void detail_swatch_toggle(SHADER_BUTTON* swatch, uint32_t tag)
{
    if (!swatch)
        return;
    // Mixed (2) is handled like 0: the first click shows the detail everywhere, and only the next
    // one hides it.
    if (detail_swatch_check(tag) != 1) {
        SHADER* shader = swatch->GetSwatchShader();
        if (!shader)
            shader = default_shader(tag);
        run_detail_shader(tag, shader, 0);
    } else {
        // The order matters here: the swatch's shader is touched after the command and before the
        // refresh, which compares the two serials.
        run_detail_shader(tag, nullptr, 1);
        // Kept newer than the look, so that the swatch still shows it.
        if (SHADER* own = swatch->GetSwatchShader())
            own->Touch();
    }
    detail_swatch_refresh(swatch, tag);
}

void detail_swatch_refresh(SHADER_BUTTON* swatch, uint32_t tag)
{
    if (!swatch)
        return;
    STYLE_DOC* style = get_style_doc(create_never);
    LOOK* look = style ? style->GetLook() : nullptr;
    SHADER* candidate = nullptr;
    if (look) {
        const DETAIL* detail = look->FindDetail(tag);
        if (!detail && tag == detail_swatch_tags[3])
            detail = look->FindDetail(detail_swatch_tags[0]);
        candidate = detail ? detail->Shader() : nullptr;
    }
    SHADER* own = swatch->GetSwatchShader();
    // Reached with no candidate from the look. With serial 12 on the swatch and 9 on the look the
    // swatch keeps its shader; with 15 on the look it falls back to the default. Without a look
    // its own shader stays whatever the serial.
    if (!candidate && own && (!look || own->Serial() > look->Serial()))
        return;
    if (!candidate)
        candidate = default_shader(tag);
    swatch->SetShader(candidate);
}

bool detail_swatch_edit(SHADER_BUTTON* swatch, uint32_t tag)
{
    // A plain swatch is no shader target: the style's current detail is what the shader
    // window edits, so the detail becomes the current one.
    if (!swatch)
        return false;
    STYLE_DOC* style = get_style_doc(create_never);
    LOOK* look = style ? style->GetLook() : nullptr;
    const DETAIL* detail = look ? look->FindDetail(tag) : nullptr;
    if (!detail)
        return false;
    // The style is not null here, since a detail can only have been found through its look.
    style->SetDetailIndex(look->IndexOf(detail));
    style->Activate();
    return true;
}
