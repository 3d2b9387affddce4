// The effect a graphic names plays with it: an effect file through the effect form, a
// motion file through the motion window's document and the form's motion effect. This is
// the effects' answer to the title documents (effect_doc_link.h).
#include "core/notification.h"
#include "klang/preference.h"
#include "klang/remote_files.h"
#include "effects/effect.h"
#include "effects/effect_doc.h"
#include "effects/effect_doc_link.h"
#include "effects/effect_motion_link.h"
#include "effects/effect_view.h"
#include "effects/seq_commands.h"
#include "model/kgen_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <QFileInfo>

namespace
{
bool has_extension(const QString& name, const char* extension)
{
    return QFileInfo(name).suffix().compare(QLatin1String(extension), Qt::CaseInsensitive) == 0;
}

// The file as the template of the kind finds it (asking only when the preferences say so).
bool locate(int kind, const QString& name, const QString& label, QString& found)
{
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* kind_template = manager ? manager->GetTemplate(kind) : nullptr;
    if (!kind_template) {
        found = name;
        return QFileInfo(name).isFile();
    }
    const PREFERENCE* preferences = GetPreferences();
    const bool quiet = !(preferences && preferences->prompt_if_file_components_not_found);
    bool cancelled = false;
    return kind_template->LocateFile(name, found, label, &cancelled, quiet) && !found.isEmpty();
}

// Reads the graphic's effect or motion file into its document; false when there is none
// to play now.
bool load_associated_effect(KGEN_DOC& document)
{
    const QString name = document.GetAssociatedEffect().trimmed();
    if (name.isEmpty() || get_playing_doc() || document.GetDisplayKind() != DIVUD_DOC::display_preview)
        return false;
    // Found and read the way whoever gave the name may reach it.
    const REMOTE_CALLER_SCOPE giver(document.GetAssociatedEffectMark());
    QString found;
    if (has_extension(name, "efx")) {
        EFFECT_DOC* effects = get_effect_doc(false);
        if (!effect_view_of(effects) || !locate(kind_effect, name, QStringLiteral("Effect"), found))
            return false;
        return effects->OpenFile(found, 0) != 0;
    }
    if (has_extension(name, "mot")) {
        DIVUD_DOC* motion = effect_motion_link().Document(3);
        if (!motion || !locate(kind_motion, name, QStringLiteral("Motion"), found) || !motion->OpenFile(found, 0))
            return false;
        motion_notifier().Notify(nullptr, EFFECT_VIEW::msg_motion_loaded, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
        return true;
    }
    return false;
}
} // namespace

void play_associated_effect(KGEN_DOC* document, bool force)
{
    if (!document)
        return;
    const PREFERENCE* preferences = GetPreferences();
    if (!force && !(preferences && preferences->autoplay_effects))
        return;
    if (!load_associated_effect(*document))
        return;
    document->RenderToCompletion();
    EFFECT_VIEW* form = effect_view_of(get_effect_doc(false));
    if (!form)
        return;
    KPTR<EFFECT> effect(form->GetEffect());
    if (!effect)
        return;
    if (has_extension(document->GetAssociatedEffect().trimmed(), "mot")) {
        effect = create_effect_by_type(effect.get(), effect_motion);
        EFFECT_MOTION_LINK& link = effect_motion_link();
        DIVUD_DOC* motion = link.Document(3);
        if (!effect || !motion)
            return;
        if (document->GetRateOverride())
            link.SetRate(motion, document->GetEffectRate());
        const MOTION_PLAY_SETTINGS settings = link.Settings(motion);
        effect->SetRate(settings.rate);
        effect->SetRateUnits(int32_t(settings.rate_units));
        effect->SetChannel(int32_t(settings.channel));
        effect->SetControl(settings.wait_for_gpi ? control_hold : control_none);
        link.NotifySettings(motion);
    } else if (document->GetRateOverride()) {
        effect->SetRate(document->GetEffectRate());
    }
    form->LoadEffectFields(effect.get());
    form->SetEffect(effect.get());
    form->OnRun();
}
