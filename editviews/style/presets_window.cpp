#include "editviews/style/presets_window.h"

#include "core/fstring.h"
#include "editviews/editviews_registrations.h"
#include "klang/preference.h"
#include "editviews/style/letter_button.h"
#include "editviews/style/presets_doc.h"
#include "editviews/style/sample_window.h"
#include "editviews/style/script_support.h"
#include "editviews/textbar/typeface_names.h"
#include "editviews/textinput/keyboard_layouts.h"
#include "model/look.h"
#include "platform/control_table.h"
#include "pixels/color_shader.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "render/typeface.h"
#include "shell/main_frame.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace
{
uint32_t window_colour_rgba()
{
    const PREFERENCE* preferences = current_preferences();
    if (auto* colour = preferences ? dynamic_cast<KCOLOR*>(preferences->GetWindowColor()) : nullptr)
        return colour->Pixel().Word();
    return 0xFFFFFFFFu;
}
} // namespace

QFont presets_label_font(const QString& default_face, const QFont& dialog_font,
                         const std::function<bool(const QString&)>& available)
{
    const auto can_have = [&available](const QString& face) {
        return !face.isEmpty() && (available ? available(face) : QFontDatabase::hasFamily(face));
    };
    const auto made = [](const QString& face, int pixels) {
        QFont chosen(face);
        chosen.setPixelSize(pixels);
        chosen.setStyleHint(QFont::SansSerif);
        return chosen;
    };
    if (default_face.compare(QStringLiteral("Arial"), Qt::CaseInsensitive) != 0 && can_have(default_face))
        return made(default_face, 12);
    const QString fallback = QStringLiteral("MS Sans Serif");
    if (can_have(fallback))
        return made(fallback, 8);
    return dialog_font;
}

// The document asks the view for its idle work while the view lives.
class PRESETS_VIEW::DOC_LINK : public PRESETS_DOC::VIEW_LINK {
public:
    explicit DOC_LINK(PRESETS_VIEW* view) : m_view(view) {}
    bool Visible() override { return m_view->isVisible(); }
    int IdleUpdate(int count) override { return m_view->OnIdleUpdate(count); }

private:
    PRESETS_VIEW* m_view;
};

PRESETS_FRAME::PRESETS_FRAME(QWidget* parent) : CHILD_FRAME(parent)
{
    // A click on a preset leaves the window being edited the active one.
    setFocusPolicy(Qt::NoFocus);
}

PRESETS_VIEW::PRESETS_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("PRESETS_VIEW"));
    setFocusPolicy(Qt::NoFocus);
    // The form: for n = 1 to 8 a button 33056 + n and a label 1293 + n under it.
    for (int n = 1; n <= button_count; ++n) {
        const int x = spacing + (n - 1) * (button_width + spacing);
        auto* item = new QPushButton(QStringLiteral("Style %1").arg(n), this);
        item->setGeometry(x, spacing, button_width, button_height);
        set_dlg_item_id(item, id_select_preset_base + n);
        auto* label = new QLabel(this);
        label->setGeometry(x, spacing + button_height, button_width, label_height);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        set_dlg_item_id(label, 1293 + n);
        m_labels[size_t(n - 1)] = label;
    }
    setMinimumSize(spacing + button_count * (button_width + spacing), 2 * spacing + button_height + label_height);
}

PRESETS_VIEW::~PRESETS_VIEW()
{
    if (PRESETS_DOC* document = GetPresetsDocument())
        document->SetViewLink(nullptr);
}

PRESETS_DOC* PRESETS_VIEW::GetPresetsDocument() const
{
    return dynamic_cast<PRESETS_DOC*>(GetDocument());
}

LETTER_BUTTON* PRESETS_VIEW::Button(int n) const
{
    return n >= 1 && n <= button_count ? m_buttons[size_t(n - 1)] : nullptr;
}

QLabel* PRESETS_VIEW::Label(int n) const
{
    return n >= 1 && n <= button_count ? m_labels[size_t(n - 1)] : nullptr;
}

void PRESETS_VIEW::OnInitialUpdate()
{
    // The buttons show their samples smaller than the sample window shows the style, by
    // the ratio of their heights; without a sample window it is taken as a third of the
    // raster high.
    m_scale = 1.0;
    int sample_height = sample_view_height();
    if (sample_height <= 0)
        sample_height = render_current_raster().bottom / 3;
    if (sample_height > 0) {
        const double scale = double(button_height - 9) / sample_height;
        if (scale > 0.0 && scale <= 1.0)
            m_scale = scale;
    }
    if (!m_buttons[0]) {
        for (int n = 1; n <= button_count; ++n) {
            auto* button = new LETTER_BUTTON(this);
            if (!button->SubclassItem(id_select_preset_base + n, this,
                                      OWNERDRAW_BUTTON::own_check_state | OWNERDRAW_BUTTON::checked_border)) {
                delete button;
                continue;
            }
            button->SetRightClickCommand(id_set_preset_base + n);
            const int select = id_select_preset_base + n;
            connect(button, &QPushButton::clicked, this, [this, select] {
                if (PRESETS_DOC* document = GetPresetsDocument())
                    document->OnCommand(select);
            });
            connect(button, &LETTER_BUTTON::commandSent, this, [this](int command) {
                if (PRESETS_DOC* document = GetPresetsDocument())
                    document->OnCommand(command);
            });
            button->show();
            m_buttons[size_t(n - 1)] = button;
        }
    }
    m_label_font = presets_label_font(default_font_name(), font());
    for (QLabel* label : m_labels)
        label->setFont(m_label_font);
    if (!m_link)
        m_link = std::make_unique<DOC_LINK>(this);
    if (PRESETS_DOC* document = GetPresetsDocument())
        document->SetViewLink(m_link.get());
    DOC_VIEW::OnInitialUpdate();
}

int PRESETS_VIEW::OnIdleUpdate(int count)
{
    // The presets and the check marks are looked at on the first pass of a round only;
    // later passes of the round just carry the renders on.
    if (count == 0) {
        for (int n = 1; n <= button_count; ++n)
            UpdateButton(n);
        UpdateChecks();
    }
    int more = 0;
    for (LETTER_BUTTON* button : m_buttons)
        if (button)
            more |= button->IdleRender();
    return more;
}

void PRESETS_VIEW::UpdateChecks()
{
    PRESETS_DOC* document = GetPresetsDocument();
    if (!document)
        return;
    for (int n = 1; n <= button_count; ++n) {
        COMMAND_UI ui;
        ui.id = id_select_preset_base + n;
        if (document->UpdatePresetCmdUI(ui))
            if (LETTER_BUTTON* button = Button(n))
                button->SetCheck(ui.checked ? 1 : 0);
    }
}

void PRESETS_VIEW::UpdateButton(int n)
{
    PRESETS_DOC* document = GetPresetsDocument();
    LETTER_BUTTON* button = Button(n);
    if (!document || !button)
        return;
    KPTR<FONT> font(document->GetFont(n));
    KPTR<LOOK> look(document->GetLook(n));
    if (!font || !look)
        return;
    // A keyboard layout that cannot be selected here becomes the current one, once: the
    // preset keeps the rewritten font.
    if (!font->keyboard.isEmpty() && !validate_keyboard_name(font->keyboard)) {
        KPTR<FONT> rewritten(static_cast<FONT*>(font->Clone()));
        rewritten->SetKeyboard(get_current_layout_name());
        document->SetFont(n, rewritten.get());
        font = document->GetFont(n);
    }
    uint32_t first = 0, second = 0;
    get_sample_characters(&first, &second, font.get());
    const PREFERENCE* preferences = current_preferences();
    const bool actual = !preferences || preferences->show_actual_font_size;
    if (actual) {
        button->SetSample(first, second, font.get(), look.get(), window_colour_rgba(), m_scale);
    } else {
        // Every preset at size 80; the preset's own font is never touched.
        KPTR<FONT> sized(static_cast<FONT*>(font->Clone()));
        sized->SetSize(80.0);
        button->SetSample(first, second, sized.get(), look.get(), window_colour_rgba(), m_scale);
    }
    UpdateLabel(n);
}

void PRESETS_VIEW::UpdateLabel(int n)
{
    PRESETS_DOC* document = GetPresetsDocument();
    QLabel* label = Label(n);
    if (!document || !label)
        return;
    FONT* font = document->GetFont(n);
    LOOK* look = document->GetLook(n);
    if (!font)
        return;
    // The label names the face that draws the preset ("Arial" is drawn with Liberation
    // Sans where Arial is not installed).
    QString name = drawn_typeface_name(font->typeface_name);
    if (name.isEmpty())
        name = font->typeface_name;
    const bool prerendered = !font->style_name.isEmpty() && font->FindCachedGlyphs(look) == 0;
    if (prerendered)
        name = QFileInfo(font->style_name).completeBaseName();
    QString text = prerendered ? QStringLiteral("(R) ") + name : name;
    if (!font->keyboard.isEmpty() && font->keyboard.compare(get_current_layout_name(), Qt::CaseInsensitive) != 0)
        text += QStringLiteral(" (") + get_layout_text(font->keyboard) + QLatin1Char(')');
    if (text == m_label_texts[size_t(n - 1)])
        return;
    m_label_texts[size_t(n - 1)] = text;
    // A long name is drawn smaller to fit under its button, and cut with an ellipsis only
    // below a size still read easily; the whole name is the label's tool tip.
    QFont fitted = m_label_font;
    const int room = label->width() - 2;
    int pixels = fitted.pixelSize() > 0 ? fitted.pixelSize() : QFontInfo(fitted).pixelSize();
    while (pixels > min_label_pixels && QFontMetrics(fitted).horizontalAdvance(text) > room)
        fitted.setPixelSize(--pixels);
    label->setFont(fitted);
    label->setText(QFontMetrics(fitted).elidedText(text, Qt::ElideRight, room));
    label->setToolTip(text);
}

void register_presets_window()
{
    register_view_class(QStringLiteral("PRESETS_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new PRESETS_VIEW; });
    register_frame_class(QStringLiteral("PRESETS_FRAME"), []() -> CHILD_FRAME* { return new PRESETS_FRAME; });
}
