// The Hardware Settings sheet: what the Common page offers with the platform closed and
// open, OK with a new standard (the raster, the learned line), OK untouched (nothing
// changes, nothing is learned: the keying flags and the source stay), Cancel, yuv input
// under PAL, the reset button, a page applied live once per finished drag, and the sheet
// not shown where nobody can answer it. (The program's own menu entry: tests/app.)
#include "support/sheet_test_support.h"
#include "video_test_support.h"

#include "klang/settings.h"
#include "klang/call_args.h"
#include "klang/kparam.h"
#include "platform/control_table.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "support/language_support.h"
#include "video/channel_controller.h"
#include "video/hardware.h"
#include "video/hardware_sheet.h"
#include "video/tv_platform.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

namespace
{
using sheet_test::learned;
using sheet_test::output_path;

using PAGE = COMMON_HW_PAGE;
// Values of input_source, compared below both with the settings and with the data of the source
// box's entries, which need not equal their positions in the list.
constexpr int32_t composite = 0, rgb = 2, yuv = 3, mii = 6;

class HardwareSheetTest : public TitleWindowsTest {
protected:
    // The base fixture comes first, since the rest builds on it. The hooks are copied before a
    // test can change them.
    void SetUp() override
    {
        TitleWindowsTest::SetUp();
        m_learning = std::make_unique<sheet_test::LEARNING_SCOPE>();
        m_sheet_hooks = hardware_sheet_hooks();
        // The remembered page is shared by all sheets of the process. It is set to 0 here and
        // again in TearDown, so a test that ends on page 1 cannot make another one open there.
        HARDWARE_PROPERTY_SHEET::SetRememberedPage(0);
    }
    // Undoes SetUp in reverse: the sheet's own state first, the base fixture last.
    void TearDown() override
    {
        hardware_sheet_hooks() = m_sheet_hooks;
        HARDWARE_PROPERTY_SHEET::SetRememberedPage(0);
        m_learning.reset();
        TitleWindowsTest::TearDown();
    }

    // Current settings of the standard with the keying flags the title commands set, a
    // yuv source and an unshaped, widened output: what an untouched sheet must keep.
    void MakeCurrent(int standard, int32_t source = composite)
    {
        // A clone is filled in and then installed, so the settings that were current are not
        // altered field by field on the way.
        KPTR<HARDWARE> settings(static_cast<HARDWARE*>(get_hardware()->Clone()));
        settings->video_standard = standard;
        settings->input_source = source;
        settings->in_alpha = 1;
        settings->in_shaped = 1;
        settings->out_unshaped = 1;
        settings->out_widefill = 1;
        HARDWARE::Install(settings.get());
        // Install makes this very object current, not a copy. The tests rely on that when they
        // compare pointers to see whether the settings were replaced.
        ASSERT_EQ(get_hardware(), settings.get());
        // Lines learned while preparing are dropped, so a later comparison of the whole list sees
        // only what the sheet produced.
        learned().clear();
    }
    void SetPlatformOpen(bool open)
    {
        if (open)
            platform->Open();
        else
            platform->Close();
        // Makes sure the platform really is in the state asked for, since which controls are
        // enabled depends on it.
        ASSERT_EQ(platform->IsOpen(), open);
    }

    template <class WIDGET = QWidget>
    static WIDGET* Item(HARDWARE_PROPERTY_SHEET& sheet, int id)
    {
        // Gives null both for an unknown id and for a control of another class than the one asked
        // for. The default, QWidget, accepts any control.
        return qobject_cast<WIDGET*>(dlg_item(sheet.CommonPage(), id));
    }
    static void Choose(QComboBox* box, const QString& keyword)
    {
        const int index = box->findText(keyword);
        // An unknown keyword gives -1, and setting that index would clear the choice without a
        // word. The assertion leaves only this helper; the calling test runs on, already failed.
        ASSERT_GE(index, 0) << keyword.toStdString();
        box->setCurrentIndex(index);
    }

private:
    std::unique_ptr<sheet_test::LEARNING_SCOPE> m_learning;
    HARDWARE_SHEET_HOOKS m_sheet_hooks;
};

// With the platform closed the sheet has the Common page alone, and on it only the standard and
// the controls beside it in the table's first four entries can be used.
TEST_F(HardwareSheetTest, WithThePlatformClosedOnlyTheStandardCanChange)
{
    SetPlatformOpen(false);
    HARDWARE_PROPERTY_SHEET sheet;
    ASSERT_EQ(sheet.PageCount(), 1);
    EXPECT_EQ(sheet.windowTitle(), "Hardware Settings");
    EXPECT_EQ(sheet.Tabs()->tabText(0), "Common");
    const struct {
        int id;
        bool enabled;
    } items[] = {
        {PAGE::id_standard, true},         {PAGE::id_input_group, true},       {PAGE::id_genlocking, true},
        {PAGE::id_burst_present, true},    {PAGE::id_in_key_enabled, false},   {PAGE::id_in_shaped, false},
        {PAGE::id_key_gain, false},        {PAGE::id_key_gain_edit, false},    {PAGE::id_key_delay, false},
        {PAGE::id_key_delay_edit, false},  {PAGE::id_horiz_position, false},   {PAGE::id_vert_position_edit, false},
        {PAGE::id_input_source, false},    {PAGE::id_output_group, false},     {PAGE::id_out_shaped, false},
        {PAGE::id_wide_fill, false},       {PAGE::id_out_key_gain, false},     {PAGE::id_out_key_delay_edit, false},
        {PAGE::id_out_fine_delay, false},  {PAGE::id_genlock_group, false},    {PAGE::id_genlock, false},
        {PAGE::id_genlock_label, false},
    };
    // Each control must exist before its state is read. The id is printed with a failure, as the
    // loop gives no other hint of which row it was.
    for (const auto& row : items) {
        QWidget* widget = Item(sheet, row.id);
        ASSERT_NE(widget, nullptr) << row.id;
        EXPECT_EQ(widget->isEnabled(), row.enabled) << row.id;
    }
    // Nothing the reset could change.
    EXPECT_FALSE(sheet.ResetButton()->isEnabled());
    sheet.show();
    EXPECT_TRUE(sheet.grab().save(output_path("hardware_sheet_platform_closed.png")));

    // The listed standard keywords in the list's order, the current one chosen; the
    // custom standard, which needs a raster the sheet cannot give, is not offered.
    QComboBox* standard = sheet.CommonPage()->StandardBox();
    EXPECT_EQ(standard->currentText(), "ntsc");
    EXPECT_EQ(standard->findText("ntsc"), 0);
    EXPECT_EQ(standard->findText("pal"), 1);
    EXPECT_GE(standard->findText("1080i25"), 0);
    EXPECT_EQ(standard->findText("custom"), -1);
}

// Runs once with the platform closed and once open, as the result must be the same. Each pass
// installs NTSC again because the one before it left PAL current.
TEST_F(HardwareSheetTest, PalAndOkGiveTheRasterAndLearnOnlyTheStandard)
{
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "platform open" : "platform closed");
        SetPlatformOpen(open);
        MakeCurrent(vs_ntsc);
        ASSERT_EQ(current_raster().Height(), 486);
        auto* preview = dynamic_cast<FAKE_TITLE*>(channels->GetPreviewDocument());
        ASSERT_NE(preview, nullptr);
        // Cleared before the sheet opens, so the "standard" call found at the end can only come
        // from this pass.
        preview->calls.clear();
        {
            HARDWARE_PROPERTY_SHEET sheet;
            // While the sheet lives, its working copy can be reached from outside. After the block
            // the same function gives null, which shows that the sheet's destructor withdraws it.
            EXPECT_EQ(hardware_working_copy(), sheet.Working());
            Choose(sheet.CommonPage()->StandardBox(), "pal");
            EXPECT_EQ(sheet.Working()->video_standard, vs_pal);
            // Nothing takes effect before OK.
            EXPECT_EQ(get_hardware()->video_standard, vs_ntsc);
            EXPECT_EQ(current_raster().Height(), 486);
            if (open)
                EXPECT_TRUE(sheet.grab().save(output_path("hardware_sheet_pal.png")));
            // accept() is called directly, without exec(), so no modal loop runs and the checks
            // can be made before and after it.
            sheet.accept();
            EXPECT_EQ(sheet.result(), QDialog::Accepted);
        }
        EXPECT_EQ(hardware_working_copy(), nullptr);
        EXPECT_EQ(get_hardware()->video_standard, vs_pal);
        EXPECT_EQ(current_raster().Width(), 720);
        EXPECT_EQ(current_raster().Height(), 576);
        // The stored settings follow the hardware, which is how a new standard outlives the run.
        EXPECT_EQ(GetSettings()->video_standard, vs_pal);
        // The keying flags the title commands set and the output stay as they were.
        EXPECT_EQ(get_hardware()->in_alpha, 1);
        EXPECT_EQ(get_hardware()->in_shaped, 1);
        EXPECT_EQ(get_hardware()->out_unshaped, 1);
        EXPECT_EQ(get_hardware()->out_widefill, 1);
        // Only the value that differs from the old settings is written. The four flags set by
        // MakeCurrent are 1 on both sides and so do not appear.
        EXPECT_EQ(learned(), QStringList{"edit @hardware video_standard=pal"});
        // The graphics took the new raster.
        EXPECT_TRUE(preview->calls.contains("standard"));
    }
}

// Opening a page loads and stores controls, and any rounding or default slipping in there would
// count as a change. The yuv source and the flags from MakeCurrent are the values most easily lost
// that way.
TEST_F(HardwareSheetTest, OkUntouchedChangesAndLearnsNothing)
{
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "platform open" : "platform closed");
        SetPlatformOpen(open);
        MakeCurrent(vs_ntsc, yuv);
        HARDWARE* before = get_hardware();
        // A second copy is needed for the content: comparing the current object with itself would
        // succeed even if it had been edited in place. The pointer shows that it was not replaced,
        // the clone that it was not altered.
        KPTR<HARDWARE> values(static_cast<HARDWARE*>(before->Clone()));
        // A precondition: the gain is unset, so a page that stored the scroll bar's position in
        // its place would be noticed below.
        ASSERT_EQ(values->in_composite_key_gain, unset_int);
        {
            HARDWARE_PROPERTY_SHEET sheet;
            // Opening stored the page: the copy is still the current settings' twin.
            EXPECT_TRUE(sheet.Working()->IsEquivalent(before));
            EXPECT_EQ(sheet.CommonPage()->InputSourceBox()->currentText(), "yuv");
            // The tick comes from in_alpha, which MakeCurrent set to 1.
            EXPECT_EQ(Item<QCheckBox>(sheet, PAGE::id_in_key_enabled)->isChecked(), true);
            sheet.accept();
        }
        EXPECT_EQ(get_hardware(), before);
        EXPECT_TRUE(get_hardware()->IsEquivalent(values.get()));
        EXPECT_TRUE(learned().isEmpty()) << learned().join('|').toStdString();
    }
}

// Two choices are made in a row, so the working copy has moved on more than once before it is
// thrown away.
TEST_F(HardwareSheetTest, CancelKeepsTheStandard)
{
    MakeCurrent(vs_ntsc);
    HARDWARE* before = get_hardware();
    {
        HARDWARE_PROPERTY_SHEET sheet;
        Choose(sheet.CommonPage()->StandardBox(), "pal");
        Choose(sheet.CommonPage()->StandardBox(), "1080i25");
        EXPECT_EQ(sheet.Working()->video_standard, vs_1080i25);
        sheet.reject();
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
    }
    EXPECT_EQ(get_hardware(), before);
    EXPECT_EQ(get_hardware()->video_standard, vs_ntsc);
    EXPECT_EQ(current_raster().Height(), 486);
    // Not only the current settings but also what was last put out must match the state before the
    // sheet.
    EXPECT_TRUE(hardware_applied_copy()->IsEquivalent(before));
    EXPECT_TRUE(learned().isEmpty());
}

// Choosing a PAL standard changes a yuv source to mii. The other rows show the limits: yuv stays
// under ntsc_16x9, and rgb and composite stay under PAL. The learned line names input_source only
// where it changed.
TEST_F(HardwareSheetTest, PalStandardTurnsYuvInputIntoMii)
{
    const struct {
        int32_t source;
        const char* standard;
        int32_t expected;
        const char* learned;
    } cases[] = {
        {yuv, "pal", mii, "edit @hardware video_standard=pal input_source=mii"},
        {yuv, "pal_16x9", mii, "edit @hardware video_standard=pal_16x9 input_source=mii"},
        {yuv, "ntsc_16x9", yuv, "edit @hardware video_standard=ntsc_16x9"},
        {rgb, "pal", rgb, "edit @hardware video_standard=pal"},
        {composite, "pal", composite, "edit @hardware video_standard=pal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standard);
        // Needed for each row, because OK made the row's standard and source current for the next
        // one.
        MakeCurrent(vs_ntsc, c.source);
        {
            HARDWARE_PROPERTY_SHEET sheet;
            Choose(sheet.CommonPage()->StandardBox(), c.standard);
            // The source changes as soon as the standard is chosen, in the copy and in the box
            // alike, and not only on OK.
            EXPECT_EQ(sheet.Working()->input_source, c.expected);
            EXPECT_EQ(sheet.CommonPage()->InputSourceBox()->currentData().toInt(), c.expected);
            sheet.accept();
        }
        EXPECT_EQ(get_hardware()->input_source, c.expected);
        EXPECT_EQ(learned(), QStringList{c.learned});
    }
}

TEST_F(HardwareSheetTest, ChangedControlsAreStoredLearnedAndReset)
{
    MakeCurrent(vs_ntsc);
    // MakeCurrent set the keying flags to 1. They are put to 0 on the current object before the
    // sheet copies it, so that ticking a box below is a real change.
    get_hardware()->in_alpha = 0;
    get_hardware()->in_shaped = 0;
    get_hardware()->genlock = 0;
    {
        HARDWARE_PROPERTY_SHEET sheet;
        // Without a video unshaper the output stays shaped and narrow.
        EXPECT_FALSE(Item(sheet, PAGE::id_out_shaped)->isEnabled());
        EXPECT_TRUE(Item<QCheckBox>(sheet, PAGE::id_out_shaped)->isChecked());
        // A gain never set shows an empty edit.
        EXPECT_EQ(Item<QLineEdit>(sheet, PAGE::id_key_gain_edit)->text(), "");
        // Disabled at first, as nothing on the page differs from the defaults. The genlock steps
        // below switch it on and off again.
        EXPECT_FALSE(sheet.ResetButton()->isEnabled());

        Item<QCheckBox>(sheet, PAGE::id_genlock)->setChecked(true);
        EXPECT_EQ(sheet.Working()->genlock, 1);
        EXPECT_TRUE(sheet.ResetButton()->isEnabled());
        // The reset must reach both the working copy and the box; if the box kept its tick, the
        // next store would write 1 again.
        sheet.ResetButton()->click();
        EXPECT_EQ(sheet.Working()->genlock, 0);
        EXPECT_FALSE(Item<QCheckBox>(sheet, PAGE::id_genlock)->isChecked());
        EXPECT_FALSE(sheet.ResetButton()->isEnabled());

        Item<QCheckBox>(sheet, PAGE::id_in_key_enabled)->setChecked(true);
        // The gain was unset, so this is its first value. The scroll bar and its edit show the
        // same number whichever of them is moved.
        Item<QScrollBar>(sheet, PAGE::id_key_gain)->setValue(20);
        EXPECT_EQ(Item<QLineEdit>(sheet, PAGE::id_key_gain_edit)->text(), "20");
        QLineEdit* fine = Item<QLineEdit>(sheet, PAGE::id_out_fine_delay_edit);
        fine->setText("2");
        // setText() does not send editingFinished, which Qt emits only on Enter or loss of focus,
        // so the test sends it to have the text taken over.
        emit fine->editingFinished();
        EXPECT_EQ(Item<QScrollBar>(sheet, PAGE::id_out_fine_delay)->value(), 2);
        // The Common page takes effect on OK only.
        EXPECT_EQ(get_hardware()->in_composite_key_gain, unset_int);
        sheet.accept();
    }
    EXPECT_EQ(get_hardware()->in_alpha, 1);
    EXPECT_EQ(get_hardware()->in_composite_key_gain, 20);
    EXPECT_EQ(get_hardware()->out_key_fine_delay, 2);
    // All changes of one OK go into a single line. Genlock is missing because the reset brought it
    // back to 0, its value when the sheet opened.
    EXPECT_EQ(learned(),
              QStringList{"edit @hardware in_alpha=1 in_composite_key_gain=20 out_key_fine_delay=2"});
}

// A page that applies live: one scroll bar for in_red_gain.
class GAIN_PAGE : public HARDWARE_PROPERTY_PAGE {
public:
    // The bar must exist, with its range, before LoadFrom puts a value into it. The range 0 to 63
    // covers the values used below, so none of them is clamped.
    explicit GAIN_PAGE(HARDWARE_PROPERTY_SHEET* sheet) : HARDWARE_PROPERTY_PAGE(sheet, QStringLiteral("Gains"))
    {
        bar = new QScrollBar(Qt::Horizontal, this);
        bar->setRange(0, 63);
        WatchScrollBar(bar);
        LoadFrom(*sheet->Working());
    }
    bool DiffersFromDefaults() const override { return false; }
    void LoadFrom(const HARDWARE& settings) override
    {
        // Filling the bar must not look like a user's move: the flag marks the loading, and the
        // blocker holds back the bar's signals.
        m_loading = true;
        const QSignalBlocker blocker(bar);
        // An unset gain has no place on the bar and is shown as 0. The position is read back into
        // loaded, so it holds what the bar really took after clamping.
        bar->setValue(settings.in_red_gain == unset_int ? 0 : settings.in_red_gain);
        loaded = bar->value();
        m_loading = false;
    }
    void StoreTo(HARDWARE& settings) override
    {
        // An untouched bar writes nothing. With an unset gain the bar and loaded are both 0, so
        // the field stays unset and does not become 0; moved to 30, it is stored as 30.
        if (bar->value() != loaded)
            settings.in_red_gain = bar->value();
    }
    void AppendCommandText(const HARDWARE& now, const HARDWARE& old, QString& text) const override
    {
        param_text_int(text, QStringLiteral("in_red_gain"), now.in_red_gain, old.in_red_gain);
    }
    void ResetFrom(const HARDWARE& defaults, HARDWARE& working) override
    {
        working.in_red_gain = defaults.in_red_gain;
        // Reloading moves the bar and also renews loaded, so a store right after the reset finds
        // no change.
        LoadFrom(working);
    }
    QScrollBar* bar = nullptr;
    int loaded = 0;
};

// While the slider is held, new values are kept back; letting go puts out the last one once. A
// change without a drag goes out at once. In both cases the current settings wait for OK.
TEST_F(HardwareSheetTest, APageAppliesLiveOncePerFinishedDrag)
{
    MakeCurrent(vs_ntsc);
    HARDWARE* current = get_hardware();
    // Cancel has to come first: OK leaves 31 in the current settings, while both passes expect the
    // gain to be unset until the sheet is closed.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        learned().clear();
        HARDWARE_PROPERTY_SHEET sheet;
        auto* page = new GAIN_PAGE(&sheet);
        sheet.AddPage(page);
        // Page 0 is the Common page, so the added one has index 1. It must be active before its
        // bar is moved.
        ASSERT_TRUE(sheet.SetActivePage(1));
        // Each time settings are put out the applied copy is a new object, so comparing this
        // pointer shows whether anything went out.
        const HARDWARE* applied = hardware_applied_copy();
        ASSERT_NE(applied, nullptr);

        // Stands for the mouse button going down on the slider. None of the three values that
        // follow may be put out until it is released.
        page->bar->setSliderDown(true);
        for (const int value : {10, 20, 30}) {
            page->bar->setValue(value);
            EXPECT_EQ(hardware_applied_copy(), applied) << value;
        }
        EXPECT_TRUE(sheet.LiveUpdateSuspended());
        page->bar->setSliderDown(false);
        ASSERT_NE(hardware_applied_copy(), applied);
        // 30 is the last position of the drag; 10 and 20 were never put out.
        EXPECT_EQ(hardware_applied_copy()->in_red_gain, 30);
        // Put out, not current.
        EXPECT_EQ(get_hardware()->in_red_gain, unset_int);

        // A step without a drag is put out at once.
        applied = hardware_applied_copy();
        page->bar->setValue(31);
        EXPECT_NE(hardware_applied_copy(), applied);
        EXPECT_EQ(hardware_applied_copy()->in_red_gain, 31);
        EXPECT_EQ(HARDWARE_PROPERTY_SHEET::RememberedPage(), 1);

        if (ok) {
            sheet.accept();
            EXPECT_EQ(get_hardware()->in_red_gain, 31);
            EXPECT_EQ(learned(), QStringList{"edit @hardware in_red_gain=31"});
        } else {
            sheet.reject();
            EXPECT_EQ(get_hardware(), current);
            // Cancel also has to take back what went out live: the applied gain was 31 and is
            // unset again, like the current one.
            EXPECT_TRUE(hardware_applied_copy()->IsEquivalent(current));
            EXPECT_TRUE(learned().isEmpty());
        }
    }
}

// Two situations are tried: a presenter without a person, and a macro started remotely while the
// normal presenter is in place. In both the menu command must return with no sheet shown and the
// settings untouched.
TEST_F(HardwareSheetTest, NotShownWhereNobodyCanAnswer)
{
    MakeCurrent(vs_ntsc);
    HARDWARE* before = get_hardware();
    const struct {
        const char* name;
        bool headless;
        bool remote;
    } cases[] = {{"headless", true, false}, {"remote macro", false, true}};
    bool shown = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the scope that may point to it, so it outlives that scope.
        HEADLESS_PRESENTER headless;
        PRESENTER_SCOPE scope(c.headless ? static_cast<PRESENTER*>(&headless) : &presenter);
        // The hooks are global. The untouched copy is kept to be put back before the checks; the
        // changed one serves this row only.
        const MESSAGE_POLICY_HOOKS policy = message_policy_hooks();
        MESSAGE_POLICY_HOOKS remote = policy;
        if (c.remote)
            remote.remote_macro_running = [] { return true; };
        set_message_policy_hooks(remote);
        presenter.statuses.clear();
        // A sheet that showed anyway is closed again, and counted.
        shown = false;
        // The timer fires only once events are handled. If a modal sheet did open, its own loop
        // would run this and close it, so the test fails and does not hang.
        QTimer::singleShot(0, [&shown] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown = true;
                modal->close();
            }
        });
        // The command counts as handled even though no sheet is opened.
        ASSERT_TRUE(channels->OnCommand(menu_hardware_sheet));
        set_message_policy_hooks(policy);
        // With no sheet opened the timer is still waiting. It is run off here, so it cannot close
        // a window of a later row.
        QCoreApplication::processEvents();
        EXPECT_FALSE(shown);
        EXPECT_EQ(hardware_working_copy(), nullptr);
        EXPECT_EQ(get_hardware(), before);
        // In the headless row the fixture's presenter is not the installed one, so its list is not
        // checked. value(0) gives an empty text if no status arrived, which fails the comparison
        // without a crash.
        if (!c.headless)
            EXPECT_EQ(presenter.statuses.value(0),
                      "The Hardware Settings sheet was not opened: nobody is there to fill it in");
    }
}
} // namespace
