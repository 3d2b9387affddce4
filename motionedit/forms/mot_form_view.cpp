/*
 * Shows and edits the current object of a motion document: its effect, kind, layer and side.
 * DoDataExchange does both directions: loading goes from the document through the members to the
 * controls, saving goes the other way. The effect and layer handlers save directly; those for kind
 * and side switch m_user_change off so that the exchange only reads, then write a change
 * themselves and load again. m_exchanging marks a running exchange, so that text signals and layer
 * notifications raised by it do not start another. The choice lists must be filled before the
 * first load, which OnInitialUpdate does.
 */
#include "motionedit/forms/mot_form_view.h"

#include "editviews/shaders/popup_list.h"
#include "effects/dve_plugin.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/forms/form_spin.h"
#include "motionedit/forms/range_edit.h"
#include "motionedit/motionedit_registrations.h"
#include "motionedit/window/mot_toolbars.h"
#include "motionedit/window/motion_choice_lists.h"
#include "platform/control_table.h"
#include "shell/child_frame.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/popup.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{

// The deferred-refresh bit of this form in the document's idle work.
constexpr uint32_t object_form_refresh_bit = 2;
// The document's motion kind for an effect held in a plugin. It is not shown as such: loading
// replaces it by the list value found from the plugin's effect number.
constexpr int motion_kind_plugin_value = 7;

// What the graphics and channels say when their layers may have changed: the layer list
// and the edit's colour follow. Motion 9274; graphic 9276..9286; channel 9288.
constexpr uint16_t motion_msg_graphic_changed = 9274;
constexpr uint16_t graphic_layer_messages[] = {9276, 9277, 9278, 9279, 9280, 9282, 9283, 9285, 9286};
constexpr uint16_t channel_msg_graphic_changed = 9288;

// The graphic on one side of the transition, -5 for side 0 and -6 for any other; null while the
// channel hook is not set, which the callers must test.
const ARCHIVE_DOCUMENT* object_form_graphic(int side)
{
    const LAYER_LOOKUP_HOOKS& hooks = layer_lookup_hooks();
    return hooks.channel_document ? hooks.channel_document(side == 0 ? -5 : -6) : nullptr;
}

// Loading selects the item of the value; saving reads the selection, and without one the
// value stays.
void exchange_choice(bool saving, QComboBox& combo, int& value, const CHOICE_LIST& list)
{
    // The exchange works on a copy, so whatever it stores for a combo without a selection does not
    // reach the caller's value.
    int read = value;
    ddx_choice_combo(saving, combo, read, list);
    if (saving && combo.currentIndex() < 0)
        return;
    value = read;
    // A value that the list does not offer leaves the combo blank instead of showing another item.
    // A blank combo then keeps the value on saving, so an object of a kind missing from the list
    // is not turned into another kind by an edit elsewhere in the form.
    if (!saving && combo.currentIndex() >= 0 && combo.currentData().toInt() != value)
        combo.setCurrentIndex(-1);
}
} // namespace

// Any other value, including no conflict, gives an empty text, which clears the label.
QString motion_conflict_text(int conflict)
{
    switch (conflict) {
    case 1: return QStringLiteral("Conflict - ignore action");
    case 2: return QStringLiteral("Duplicate - alternate actions");
    default: return {};
    }
}

// Subscribes to the playing message and to the layer messages. OnNotify tells only the playing
// message apart, so a further message subscribed here is treated as a layer change.
MOT_FORM_VIEW::MOT_FORM_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("MOT_FORM_VIEW"));
    BuildControls();
    motion_notifier().Subscribe(motion_msg_playing, this);
    motion_notifier().Subscribe(motion_msg_graphic_changed, this);
    for (uint16_t message : graphic_layer_messages)
        graphic_notifier().Subscribe(message, this);
    channel_notifier().Subscribe(channel_msg_graphic_changed, this);
}

// The notifiers hold this view by pointer, so it must leave all three before it goes; one call
// each is made, without naming the messages.
MOT_FORM_VIEW::~MOT_FORM_VIEW()
{
    motion_notifier().Unsubscribe(this);
    graphic_notifier().Unsubscribe(this);
    channel_notifier().Unsubscribe(this);
}

// Builds the controls and wires them to the handlers. Each control named through the lambda gets
// its dialog id and an object name made from it, such as item_7 for id 7.
void MOT_FORM_VIEW::BuildControls()
{
    const auto name = [](QWidget* widget, int id) {
        set_dlg_item_id(widget, id);
        widget->setObjectName(QStringLiteral("item_%1").arg(id));
    };
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);

    m_effect_combo = new QComboBox(this);
    name(m_effect_combo, id_effect);
    m_object_combo = new QComboBox(this);
    name(m_object_combo, id_object);
    auto* effect_label = new QLabel(QStringLiteral("Effect"), this);
    effect_label->setBuddy(m_effect_combo);
    auto* object_label = new QLabel(QStringLiteral("Object"), this);
    object_label->setBuddy(m_object_combo);
    grid->addWidget(effect_label, 0, 0, 1, 2);
    grid->addWidget(m_effect_combo, 1, 0, 1, 2);
    grid->addWidget(object_label, 2, 0, 1, 2);
    grid->addWidget(m_object_combo, 3, 0, 1, 2);

    m_layer_edit = new RANGE_EDIT(this);
    name(m_layer_edit, id_layer);
    auto* layer_label = new QLabel(QStringLiteral("Layer name or number"), this);
    layer_label->setBuddy(m_layer_edit);
    m_arrow = new ARROW_BUTTON(this);
    name(m_arrow, id_layer_arrow);
    m_arrow->setFixedSize(16, 22);
    m_spin = new FORM_SPIN(this);
    name(m_spin, id_layer_spin);
    auto* layer_row = new QHBoxLayout;
    layer_row->setSpacing(0);
    layer_row->addWidget(m_layer_edit, 1);
    layer_row->addWidget(m_arrow);
    layer_row->addWidget(m_spin);
    grid->addWidget(layer_label, 4, 0, 1, 2);
    grid->addLayout(layer_row, 5, 0, 1, 2);

    m_preview = new QRadioButton(QStringLiteral("Preview"), this);
    name(m_preview, id_preview);
    m_program = new QRadioButton(QStringLiteral("Program"), this);
    name(m_program, id_program);
    auto* sides = new QButtonGroup(this);
    // The group ids equal the side numbers that m_side holds: 0 for preview, 1 for program.
    sides->addButton(m_preview, 0);
    sides->addButton(m_program, 1);
    grid->addWidget(m_preview, 6, 0);
    grid->addWidget(m_program, 6, 1);

    m_detail_label = new QLabel(QStringLiteral("Detail range"), this);
    name(m_detail_label, id_detail_label);
    m_detail = new QLineEdit(this);
    name(m_detail, id_detail);
    grid->addWidget(m_detail_label, 7, 0, 1, 2);
    grid->addWidget(m_detail, 8, 0, 1, 2);
    m_detail_label->hide();
    m_detail->hide();
    m_detail->setEnabled(false);

    m_conflict = new QLabel(this);
    name(m_conflict, id_conflict);
    m_conflict->setWordWrap(true);
    grid->addWidget(m_conflict, 9, 0, 1, 2);
    grid->setRowStretch(10, 1);

    // The layer names of the side's graphic: what the edit completes from and what the
    // arrow pops up. It stands in the form only while it is not popped up.
    m_list = new POPUP_LIST_CTRL(this);
    name(m_list, id_layer_list);
    m_list->hide();

    // The signals activated and clicked come from the operator only, not from setCurrentIndex or
    // setChecked, so loading the form does not run these four handlers.
    connect(m_effect_combo, &QComboBox::activated, this, [this](int) { OnEffectChanged(); });
    connect(m_object_combo, &QComboBox::activated, this, [this](int) { OnObjectKindChanged(); });
    connect(m_preview, &QRadioButton::clicked, this, [this] { OnSideChanged(); });
    connect(m_program, &QRadioButton::clicked, this, [this] { OnSideChanged(); });
    // After the edit's own handling (its completion), so the exchange reads the whole text.
    connect(m_layer_edit, &QLineEdit::textChanged, this, [this] {
        // textChanged also fires when the program sets the text, as SetLayer and Empty may do
        // within an exchange; without the m_exchanging test the exchange would start again inside
        // itself.
        if (!m_exchanging && m_layer_edit->isEnabled())
            DoDataExchange(true);
    });
    connect(m_layer_edit, &QLineEdit::editingFinished, this, [this] {
        if (!m_exchanging && m_layer_edit->isEnabled())
            DoDataExchange(true);
    });
    connect(m_spin, &FORM_SPIN::Stepped, this, [this](int delta) { OnLayerSpin(delta); });
    connect(m_arrow, &QPushButton::clicked, this, [this] { OnLayerListButton(); });
}

MOTION_DOC* MOT_FORM_VIEW::Document() const
{
    // Null when no document is attached or it is of another class; the callers test for it.
    return dynamic_cast<MOTION_DOC*>(GetDocument());
}

QWidget* MOT_FORM_VIEW::Item(int id) const
{
    return dlg_item(const_cast<MOT_FORM_VIEW*>(this), id);
}

// The combos are cleared before filling, so a second call does not double their items. The
// completer is set and the document told before the first load.
void MOT_FORM_VIEW::OnInitialUpdate()
{
    m_effect_combo->clear();
    motion_kind_list().FillCombo(*m_effect_combo);
    m_object_combo->clear();
    object_kind_list().FillCombo(*m_object_combo);
    m_spin->SetRange(0, 1000);
    m_spin->SetPosition(0);
    m_layer_edit->SetCompleter(m_list);
    if (MOTION_DOC* document = Document())
        document->ViewInitialised(0);
    DoDataExchange(false);
}

void MOT_FORM_VIEW::OnUpdate(DOC_VIEW*, intptr_t hint, void*)
{
    MOTION_DOC* document = Document();
    if (is_object_hint(hint) || hint == hint_idle_refresh) {
        // The document gets the exchanging flag together with the reload, so that a change
        // arriving while the form is reading or writing can wait for the idle refresh, marked by
        // this form's bit.
        if (document)
            document->ReloadPaneOrDefer(m_exchanging, object_form_refresh_bit, [this] { DoDataExchange(false); });
    } else if (hint == hint_store_forms) {
        // The document asks for what is still in the controls, so this saves instead of loading.
        DoDataExchange(true);
    }
}

void MOT_FORM_VIEW::OnActivateView(bool active)
{
    // Only activation is reported; losing it leaves the document's active view as it was.
    if (active)
        if (MOTION_DOC* document = Document())
            document->SetActiveView(this);
}

intptr_t MOT_FORM_VIEW::OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == motion_msg_playing) {
        // The form is disabled only for a nonzero wparam with a zero lparam; any other pair
        // enables it again.
        setEnabled(!(wparam != 0 && lparam == 0));
        return 0;
    }
    // A graphic's layers may have changed: the list and the edit's colour follow.
    if (isVisible() && !m_exchanging)
        DoDataExchange(true);
    return 0;
}

// Without a current object a save does nothing and a load blanks the form. Otherwise the members
// are brought up to date first, then the dependent controls, and the document is written last,
// only for a save with m_user_change set and only where a value differs from the one held before.
void MOT_FORM_VIEW::DoDataExchange(bool saving)
{
    MOTION_DOC* document = Document();
    if (!document || !document->GetCurrentObject()) {
        if (!saving)
            ShowNoObject();
        return;
    }
    m_exchanging = true;
    const int old_effect = m_effect, old_kind = m_kind, old_side = m_side;
    const LAYER_DESC old_layer = m_layer;
    const QString old_detail = m_detail_text;

    if (!saving) {
        m_side = document->IsOutgoing();
        m_effect = int(document->GetMotionKind());
        if (m_effect == motion_kind_plugin_value) {
            // The form keeps its own clone of the plugin; edits reach the document only through
            // SetDvePlugin below. Without a plugin the lookup is made with -2.
            m_plugin = document->CloneDvePlugin();
            m_effect = motion_kind_list().GetValueOfSub(m_plugin ? m_plugin->GetEffect() : -2);
        }
        m_kind = document->GetCurrentKind();
        // Every kind from the layer on names its layer; the list offers only the layer.
        if (m_kind >= MOTION_OBJ::kind_layer && document->GetCurrentFirstLayer())
            m_layer = *document->GetCurrentFirstLayer();
        m_detail_text = document->GetCurrentDetailRange();
    }

    if (!saving) {
        // ShowNoObject disables these controls, so each load has to enable them again.
        for (QWidget* control : std::initializer_list<QWidget*>{m_effect_combo, m_object_combo, m_preview, m_program})
            control->setEnabled(true);
        (m_side == 0 ? m_preview : m_program)->setChecked(true);
    } else if (m_preview->isChecked() || m_program->isChecked()) {
        // With neither button checked, as ShowNoObject leaves them, the side stays as it was.
        m_side = m_program->isChecked() ? 1 : 0;
    }
    exchange_choice(saving, *m_effect_combo, m_effect, motion_kind_list());
    exchange_choice(saving, *m_object_combo, m_kind, object_kind_list());

    const bool needs_layer = object_kind_list().NeedsLayer(m_kind) != 0;
    if (needs_layer) {
        // An object that never had a layer starts with number 0, so the edit has something to show
        // when the kind changes to one that needs a layer.
        if (m_layer.kind == INT_STRING::kind_none)
            m_layer = LAYER_DESC(INT_STRING(0, QString(), INT_STRING::kind_number));
        // An empty edit gets the stored layer before the exchange, also when saving. This matters
        // after a change from a kind without layers, for which the edit was emptied: the read
        // would otherwise start from no text.
        if (m_layer_edit->text().isEmpty())
            m_layer_edit->SetLayer(m_layer);
        m_layer_edit->SelectSide(m_side);
        m_layer_edit->ExchangeLayer(saving, m_layer);
        // "All Remaining" read back is layer 0, not a name the graphic would be searched for.
        LAYER_DESC known = m_layer;
        if (saving && m_layer.kind == INT_STRING::kind_name && m_layer_edit->Names().Resolve(known))
            m_layer = LAYER_DESC(INT_STRING(known.number, QString(), INT_STRING::kind_number));
        FillLayerNames(m_side);
    } else {
        // Only the text goes; m_layer keeps its value and comes back when a kind that needs a
        // layer is chosen.
        m_layer_edit->Empty();
    }
    // The detail edit stays empty and hidden. The range itself lives in m_detail_text, which is
    // loaded from the document and handed on to a new object, so it is not lost by an edit here.
    m_detail->clear();
    // The conflict is tested with the values just read, before they are written to the document.
    m_conflict->setText(motion_conflict_text(document->CheckConflict(m_side, m_kind, m_layer, m_detail_text)));

    if (saving && m_user_change) {
        // An extended kind is stored as a plugin with its effect number, a plain one as the motion
        // kind alone. A missing plugin is created and written even when the effect did not change.
        if (motion_kind_list().IsExtendedKind(m_effect)) {
            if (m_effect != old_effect || !m_plugin) {
                if (!m_plugin)
                    m_plugin = new DVE_PLUGIN;
                m_plugin->SetEffect(motion_kind_list().GetSubNumber(m_effect));
                document->SetDvePlugin(m_plugin.get(), this);
            }
        } else if (m_effect != old_effect) {
            document->SetMotionKind(uint32_t(m_effect), this);
        }
        // The effect is written before the object. One differing value is enough to replace the
        // object as a whole, since its class depends on the kind.
        if (m_layer != old_layer || m_detail_text != old_detail || m_side != old_side || m_effect != old_effect ||
            m_kind != old_kind)
            if (MOTION_OBJ* object = BuildMotionObject())
                document->ReplaceCurrentObjectFrom(object, this);
    }

    m_layer_edit->setEnabled(needs_layer);
    m_spin->setEnabled(needs_layer);
    // The arrow needs a named layer as well, because its list shows names only.
    m_arrow->setEnabled(needs_layer && HasNamedLayer(m_side));
    m_detail_label->hide();
    m_detail->hide();
    m_detail->setEnabled(false);
    update();
    m_exchanging = false;
}

void MOT_FORM_VIEW::ShowNoObject()
{
    // A cleared motion: the form shows nothing of the object that went, and offers nothing.
    m_exchanging = true;
    m_effect_combo->setCurrentIndex(-1);
    m_object_combo->setCurrentIndex(-1);
    QButtonGroup* sides = m_preview->group();
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while both are cleared.
    if (sides)
        sides->setExclusive(false);
    m_preview->setChecked(false);
    m_program->setChecked(false);
    if (sides)
        sides->setExclusive(true);
    m_layer_edit->Empty();
    m_detail->clear();
    m_conflict->clear();
    for (QWidget* control : std::initializer_list<QWidget*>{m_effect_combo, m_object_combo, m_layer_edit, m_spin,
                                                            m_arrow, m_preview, m_program})
        control->setEnabled(false);
    update();
    m_exchanging = false;
}

void MOT_FORM_VIEW::OnEffectChanged()
{
    DoDataExchange(true);
}

// Reads the new kind without writing, because the detail range must be settled before the object
// is built. The same kind chosen again ends here with nothing replaced.
void MOT_FORM_VIEW::OnObjectKindChanged()
{
    MOTION_DOC* document = Document();
    const int old_kind = m_kind;
    m_user_change = false;
    DoDataExchange(true);
    m_user_change = true;
    if (!document || m_kind == old_kind)
        return;
    // These three kinds are built without a layer or detail range, so an old range must not linger
    // and return with a later layer object.
    if (m_kind == MOTION_OBJ::kind_graphic || m_kind == MOTION_OBJ::kind_all_layers ||
        m_kind == MOTION_OBJ::kind_background)
        m_detail_text.clear();
    if (MOTION_OBJ* object = BuildMotionObject()) {
        // The flag is set by hand, as the exchange has already ended: an update raised by the
        // replacement is then passed to the document as one to defer, and the load below brings
        // the form up to date.
        m_exchanging = true;
        document->ReplaceCurrentObjectFrom(object, this);
        m_exchanging = false;
    }
    // The conflict text and the controls for the new object.
    DoDataExchange(false);
}

// The side goes to the document by SetOutgoing instead of by a rebuilt object. The load afterwards
// reads it back, so the buttons show the side the document really holds.
void MOT_FORM_VIEW::OnSideChanged()
{
    MOTION_DOC* document = Document();
    const int old_side = m_side;
    m_user_change = false;
    DoDataExchange(true);
    m_user_change = true;
    if (document && m_side != old_side)
        document->SetOutgoing(m_side, this);
    DoDataExchange(false);
}

// A text changed by the step is saved by the textChanged handler set up in BuildControls.
void MOT_FORM_VIEW::OnLayerSpin(int delta)
{
    // The spin's own position is not used: the step goes from the text.
    m_layer_edit->StepLayer(delta, m_side);
}

void MOT_FORM_VIEW::OnLayerListButton()
{
    // The list is filled afresh, as the names may have changed since the last exchange; with no
    // names nothing pops up.
    FillLayerNames(m_side);
    if (m_list->count() == 0)
        return;
    const QRect anchor(m_layer_edit->mapToGlobal(QPoint(0, 0)), m_layer_edit->size());
    // At least 80 wide, and 18 high per row for up to 8 rows plus 4: 3 names give 58, 20 names
    // give 148.
    const QRect size(0, 0, std::max(m_layer_edit->width() + m_arrow->width(), 80),
                     std::min(m_list->count(), 8) * 18 + 4);
    POPUP::Show(m_list, m_layer_edit, anchor, m_list, &size);
}

// Makes an object of the form's kind, side, layer and detail range. Null without a current object
// or for a kind outside the range, which is tested before the motion is cloned.
MOTION_OBJ* MOT_FORM_VIEW::BuildMotionObject() const
{
    const MOTION_DOC* document = Document();
    const MOTION_OBJ* current = document ? document->GetCurrentObject() : nullptr;
    if (!current || m_kind < MOTION_OBJ::kind_graphic || m_kind > MOTION_OBJ::kind_character)
        return nullptr;
    // The new object carries a copy of the channels and timing over.
    const SPLINE_MOTION_DESC* motion = current->GetMotion();
    // A copy, so that the old and the new object do not share one motion; an object without motion
    // passes null on.
    auto* copy = motion ? static_cast<SPLINE_MOTION_DESC*>(motion->Clone()) : nullptr;
    switch (m_kind) {
    case MOTION_OBJ::kind_graphic: return new GRAPHIC_MOTION_OBJ(m_side, copy);
    case MOTION_OBJ::kind_all_layers: return new ALL_LAYERS_MOTION_OBJ(m_side, copy);
    case MOTION_OBJ::kind_background: return new BACKGROUND_MOTION_OBJ(m_side, copy);
    case MOTION_OBJ::kind_layer: return new LAYER_MOTION_OBJ(m_layer, m_detail_text, m_side, copy);
    case MOTION_OBJ::kind_row: return new ROW_MOTION_OBJ(m_layer, m_detail_text, m_side, copy);
    case MOTION_OBJ::kind_word: return new WORD_MOTION_OBJ(m_layer, m_detail_text, m_side, copy);
    case MOTION_OBJ::kind_character: return new CHAR_MOTION_OBJ(m_layer, m_detail_text, m_side, copy);
    default: return nullptr;
    }
}

// Layers count from 1 and those without a name are skipped, so a row is not a layer number: the
// names A, empty, B give rows 0 and 1 for layers 1 and 3. Without a graphic or its hooks the list
// is left empty.
void MOT_FORM_VIEW::FillLayerNames(int side)
{
    m_list->clear();
    const ARCHIVE_DOCUMENT* graphic = object_form_graphic(side);
    const LAYER_LOOKUP_HOOKS& hooks = layer_lookup_hooks();
    if (!graphic || !hooks.layer_count || !hooks.layer_name)
        return;
    const int count = hooks.layer_count(graphic);
    for (int n = 1; n <= count; ++n)
        if (const QString name = hooks.layer_name(graphic, n); !name.isEmpty())
            m_list->addItem(name);
}

// Asks the graphic itself and stops at the first name, so the answer does not depend on what
// m_list holds at the time.
bool MOT_FORM_VIEW::HasNamedLayer(int side) const
{
    const ARCHIVE_DOCUMENT* graphic = object_form_graphic(side);
    const LAYER_LOOKUP_HOOKS& hooks = layer_lookup_hooks();
    if (!graphic || !hooks.layer_count || !hooks.layer_name)
        return false;
    const int count = hooks.layer_count(graphic);
    for (int n = 1; n <= count; ++n)
        if (!hooks.layer_name(graphic, n).isEmpty())
            return true;
    return false;
}

// Must run before a view is requested by this class name. The factory ignores the document it is
// given and makes the view without a parent.
void register_mot_form_view()
{
    register_view_class(QStringLiteral("MOT_FORM_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new MOT_FORM_VIEW; });
}
