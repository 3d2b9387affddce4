/*
 * Runs the modal sheet on which an operator edits the hardware settings. The sheet works on a
 * clone of the current settings, which it registers as the working copy before it builds its
 * pages. A page loads its controls from that copy and stores changed controls back into it; the
 * sheet then refreshes the reset button and may put the copy out at once. Accepting makes the copy
 * current, re-rasters when the standard differs, learns the changed parameters and puts the copy
 * out, while rejecting puts the current settings out again. A page must be loaded before it is
 * stored, because storing compares the controls with what was last loaded.
 */
#include "video/hardware_sheet.h"

#include "core/choice.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "klang/settings.h"
#include "klang/call_args.h"
#include "klang/kparam.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "shell/controls/sheet_frame.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "video/hardware.h"
#include "video/module_table.h"
#include "video/tv_platform.h"
#include "pixels/video_standards.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <utility>

namespace
{
// Outlives the sheet, so that the next one opens on the page last switched to. The index is stored
// unchecked; the sheet's constructor ignores one that is out of range.
int g_remembered_page = 0;
// While run_modal is unset the sheet runs through QDialog::exec; a function set there is handed
// the finished sheet instead.
HARDWARE_SHEET_HOOKS g_hooks;

// The sheet's measures in pixels: the pages' area and the buttons under it.
constexpr int page_width = 620;
constexpr int page_height = 296;

using FIELD = int32_t HARDWARE::*;

// The Common page's parameters in the order they are learned; the video standard and the
// input source stand between the positions and the output values.
const struct NAMED_FIELD {
    // The parameter's name as it is handed to the command text, so it must match the command's own
    // spelling.
    const char16_t* name;
    // A pointer to member, so that one row reads the same value out of both the new and the old
    // settings.
    FIELD field;
} leading_fields[] = {
    {u"in_alpha", &HARDWARE::in_alpha},
    {u"in_shaped", &HARDWARE::in_shaped},
    {u"in_composite_key_delay", &HARDWARE::in_composite_key_delay},
    {u"in_svideo_key_delay", &HARDWARE::in_svideo_key_delay},
    {u"in_rgb_key_delay", &HARDWARE::in_rgb_key_delay},
    {u"in_yuv_key_delay", &HARDWARE::in_yuv_key_delay},
    {u"in_beta_key_delay", &HARDWARE::in_beta_key_delay},
    {u"in_mii_key_delay", &HARDWARE::in_mii_key_delay},
    {u"in_composite_key_gain", &HARDWARE::in_composite_key_gain},
    {u"in_svideo_key_gain", &HARDWARE::in_svideo_key_gain},
    {u"in_rgb_key_gain", &HARDWARE::in_rgb_key_gain},
    {u"in_yuv_key_gain", &HARDWARE::in_yuv_key_gain},
    {u"in_beta_key_gain", &HARDWARE::in_beta_key_gain},
    {u"in_mii_key_gain", &HARDWARE::in_mii_key_gain},
    {u"ntsc_in_composite_horiz_position", &HARDWARE::ntsc_in_composite_horiz_position},
    {u"ntsc_in_svideo_horiz_position", &HARDWARE::ntsc_in_svideo_horiz_position},
    {u"ntsc_in_rgb_horiz_position", &HARDWARE::ntsc_in_rgb_horiz_position},
    {u"ntsc_in_yuv_horiz_position", &HARDWARE::ntsc_in_yuv_horiz_position},
    {u"ntsc_in_beta_horiz_position", &HARDWARE::ntsc_in_beta_horiz_position},
    {u"ntsc_in_mii_horiz_position", &HARDWARE::ntsc_in_mii_horiz_position},
    {u"ntsc_in_d1_horiz_position", &HARDWARE::ntsc_in_d1_horiz_position},
    {u"pal_in_composite_horiz_position", &HARDWARE::pal_in_composite_horiz_position},
    {u"pal_in_svideo_horiz_position", &HARDWARE::pal_in_svideo_horiz_position},
    {u"pal_in_rgb_horiz_position", &HARDWARE::pal_in_rgb_horiz_position},
    {u"pal_in_yuv_horiz_position", &HARDWARE::pal_in_yuv_horiz_position},
    {u"pal_in_beta_horiz_position", &HARDWARE::pal_in_beta_horiz_position},
    {u"pal_in_mii_horiz_position", &HARDWARE::pal_in_mii_horiz_position},
    {u"pal_in_d1_horiz_position", &HARDWARE::pal_in_d1_horiz_position},
    {u"ntsc_in_composite_vert_position", &HARDWARE::ntsc_in_composite_vert_position},
    {u"ntsc_in_svideo_vert_position", &HARDWARE::ntsc_in_svideo_vert_position},
    {u"ntsc_in_rgb_vert_position", &HARDWARE::ntsc_in_rgb_vert_position},
    {u"ntsc_in_yuv_vert_position", &HARDWARE::ntsc_in_yuv_vert_position},
    {u"ntsc_in_beta_vert_position", &HARDWARE::ntsc_in_beta_vert_position},
    {u"ntsc_in_mii_vert_position", &HARDWARE::ntsc_in_mii_vert_position},
    {u"ntsc_in_d1_vert_position", &HARDWARE::ntsc_in_d1_vert_position},
    {u"pal_in_composite_vert_position", &HARDWARE::pal_in_composite_vert_position},
    {u"pal_in_svideo_vert_position", &HARDWARE::pal_in_svideo_vert_position},
    {u"pal_in_rgb_vert_position", &HARDWARE::pal_in_rgb_vert_position},
    {u"pal_in_yuv_vert_position", &HARDWARE::pal_in_yuv_vert_position},
    {u"pal_in_beta_vert_position", &HARDWARE::pal_in_beta_vert_position},
    {u"pal_in_mii_vert_position", &HARDWARE::pal_in_mii_vert_position},
    {u"pal_in_d1_vert_position", &HARDWARE::pal_in_d1_vert_position},
};
// A value that the page can change needs a row in one of these two tables, or a change to it is
// made without being learned. The standard and the source are the exceptions, as AppendCommandText
// writes them itself.
const NAMED_FIELD trailing_fields[] = {
    {u"out_unshaped", &HARDWARE::out_unshaped},
    {u"out_widefill", &HARDWARE::out_widefill},
    {u"out_key_gain", &HARDWARE::out_key_gain},
    {u"out_key_delay", &HARDWARE::out_key_delay},
    {u"out_key_fine_delay", &HARDWARE::out_key_fine_delay},
    {u"genlock", &HARDWARE::genlock},
};

// Gives an empty string for a null table or a value without a row, which select_keyword then turns
// into no selection.
QString keyword_of(const CHOICE_TABLE_ENTRY* table, int32_t value)
{
    for (const CHOICE_TABLE_ENTRY* row = table; row; ++row) {
        // The row is tested before its end flag, because the row carrying the flag is itself a
        // valid entry. Testing the flag first would lose the last keyword of the table.
        if (row->value == value)
            return QString::fromUtf16(row->keyword);
        if (row->flags & CHOICE_TABLE_ENTRY::end_flag)
            break;
    }
    return QString();
}

// The listed keywords in the list's order; a secret one (custom, vga ...) only when it is
// the value shown, so that the sheet never offers a standard the operator cannot set up here.
void fill_keywords(QComboBox* box, const CHOICE_TABLE_ENTRY* table, int32_t shown)
{
    for (const CHOICE_TABLE_ENTRY* row = table; row; ++row) {
        // The value travels along as item data, but the page works by keyword: selecting, storing
        // and the comparison with the loaded state all use the item's text.
        if (!(row->flags & CHOICE_TABLE_ENTRY::secret_flag) || row->value == shown)
            box->addItem(QString::fromUtf16(row->keyword), row->value);
        if (row->flags & CHOICE_TABLE_ENTRY::end_flag)
            break;
    }
}

// The item of a keyword in the box, selected; a keyword the box lacks selects nothing.
void select_keyword(QComboBox* box, const QString& keyword)
{
    box->setCurrentIndex(box->findText(keyword));
}

// Places a control at fixed coordinates and gives it its dialog id. From setParent on, the parent
// owns the widget and deletes it, so the pages can keep plain pointers. The widget's own type is
// returned, which saves the callers a cast.
template <class WIDGET>
WIDGET* item(QWidget* parent, int id, WIDGET* widget, const QRect& place)
{
    widget->setParent(parent);
    widget->setGeometry(place);
    set_dlg_item_id(widget, id);
    return widget;
}
} // namespace

// ---- the page framework ---------------------------------------------------------------------

HARDWARE_PROPERTY_PAGE::HARDWARE_PROPERTY_PAGE(HARDWARE_PROPERTY_SHEET* sheet, const QString& caption)
    : QWidget(nullptr), m_sheet(sheet), m_caption(caption)
{
    setFixedSize(page_width, page_height);
}

HARDWARE_PROPERTY_PAGE::~HARDWARE_PROPERTY_PAGE() = default;

// Changes made while LoadFrom fills the controls are dropped, since they come from the settings
// and not from the operator. Passing true asks the sheet to put the change out at once; the Common
// page has its own version that passes false.
void HARDWARE_PROPERTY_PAGE::OnChanged()
{
    if (!m_loading)
        m_sheet->OnPageChanged(true);
}

// Reports a drag once, at its end, and any other step as it happens. While the slider is held down
// valueChanged is ignored here, though the edit beside the bar still follows it.
void HARDWARE_PROPERTY_PAGE::WatchScrollBar(QScrollBar* bar)
{
    connect(bar, &QScrollBar::sliderPressed, this, [this] { m_sheet->SuspendLiveUpdate(); });
    connect(bar, &QScrollBar::sliderReleased, this, [this] {
        // Resuming comes before OnChanged, because ApplyLive returns without doing anything while
        // updates are suspended and the final value of the drag would not be put out.
        m_sheet->ResumeLiveUpdate();
        OnChanged();
    });
    // Steps made without dragging (arrows, page clicks, keys) are finished at once.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
        if (!bar->isSliderDown())
            OnChanged();
    });
}

// ---- the Common page ------------------------------------------------------------------------

COMMON_HW_PAGE::COMMON_HW_PAGE(HARDWARE_PROPERTY_SHEET* sheet)
    : HARDWARE_PROPERTY_PAGE(sheet, QStringLiteral("Common"))
{
    const TV_PLATFORM* platform = get_platform();
    // A missing platform counts as a closed one.
    m_platform_open = platform && platform->IsOpen();
    m_unshaper = module_table().HasUnshaper();

    // The group boxes are siblings of the controls drawn inside them, not their parents. They are
    // made first so that they lie behind the controls, and disabling a group does not disable its
    // contents, which is why each control is also entered in a list below.
    item(this, id_input_group, new QGroupBox(QStringLiteral("Input")), QRect(6, 4, 300, 286));
    auto* output = item(this, id_output_group, new QGroupBox(QStringLiteral("Output")), QRect(314, 4, 300, 170));
    auto* genlock = item(this, id_genlock_group, new QGroupBox(QStringLiteral("Genlock")), QRect(314, 182, 300, 104));

    m_in_key = item(this, id_in_key_enabled, new QCheckBox(QStringLiteral("Key e&nabled")), QRect(16, 24, 120, 20));
    m_in_shaped = item(this, id_in_shaped, new QCheckBox(QStringLiteral("S&haped")), QRect(150, 24, 120, 20));
    std::vector<QWidget*> input_items{m_in_key, m_in_shaped};
    // Lays out one row of label, bar and edit, and adds all three to the list that is disabled
    // together. From x the bar starts at +150 and the edit at +240 with a width of 46, so a row at
    // 16 ends at 302, inside the input group's right edge at 306.
    const auto scroll_row = [&](SCROLL& scroll, const QString& label, int bar_id, int edit_id, int x, int y,
                                int minimum, int maximum, std::vector<QWidget*>& items) {
        auto* text = new QLabel(label, this);
        text->setGeometry(x, y, 150, 20);
        MakeScroll(scroll, bar_id, edit_id, minimum, maximum);
        scroll.bar->setGeometry(x + 150, y + 1, 86, 18);
        scroll.edit->setGeometry(x + 240, y, 46, 20);
        text->setBuddy(scroll.edit);
        items.insert(items.end(), {text, scroll.bar, scroll.edit});
    };
    scroll_row(m_key_gain, QStringLiteral("&Key gain:"), id_key_gain, id_key_gain_edit, 16, 52, 0, 63, input_items);
    scroll_row(m_key_delay, QStringLiteral("K&ey delay:"), id_key_delay, id_key_delay_edit, 16, 80, 0, 255,
               input_items);
    scroll_row(m_horiz, QStringLiteral("Hori&zontal position:"), id_horiz_position, id_horiz_position_edit, 16, 108,
               -32, 32, input_items);
    scroll_row(m_vert, QStringLiteral("&Vertical position:"), id_vert_position, id_vert_position_edit, 16, 136, -8, 8,
               input_items);

    auto* standard_label = new QLabel(QStringLiteral("Video &Standard"), this);
    standard_label->setGeometry(16, 170, 112, 20);
    m_standard = item(this, id_standard, new QComboBox, QRect(130, 168, 164, 24));
    standard_label->setBuddy(m_standard);
    const HARDWARE* working = Sheet()->Working();
    // The box is filled once, before LoadFrom selects in it, from the standard the working copy
    // has now. A sheet opened on a secret standard therefore keeps offering it after another one
    // is chosen, while a sheet opened on a listed standard does not show the secret ones.
    fill_keywords(m_standard, video_standard_choices, working ? working->video_standard : vs_ntsc);
    auto* source_label = new QLabel(QStringLiteral("&Input Source"), this);
    source_label->setGeometry(16, 202, 112, 20);
    m_source = item(this, id_input_source, new QComboBox, QRect(130, 200, 164, 24));
    source_label->setBuddy(m_source);
    fill_keywords(m_source, input_source_choices, working ? working->input_source : 0);
    input_items.insert(input_items.end(), {source_label, m_source});

    m_out_shaped = item(this, id_out_shaped, new QCheckBox(QStringLiteral("Sh&aped")), QRect(324, 24, 120, 20));
    m_wide_fill = item(this, id_wide_fill, new QCheckBox(QStringLiteral("&Wide fill")), QRect(458, 24, 120, 20));
    std::vector<QWidget*> output_items{output, m_out_shaped, m_wide_fill};
    scroll_row(m_out_gain, QStringLiteral("Key g&ain:"), id_out_key_gain, id_out_key_gain_edit, 324, 52, 0, 63,
               output_items);
    scroll_row(m_out_delay, QStringLiteral("Key &delay:"), id_out_key_delay, id_out_key_delay_edit, 324, 80, 0, 225,
               output_items);
    scroll_row(m_out_fine, QStringLiteral("Key &fine delay (7.4 nsec):"), id_out_fine_delay, id_out_fine_delay_edit,
               324, 108, 0, 3, output_items);

    m_genlock = item(this, id_genlock, new QCheckBox(QStringLiteral("&Genlock to")), QRect(324, 206, 100, 20));
    auto* black = item(this, id_genlock_label, new QLabel(QStringLiteral("color black")), QRect(428, 206, 120, 20));
    m_genlocking = item(this, id_genlocking, new QCheckBox(QStringLiteral("Genlocking")), QRect(324, 244, 120, 20));
    m_burst = item(this, id_burst_present, new QCheckBox(QStringLiteral("Burst present")), QRect(458, 244, 130, 20));
    // Status boxes: nothing reports a genlock state here.
    m_genlocking->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_burst->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_genlocking->setFocusPolicy(Qt::NoFocus);
    m_burst->setFocusPolicy(Qt::NoFocus);

    // With the platform closed nothing but the standard can change.
    if (!m_platform_open) {
        // The enabled state is more than looks: StoreTo, DiffersFromDefaults and ResetFrom take it
        // as the sign that a value may be changed here. A control left enabled by mistake would
        // take part in storing and resetting. The standard's box is in neither list, so it stays
        // usable.
        for (QWidget* widget : input_items)
            widget->setEnabled(false);
        for (QWidget* widget : output_items)
            widget->setEnabled(false);
        for (QWidget* widget : {static_cast<QWidget*>(genlock), static_cast<QWidget*>(m_genlock),
                                static_cast<QWidget*>(black)})
            widget->setEnabled(false);
    } else if (!m_unshaper) {
        // Without a video unshaper the output is always shaped and never widened.
        m_out_shaped->setEnabled(false);
        m_wide_fill->setEnabled(false);
    }

    // The check boxes and combo boxes are connected only after this first load. The scroll bars
    // are already watched by now, but ShowScroll blocks their signals and m_loading silences the
    // rest.
    if (working)
        LoadFrom(*working);

    for (QCheckBox* box : {m_in_key, m_in_shaped, m_out_shaped, m_wide_fill, m_genlock})
        connect(box, &QCheckBox::toggled, this, [this] { OnChanged(); });
    connect(m_standard, &QComboBox::currentIndexChanged, this, [this] { OnStandardChanged(); });
    connect(m_source, &QComboBox::currentIndexChanged, this, [this] { OnInputSourceChanged(); });
}

COMMON_HW_PAGE::~COMMON_HW_PAGE() = default;

// Couples a bar and an edit both ways and has the page watch the bar. Both get an empty rectangle
// here; the caller places them afterwards.
void COMMON_HW_PAGE::MakeScroll(SCROLL& scroll, int bar_id, int edit_id, int minimum, int maximum)
{
    scroll.bar = item(this, bar_id, new QScrollBar(Qt::Horizontal), QRect());
    scroll.bar->setRange(minimum, maximum);
    // An eighth of the range, but at least one: 0 to 63 gives a step of 7, -8 to 8 gives 2, and 0
    // to 3 would give 0, which is raised to 1.
    scroll.bar->setPageStep(std::max(1, (maximum - minimum) / 8));
    scroll.edit = item(this, edit_id, new QLineEdit, QRect());
    scroll.edit->setValidator(new QIntValidator(minimum, maximum, scroll.edit));
    QScrollBar* bar = scroll.bar;
    QLineEdit* edit = scroll.edit;
    // The edit follows the bar through setText, which does not raise editingFinished, so the two
    // connections cannot chase each other.
    connect(bar, &QScrollBar::valueChanged, edit, [edit](int value) { edit->setText(QString::number(value)); });
    // A number typed into the edit moves the bar when it is finished.
    connect(edit, &QLineEdit::editingFinished, bar, [bar, edit] {
        bool ok = false;
        const int value = edit->text().toInt(&ok);
        // Text that is no number leaves the bar where it is. A valid one goes through the bar, so
        // the page hears of it by the bar's valueChanged, just as if the bar had been moved.
        if (ok)
            bar->setValue(value);
    });
    WatchScrollBar(bar);
}

void COMMON_HW_PAGE::ShowScroll(SCROLL& scroll, int32_t value)
{
    // With its signals blocked the bar neither reports a change to the page nor fills the edit, so
    // the edit is written by hand below.
    const QSignalBlocker blocker(scroll.bar);
    // A value never set (the gains start unset) shows an empty edit.
    scroll.bar->setValue(value == unset_int ? scroll.bar->minimum() : value);
    scroll.edit->setText(value == unset_int ? QString() : QString::number(scroll.bar->value()));
    // The bar's own value is kept rather than the setting's, because the bar clamps to its range.
    // A key gain of 70 on a bar of 0 to 63 shows 63 and is remembered as 63, so an untouched bar
    // does not count as changed and the 70 survives in the settings.
    scroll.loaded = scroll.bar->value();
}

bool COMMON_HW_PAGE::ScrollChanged(const SCROLL& scroll)
{
    return scroll.bar->isEnabled() && scroll.bar->value() != scroll.loaded;
}

// Shows the settings and remembers the state shown, which StoreTo compares against. The key and
// position rows show the values of the settings' own source and standard, so this has to run again
// whenever either of them changes.
void COMMON_HW_PAGE::LoadFrom(const HARDWARE& settings)
{
    // The earlier state is put back at the end instead of a plain false, so a load made inside
    // another one does not end the outer one's silence.
    const bool was_loading = std::exchange(m_loading, true);
    {
        const QSignalBlocker standard(m_standard), source(m_source);
        select_keyword(m_standard, keyword_of(video_standard_choices, settings.video_standard));
        select_keyword(m_source, keyword_of(input_source_choices, settings.input_source));
    }
    m_in_key->setChecked(settings.in_alpha != 0);
    m_in_shaped->setChecked(settings.in_shaped != 0);
    ShowScroll(m_key_gain, settings.GetKeyGain());
    ShowScroll(m_key_delay, settings.GetKeyDelay());
    ShowScroll(m_horiz, settings.GetHorizPosition());
    ShowScroll(m_vert, settings.GetVertPosition());
    // Without an unshaper the box shows a shaped, unwidened output whatever the settings hold.
    // StoreTo skips both values in that case, so the stored ones are not overwritten by this
    // display.
    m_out_shaped->setChecked(m_unshaper ? settings.out_unshaped == 0 : true);
    m_wide_fill->setChecked(m_unshaper ? settings.out_widefill != 0 : false);
    ShowScroll(m_out_gain, settings.out_key_gain);
    ShowScroll(m_out_delay, settings.out_key_delay);
    ShowScroll(m_out_fine, settings.out_key_fine_delay);
    m_genlock->setChecked(settings.genlock != 0);

    // Read back from the controls and not from the settings, so that anything a control displays
    // differently from the stored value is not taken for a change by the operator.
    m_loaded_standard = m_standard->currentText();
    m_loaded_source = m_source->currentText();
    m_loaded_in_key = m_in_key->isChecked();
    m_loaded_in_shaped = m_in_shaped->isChecked();
    m_loaded_out_shaped = m_out_shaped->isChecked();
    m_loaded_wide_fill = m_wide_fill->isChecked();
    m_loaded_genlock = m_genlock->isChecked();
    m_loading = was_loading;
}

// The order matters: the key and position values go in while the settings still carry the source
// and standard they were shown for, and the new standard and source are written last.
void COMMON_HW_PAGE::StoreTo(HARDWARE& settings)
{
    // Only what the operator changed: a control that merely shows a value never writes it
    // back (the title commands' keying flags, gains never set, the source).
    const auto changed = [](const QCheckBox* box, bool loaded) { return box->isEnabled() && box->isChecked() != loaded; };
    if (changed(m_in_key, m_loaded_in_key))
        settings.in_alpha = m_in_key->isChecked() ? 1 : 0;
    if (changed(m_in_shaped, m_loaded_in_shaped))
        settings.in_shaped = m_in_shaped->isChecked() ? 1 : 0;
    // The per-source values belong to the source and standard they were loaded for.
    if (ScrollChanged(m_key_gain))
        settings.SetKeyGain(m_key_gain.bar->value());
    if (ScrollChanged(m_key_delay))
        settings.SetKeyDelay(m_key_delay.bar->value());
    if (ScrollChanged(m_vert))
        settings.SetVertPosition(m_vert.bar->value());
    if (ScrollChanged(m_horiz))
        settings.SetHorizPosition(m_horiz.bar->value());
    if (m_unshaper) {
        if (changed(m_out_shaped, m_loaded_out_shaped))
            settings.out_unshaped = m_out_shaped->isChecked() ? 0 : 1;
        if (m_out_shaped->isChecked() && changed(m_out_shaped, m_loaded_out_shaped)) {
            // A shaped output is never widened.
            settings.out_widefill = 0;
            // Signals are blocked because toggled would call OnChanged, which has the sheet store
            // the active page and so would enter this method again halfway through.
            const QSignalBlocker blocker(m_wide_fill);
            m_wide_fill->setChecked(false);
        } else if (changed(m_wide_fill, m_loaded_wide_fill)) {
            settings.out_widefill = m_wide_fill->isChecked() ? 1 : 0;
        }
    }
    if (ScrollChanged(m_out_gain))
        settings.out_key_gain = m_out_gain.bar->value();
    if (ScrollChanged(m_out_delay))
        settings.out_key_delay = m_out_delay.bar->value();
    if (ScrollChanged(m_out_fine))
        settings.out_key_fine_delay = m_out_fine.bar->value();
    if (changed(m_genlock, m_loaded_genlock))
        settings.genlock = m_genlock->isChecked() ? 1 : 0;
    // There is no test for an enabled box, as the standard can be changed even with the platform
    // closed. A loaded value without a keyword leaves both texts empty, so it is kept. A chosen
    // text that the table lacks falls back to NTSC, whereas an unknown source below leaves the old
    // one standing.
    if (m_standard->currentText() != m_loaded_standard) {
        const CHOICE_TABLE_ENTRY* row = find_choice(video_standard_choices, m_standard->currentText());
        settings.video_standard = row ? row->value : vs_ntsc;
    }
    if (m_source->isEnabled() && m_source->currentText() != m_loaded_source) {
        const CHOICE_TABLE_ENTRY* row = find_choice(input_source_choices, m_source->currentText());
        if (row)
            settings.input_source = row->value;
    }
}

void COMMON_HW_PAGE::OnChanged()
{
    // The Common page takes effect on OK; only the reset button follows it.
    if (!m_loading)
        Sheet()->OnPageChanged(false);
}

void COMMON_HW_PAGE::OnStandardChanged()
{
    TakeSelection(true);
}

void COMMON_HW_PAGE::OnInputSourceChanged()
{
    // The key and position values shown become those of the source chosen now.
    TakeSelection(false);
}

// Moves the page to another standard or source in three steps: store, adjust, load. Going from yuv
// to mii after setting the key delay to 40, StoreTo writes the 40 to the yuv entry, then sets the
// source to mii, and LoadFrom shows the mii delay.
void COMMON_HW_PAGE::TakeSelection(bool standard)
{
    if (m_loading)
        return;
    HARDWARE* working = Sheet()->Working();
    if (!working)
        return;
    StoreTo(*working);
    // Component yuv input does not exist under PAL: its boards take mii.
    constexpr int32_t yuv = 3, mii = 6;
    // Runs after StoreTo, so that IsPal already answers for the standard just chosen, and before
    // LoadFrom, so that the source box shows the replacement.
    if (standard && working->IsPal() && working->input_source == yuv)
        working->input_source = mii;
    // Besides showing the new values this renews the remembered state. Without it the next store
    // would write the previous source's bar positions into the entries of the new one.
    LoadFrom(*working);
    Sheet()->OnPageChanged(false);
}

// Compares the settings and not the controls, so the page has to be stored first, as OnPageChanged
// does. The defaults carry the working copy's standard and source, hence the getters on both sides
// read the same per-source entry. Without a working copy or defaults the answer is false, which
// disables the reset button.
bool COMMON_HW_PAGE::DiffersFromDefaults() const
{
    HARDWARE* working = Sheet()->Working();
    KPTR<HARDWARE> defaults(hardware_defaults());
    if (!working || !defaults)
        return false;
    // Only what the page can change here counts.
    const auto differs = [](const QWidget* control, int32_t a, int32_t b) { return control->isEnabled() && a != b; };
    return differs(m_in_key, working->in_alpha, defaults->in_alpha) ||
           differs(m_in_shaped, working->in_shaped, defaults->in_shaped) ||
           differs(m_key_delay.bar, working->GetKeyDelay(), defaults->GetKeyDelay()) ||
           differs(m_key_gain.bar, working->GetKeyGain(), defaults->GetKeyGain()) ||
           differs(m_vert.bar, working->GetVertPosition(), defaults->GetVertPosition()) ||
           differs(m_horiz.bar, working->GetHorizPosition(), defaults->GetHorizPosition()) ||
           differs(m_out_shaped, working->out_unshaped, defaults->out_unshaped) ||
           differs(m_wide_fill, working->out_widefill, defaults->out_widefill) ||
           differs(m_out_gain.bar, working->out_key_gain, defaults->out_key_gain) ||
           differs(m_out_delay.bar, working->out_key_delay, defaults->out_key_delay) ||
           differs(m_out_fine.bar, working->out_key_fine_delay, defaults->out_key_fine_delay) ||
           differs(m_genlock, working->genlock, defaults->genlock);
}

// Changes the working copy first and the controls after it. The setters reach the same per-source
// entries as the getters, because both objects have the same standard and source; the entries of
// other sources keep their values.
void COMMON_HW_PAGE::ResetFrom(const HARDWARE& defaults, HARDWARE& working)
{
    // The values whose controls can change here; the standard and the source stay (the
    // defaults carry the working copy's).
    const auto take = [](const QWidget* control, int32_t& to, int32_t from) {
        if (control->isEnabled())
            to = from;
    };
    take(m_in_key, working.in_alpha, defaults.in_alpha);
    take(m_in_shaped, working.in_shaped, defaults.in_shaped);
    if (m_key_gain.bar->isEnabled())
        working.SetKeyGain(defaults.GetKeyGain());
    if (m_key_delay.bar->isEnabled())
        working.SetKeyDelay(defaults.GetKeyDelay());
    if (m_vert.bar->isEnabled())
        working.SetVertPosition(defaults.GetVertPosition());
    if (m_horiz.bar->isEnabled())
        working.SetHorizPosition(defaults.GetHorizPosition());
    take(m_out_shaped, working.out_unshaped, defaults.out_unshaped);
    take(m_wide_fill, working.out_widefill, defaults.out_widefill);
    take(m_out_gain.bar, working.out_key_gain, defaults.out_key_gain);
    take(m_out_delay.bar, working.out_key_delay, defaults.out_key_delay);
    take(m_out_fine.bar, working.out_key_fine_delay, defaults.out_key_fine_delay);
    take(m_genlock, working.genlock, defaults.genlock);
    // Also renews the remembered state, so the store that follows a reset does not write the old
    // control values over the defaults.
    LoadFrom(working);
}

// Both tables and the two choices are walked in a fixed order, which becomes the order of the
// parameters in the learned command. The two choices are handed over with their tables, the rest
// as plain integers.
void COMMON_HW_PAGE::AppendCommandText(const HARDWARE& now, const HARDWARE& old, QString& text) const
{
    for (const NAMED_FIELD& row : leading_fields)
        param_text_int(text, QString::fromUtf16(row.name), now.*row.field, old.*row.field);
    param_text_choice(text, QStringLiteral("video_standard"), now.video_standard, old.video_standard,
                      video_standard_choices);
    param_text_choice(text, QStringLiteral("input_source"), now.input_source, old.input_source, input_source_choices);
    for (const NAMED_FIELD& row : trailing_fields)
        param_text_int(text, QString::fromUtf16(row.name), now.*row.field, old.*row.field);
}

// ---- the sheet ------------------------------------------------------------------------------

HARDWARE_PROPERTY_SHEET::HARDWARE_PROPERTY_SHEET(QWidget* parent, int start_page) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Hardware Settings"));
    HARDWARE* current = get_hardware();
    // The clone has to exist and be registered before the first page is made: the page's
    // constructor reads it through Working, and hardware_defaults takes its standard and sources
    // from the registered copy.
    m_working = current ? static_cast<HARDWARE*>(current->Clone()) : new HARDWARE;
    set_hardware_working_copy(m_working.get());

    m_tabs = new QTabWidget(this);
    m_tabs->setUsesScrollButtons(false);
    // Pages apply live or on OK.
    const SHEET_FRAME_BUTTONS buttons = lay_out_sheet_frame(this, m_tabs, page_width, page_height);
    m_ok = buttons.ok;
    m_cancel = buttons.cancel;
    m_reset = buttons.reset;

    m_common = new COMMON_HW_PAGE(this);
    AddPage(m_common);

    connect(m_ok, &QPushButton::clicked, this, &HARDWARE_PROPERTY_SHEET::accept);
    connect(m_cancel, &QPushButton::clicked, this, &HARDWARE_PROPERTY_SHEET::reject);
    connect(m_reset, &QPushButton::clicked, this, &HARDWARE_PROPERTY_SHEET::OnResetPage);
    connect(m_tabs, &QTabWidget::currentChanged, this, &HARDWARE_PROPERTY_SHEET::OnTabChanged);
    // Page 0 is already current and loaded, so only a later page needs switching. This follows the
    // connect above, so the switch also loads the page through OnTabChanged.
    if (start_page > 0 && start_page < PageCount())
        m_tabs->setCurrentIndex(start_page);
    OnPageChanged(false);
}

HARDWARE_PROPERTY_SHEET::~HARDWARE_PROPERTY_SHEET()
{
    // Cleared only while the registered copy is still this sheet's own, so that closing one sheet
    // does not drop a copy registered by another.
    if (hardware_working_copy() == m_working.get())
        set_hardware_working_copy(nullptr);
}

HARDWARE* HARDWARE_PROPERTY_SHEET::Working() const
{
    return m_working.get();
}

// The list and the tabs must grow together, because a tab index is used directly as an index into
// the list. Signals are blocked as adding the first tab selects it and would report a page change.
void HARDWARE_PROPERTY_SHEET::AddPage(HARDWARE_PROPERTY_PAGE* page)
{
    m_pages.push_back(page);
    const QSignalBlocker blocker(m_tabs);
    m_tabs->addTab(page, page->Caption());
}

HARDWARE_PROPERTY_PAGE* HARDWARE_PROPERTY_SHEET::Page(int index) const
{
    // An empty tab widget has the current index -1, which gives null here, so callers of
    // ActivePage must test the result.
    return index >= 0 && index < PageCount() ? m_pages[size_t(index)] : nullptr;
}

HARDWARE_PROPERTY_PAGE* HARDWARE_PROPERTY_SHEET::ActivePage() const
{
    return Page(m_tabs->currentIndex());
}

// Asking for the page already shown succeeds without reloading it, since the tab widget then
// reports no change.
bool HARDWARE_PROPERTY_SHEET::SetActivePage(int index)
{
    if (!Page(index))
        return false;
    m_tabs->setCurrentIndex(index);
    return m_tabs->currentIndex() == index;
}

void HARDWARE_PROPERTY_SHEET::OnTabChanged(int index)
{
    HARDWARE_PROPERTY_PAGE* page = Page(index);
    if (!page)
        return;
    // The new page is already the active one when this runs, so it must be loaded before
    // OnPageChanged stores it; otherwise its outdated controls would be compared and written. The
    // page being left is not stored here, having been stored at each of its reported changes.
    page->LoadFrom(*m_working);
    g_remembered_page = index;
    OnPageChanged(true);
}

void HARDWARE_PROPERTY_SHEET::StoreActivePage()
{
    if (HARDWARE_PROPERTY_PAGE* page = ActivePage())
        page->StoreTo(*m_working);
}

// Stores first, because both the reset button and the comparison with the applied copy look at the
// working copy. With apply_now the copy is put out when nothing has been put out yet or when it
// differs from what was.
void HARDWARE_PROPERTY_SHEET::OnPageChanged(bool apply_now)
{
    StoreActivePage();
    if (HARDWARE_PROPERTY_PAGE* page = ActivePage())
        m_reset->setEnabled(page->DiffersFromDefaults());
    const HARDWARE* applied = hardware_applied_copy();
    if (apply_now && !(applied && m_working->IsEquivalent(applied)))
        ApplyLive();
}

void HARDWARE_PROPERTY_SHEET::ApplyLive()
{
    // A scroll bar being dragged is put out once, when the drag ends.
    if (m_suspended)
        return;
    StoreActivePage();
    HARDWARE::ApplyToOutputs(m_working.get());
    // Fetched after the call above, as putting settings out may change which copy counts as
    // applied. The refresh below passes false, so it cannot lead back into this method.
    const HARDWARE* applied = hardware_applied_copy();
    if (applied && m_working->IsEquivalent(applied))
        OnPageChanged(false);
}

// Resets the active page alone; the values of other pages stay as they are in the working copy.
// The result is put out directly, even for a page that otherwise waits for OK.
void HARDWARE_PROPERTY_SHEET::OnResetPage()
{
    HARDWARE_PROPERTY_PAGE* page = ActivePage();
    KPTR<HARDWARE> defaults(hardware_defaults());
    if (!page || !defaults)
        return;
    page->ResetFrom(*defaults, *m_working);
    HARDWARE::ApplyToOutputs(m_working.get());
    OnPageChanged(true);
}

QString HARDWARE_PROPERTY_SHEET::ChangeText(const HARDWARE& now, const HARDWARE& old) const
{
    QString text;
    for (const HARDWARE_PROPERTY_PAGE* page : m_pages)
        page->AppendCommandText(now, old, text);
    return text;
}

void HARDWARE_PROPERTY_SHEET::LearnChanges(const HARDWARE& now, const HARDWARE& old) const
{
    learn_command_args(ChangeText(now, old), QStringLiteral("edit @hardware"), false);
}

void HARDWARE_PROPERTY_SHEET::accept()
{
    // Every page is stored, not just the active one, so that the comparison and the learned text
    // cover the whole sheet.
    for (HARDWARE_PROPERTY_PAGE* page : m_pages)
        page->StoreTo(*m_working);
    // The former settings are held here across MakeCurrent, because the change of standard and the
    // learned text are both worked out against them.
    KPTR<HARDWARE> previous(get_hardware());
    // Nothing changed: the current settings stay the very object they were, and nothing is
    // learned or put out.
    if (previous && m_working->IsEquivalent(previous.get())) {
        QDialog::accept();
        return;
    }
    try {
        // The copy becomes current before the re-raster, the learning and the output. An exception
        // in one of these skips the later ones but does not make the former settings current
        // again.
        HARDWARE::MakeCurrent(m_working.get());
        if (previous && m_working->StandardDiffers(*previous))
            HARDWARE::ApplyVideoStandard(m_working.get(), previous.get(), false);
        if (previous)
            LearnChanges(*m_working, *previous);
        HARDWARE::ApplyToOutputs(m_working.get());
    } catch (const DIVUD_EXCEPTION& error) {
        // Reported where it was raised; the sheet closes with what was done.
        if (error.Code() != DIVUD_EXCEPTION::already_reported)
            report_error(error.Text());
    }
    QDialog::accept();
}

void HARDWARE_PROPERTY_SHEET::reject()
{
    // What a page put out live goes back to the current settings.
    if (HARDWARE* current = get_hardware())
        HARDWARE::ApplyToOutputs(current);
    QDialog::reject();
}

int HARDWARE_PROPERTY_SHEET::RememberedPage()
{
    return g_remembered_page;
}

void HARDWARE_PROPERTY_SHEET::SetRememberedPage(int index)
{
    g_remembered_page = index;
}

HARDWARE_SHEET_HOOKS& hardware_sheet_hooks()
{
    return g_hooks;
}

void run_hardware_sheet()
{
    // A run_modal function counts as somebody to answer, so with one set the sheet opens even when
    // no person can be reached. Otherwise a modal sheet would wait for an answer that never comes.
    if (!g_hooks.run_modal && !questions_reach_a_person()) {
        const QString text = QStringLiteral("The Hardware Settings sheet was not opened: nobody is there to fill it in");
        presenter().ShowStatus(text);
        log_line(text);
        return;
    }
    QWidget* parent = get_main_frame();
    // Being a local, the sheet is destroyed when this function ends, however it was closed, and
    // its destructor then withdraws the working copy.
    HARDWARE_PROPERTY_SHEET sheet(parent, HARDWARE_PROPERTY_SHEET::RememberedPage());
    // Centres the sheet on the main frame by subtracting its half size: a frame centred at 960,
    // 540 and a sheet whose own centre is 320, 200 give a corner at 640, 340. Without a main frame
    // the placement is left to the window system.
    if (parent)
        sheet.move(parent->geometry().center() - sheet.rect().center());
    if (g_hooks.run_modal)
        g_hooks.run_modal(sheet);
    else
        sheet.exec();
}
