// The object form of the motion window in the real program, run inside this process, as
// the operator uses it: the Object and Effect drop-downs stepped with the arrow keys (a
// Graphic after a Layer keeps every channel, empties and disables the layer edit), the
// side's radio buttons clicked, the conflict texts of the motion's objects, a plug-in or
// word motion whose drop-downs show no selection kept as it is by the next graphic event,
// the arrow button that pops up the program graphic's layer names, and a picture of both
// motion forms (build/test-output/motion_forms.png) in which ImageMagick reads the red of
// a layer that does not exist and the mark of an Ease button's picture.
#include "motion/easing_curve.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/forms/form_spin.h"
#include "motionedit/forms/mot_form_view.h"
#include "motionedit/forms/mot_param_form_view.h"
#include "motionedit/forms/range_edit.h"
#include "editviews/shaders/popup_list.h"
#include "shell/controls/ownerdraw_button.h"
#include "support/language_support.h"
#include "motion_window_fixture.h"
#include "support/tool_locale.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

namespace
{
// The ImageMagick colour of a pixel of a picture file: "r,g,b".
QString forms_pixel(const QString& path, QPoint at)
{
    QProcess tool;
    pin_tool_locale(tool);
    tool.start(QStringLiteral("convert"),
               {path, QStringLiteral("-format"), QStringLiteral("%[pixel:p{%1,%2}]").arg(at.x()).arg(at.y()),
                QStringLiteral("info:")});
    if (!tool.waitForFinished(60000))
        return QStringLiteral("no answer");
    const QString answer = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    const QRegularExpressionMatch rgb =
        QRegularExpression(QStringLiteral("^srgba?\\((\\d+),(\\d+),(\\d+)(,[0-9.]+)?\\)$")).match(answer);
    if (rgb.hasMatch())
        return QStringLiteral("%1,%2,%3").arg(rgb.captured(1), rgb.captured(2), rgb.captured(3));
    // ImageMagick names some colours.
    if (answer == QLatin1String("red"))
        return QStringLiteral("255,0,0");
    if (answer == QLatin1String("blue"))
        return QStringLiteral("0,0,255");
    return answer;
}

// The first pixel of the colour inside the rectangle of the picture; (-1, -1) when none.
QPoint find_colour(const QImage& image, const QRect& area, QRgb colour)
{
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return {x, y};
    return {-1, -1};
}

class ObjectForm : public ShownMotionWindow {
protected:
    void SetUp() override
    {
        ShowTheSample(1300, 560);
        if (HasFatalFailure())
            return;
        form = qobject_cast<MOT_FORM_VIEW*>(frame->Splitter()->Pane(MOT_SPLITTER::pane_form));
        ASSERT_NE(form, nullptr);
        base = static_cast<SPLINE_MOTION_DESC*>(document->GetCurrentObject()->GetMotion()->Clone());
    }

    SPLINE_MOTION_DESC* Motion() const { return static_cast<SPLINE_MOTION_DESC*>(base->Clone()); }

    // The motion made of these objects only, the last one current.
    void MakeMotion(const std::vector<MOTION_OBJ*>& objects)
    {
        while (document->GetObjectCount() > 0)
            document->RemoveObject(0);
        for (MOTION_OBJ* object : objects)
            document->AppendObject(object);
    }

    // The drop-down's row chosen with the arrow keys.
    static void Choose(QComboBox* combo, const QString& text)
    {
        ASSERT_TRUE(combo->isEnabled());
        combo->setFocus();
        const int target = combo->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        if (combo->currentIndex() < 0)
            QTest::keyClick(combo, Qt::Key_Home);
        for (int presses = 0; presses < 10 && combo->currentIndex() != target; ++presses)
            QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo->currentText(), text);
    }

    // Typed over the whole text, as the operator replaces a layer (emptying the edit first
    // would show "All Remaining").
    static void Overtype(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }

    QString ConflictText() const { return form->ConflictLabel()->text(); }

    MOT_FORM_VIEW* form = nullptr;
    KPTR<SPLINE_MOTION_DESC> base;
};

TEST_F(ObjectForm, GraphicAfterLayerKeepsTheChannels)
{
    ASSERT_EQ(document->GetCurrentKind(), MOTION_OBJ::kind_background);
    const KPTR<SPLINE_MOTION_DESC> before(Motion());
    ASSERT_TRUE(before->IsEquivalent(document->GetCurrentObject()->GetMotion()));
    EXPECT_FALSE(form->LayerEdit()->isEnabled());

    document->SetModified(false);
    Choose(form->ObjectCombo(), QStringLiteral("Layer"));
    ASSERT_EQ(document->GetCurrentKind(), MOTION_OBJ::kind_layer);
    EXPECT_TRUE(document->IsModified());
    EXPECT_TRUE(form->LayerEdit()->isEnabled());
    EXPECT_EQ(form->LayerEdit()->text(), "All Remaining");
    EXPECT_EQ(document->GetCurrentFirstLayer()->number, 0);
    EXPECT_TRUE(before->IsEquivalent(document->GetCurrentObject()->GetMotion()));

    // A layer typed by number is the object's layer.
    Overtype(form->LayerEdit(), QStringLiteral("3"));
    EXPECT_EQ(document->GetCurrentFirstLayer()->number, 3);
    EXPECT_EQ(document->GetCurrentFirstLayer()->kind, INT_STRING::kind_number);
    EXPECT_EQ(document->GetCurrentKind(), MOTION_OBJ::kind_layer);

    Choose(form->ObjectCombo(), QStringLiteral("Graphic"));
    ASSERT_EQ(document->GetCurrentKind(), MOTION_OBJ::kind_graphic);
    EXPECT_NE(dynamic_cast<GRAPHIC_MOTION_OBJ*>(document->GetCurrentObject()), nullptr);
    EXPECT_TRUE(form->LayerEdit()->text().isEmpty());
    EXPECT_FALSE(form->LayerEdit()->isEnabled());
    EXPECT_FALSE(form->LayerArrow()->isEnabled());
    EXPECT_TRUE(document->GetCurrentDetailRange().isEmpty());
    EXPECT_EQ(document->IsOutgoing(), 0);
    // Every channel, its curve, flags and references, and the timing came along.
    EXPECT_TRUE(before->IsEquivalent(document->GetCurrentObject()->GetMotion()));
}

TEST_F(ObjectForm, EffectAndSideChosenByTheOperator)
{
    Choose(form->EffectCombo(), QStringLiteral("Objectwipe"));
    EXPECT_EQ(document->GetMotionKind(), 3u);
    Choose(form->EffectCombo(), QStringLiteral("Screenwipe"));
    EXPECT_EQ(document->GetMotionKind(), 6u);

    ASSERT_EQ(document->IsOutgoing(), 0);
    QTest::mouseClick(form->SideButton(1), Qt::LeftButton);
    EXPECT_EQ(document->IsOutgoing(), 1);
    EXPECT_TRUE(form->SideButton(1)->isChecked());
    QTest::mouseClick(form->SideButton(0), Qt::LeftButton);
    EXPECT_EQ(document->IsOutgoing(), 0);
    // The object stayed what it was.
    EXPECT_EQ(document->GetCurrentKind(), MOTION_OBJ::kind_background);
    EXPECT_EQ(document->GetMotionKind(), 6u);
}

TEST_F(ObjectForm, ConflictTextsOfTheMotionsObjects)
{
    struct CASE {
        const char* what;
        std::function<std::vector<MOTION_OBJ*>()> objects;
        std::vector<const char*> texts; // per object, each made current in turn
    };
    const auto background = [this](int side) { return new BACKGROUND_MOTION_OBJ(side, Motion()); };
    const auto graphic = [this](int side) { return new GRAPHIC_MOTION_OBJ(side, Motion()); };
    const auto all_layers = [this](int side) { return new ALL_LAYERS_MOTION_OBJ(side, Motion()); };
    const auto layer = [this](int number, int side) {
        return new LAYER_MOTION_OBJ(LAYER_DESC(number), QString(), side, Motion());
    };
    const auto word = [this](int number, int side) {
        return new WORD_MOTION_OBJ(LAYER_DESC(number), QString(), side, Motion());
    };
    const char* none = "";
    const char* conflict = "Conflict - ignore action";
    const char* duplicate = "Duplicate - alternate actions";
    const CASE cases[] = {
        {"two backgrounds on preview", [&] { return std::vector<MOTION_OBJ*>{background(0), background(0)}; },
         {none, conflict}},
        {"backgrounds on either side", [&] { return std::vector<MOTION_OBJ*>{background(0), background(1)}; },
         {none, none}},
        {"a background with a graphic", [&] { return std::vector<MOTION_OBJ*>{graphic(0), background(0)}; },
         {none, conflict}},
        {"two word motions of one layer", [&] { return std::vector<MOTION_OBJ*>{word(2, 1), word(2, 1)}; },
         {duplicate, duplicate}},
        {"word motions of two layers", [&] { return std::vector<MOTION_OBJ*>{word(2, 1), word(3, 1)}; },
         {none, none}},
        {"All Remaining twice", [&] { return std::vector<MOTION_OBJ*>{layer(0, 0), layer(0, 0)}; },
         {none, conflict}},
        {"all layers twice", [&] { return std::vector<MOTION_OBJ*>{all_layers(0), all_layers(0)}; }, {none, none}},
    };
    for (const CASE& c : cases) {
        MakeMotion(c.objects());
        for (size_t n = 0; n < c.texts.size(); ++n) {
            document->SelectObject(int(n), nullptr, false);
            EXPECT_EQ(ConflictText(), c.texts[n]) << c.what << ", object " << n;
        }
    }

    // The operator makes the conflict: a layer motion after a background turned into a
    // second background.
    MakeMotion({background(0), layer(1, 0)});
    EXPECT_EQ(ConflictText(), "");
    Choose(form->ObjectCombo(), QStringLiteral("Background"));
    EXPECT_EQ(document->GetCurrentKind(), MOTION_OBJ::kind_background);
    EXPECT_EQ(ConflictText(), conflict);
}

TEST_F(ObjectForm, ObjectsTheDropDownsDoNotOfferAreKeptByTheNextGraphicEvent)
{
    MakeMotion({new WORD_MOTION_OBJ(LAYER_DESC(2), QString(), 0, Motion())});
    document->GetCurrentObject()->GetMotion()->motion_kind = 7;
    document->SelectObject(0, nullptr, false);
    EXPECT_EQ(form->EffectCombo()->currentIndex(), -1);
    EXPECT_EQ(form->ObjectCombo()->currentIndex(), -1);
    EXPECT_EQ(form->LayerEdit()->text(), "");
    document->SetModified(false);

    // A graphic event runs a save exchange: the object and its effect stay.
    graphic_notifier().Notify(nullptr, 9276, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr);
    EXPECT_EQ(document->GetCurrentKind(), MOTION_OBJ::kind_word);
    EXPECT_EQ(document->GetMotionKind(), 7u);
    EXPECT_EQ(document->GetCurrentFirstLayer()->number, 2);
    EXPECT_FALSE(document->IsModified());
}

TEST_F(ObjectForm, TheArrowPopsUpTheProgramGraphicsLayerNames)
{
    // A layer motion on program, with no named layer there yet: the arrow stays off.
    MakeMotion({new LAYER_MOTION_OBJ(LAYER_DESC(1), QString(), 1, Motion())});
    EXPECT_TRUE(form->LayerEdit()->isEnabled());
    EXPECT_FALSE(form->LayerArrow()->isEnabled());

    ASSERT_TRUE(ktest::run_text(QStringLiteral("view_show program\n"
                                               "rectangle box=(fbox 10 -10 -100 100) layer_name=\"Title\"\n"
                                               "rectangle box=(fbox 20 -20 -100 100) layer_name=\"Tag\"\n"))
                    .error.isEmpty());
    document->SelectObject(0, nullptr, false);
    ASSERT_TRUE(form->LayerArrow()->isEnabled());
    EXPECT_EQ(form->LayerEdit()->text(), "1");
    EXPECT_TRUE(form->LayerEdit()->TextNamesALayer());

    QTest::mouseClick(form->LayerArrow(), Qt::LeftButton);
    POPUP_LIST_CTRL* list = form->LayerList();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "Tag");
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }));
    EXPECT_EQ(form->LayerEdit()->text(), "Tag");
    EXPECT_EQ(document->GetCurrentFirstLayer()->text, "Tag");

    // The spin steps from the name to the layer after it: there is none, so its number,
    // which names no layer (red).
    const LAYER_LOOKUP_HOOKS& hooks = layer_lookup_hooks();
    const ARCHIVE_DOCUMENT* program = hooks.channel_document(-6);
    ASSERT_NE(program, nullptr);
    const int count = hooks.layer_count(program);
    ASSERT_EQ(hooks.layer_name(program, count), "Tag");
    QTest::mouseClick(form->LayerSpin()->UpButton(), Qt::LeftButton);
    EXPECT_EQ(form->LayerEdit()->text(), QString::number(count + 1));
    EXPECT_EQ(document->GetCurrentFirstLayer()->number, count + 1);
    EXPECT_FALSE(form->LayerEdit()->TextNamesALayer());
}

TEST_F(ObjectForm, PictureOfBothFormsShowsTheirColours)
{
    // Both forms side by side: the parameter form in the channel tree's place.
    auto* param_form = qobject_cast<MOT_PARAM_FORM_VIEW*>(frame->Splitter()->ReplaceView(
        MOT_SPLITTER::pane_tree, QStringLiteral("MOT_PARAM_FORM_VIEW"), document));
    ASSERT_NE(param_form, nullptr);
    frame->Splitter()->setSizes({120, 180, 220, 300, 300});
    MakeMotion({new LAYER_MOTION_OBJ(LAYER_DESC(1), QString(), 0, Motion())});
    const KPTR<CURVE> eased(new ACCELERATE_CURVE(0.0, 1.0));
    document->SetChannelCurve(eased.get(), nullptr, document->GetParam(10));
    Overtype(form->LayerEdit(), QStringLiteral("Missing"));
    ASSERT_FALSE(form->LayerEdit()->TextNamesALayer());
    QPushButton* ease = param_form->EaseButton(MOT_PARAM_FORM_VIEW::id_ease_opacity);
    ASSERT_NE(ease, nullptr);
    const int picture = param_form->EasePicture(MOT_PARAM_FORM_VIEW::id_ease_opacity);
    ASSERT_NE(picture, 0);
    ASSERT_NE(picture, 440);

    QWidget* splitter = frame->Splitter();
    const QImage shot = splitter->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../test-output/motion_forms.png"));
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(shot.save(path));

    // The layer that does not exist is written in pure red.
    const QRect edit(form->LayerEdit()->mapTo(splitter, QPoint(0, 0)), form->LayerEdit()->size());
    const QPoint red = find_colour(shot, edit, qRgb(255, 0, 0));
    ASSERT_GE(red.x(), 0) << "no red in the layer edit";
    EXPECT_EQ(forms_pixel(path, red), "255,0,0");

    // The Ease button's picture stands in the middle of the button, its mark where the
    // picture puts it (a pixel of give either way for the style's centring).
    const QPoint icon = ease->mapTo(splitter, ease->rect().center()) - QPoint(8, 8);
    const QPoint mark = icon + ease_mark_pixel(picture);
    const QPoint found = find_colour(shot, QRect(mark - QPoint(1, 1), QSize(3, 3)), ease_mark_colour);
    ASSERT_GE(found.x(), 0) << "no mark near " << mark.x() << "," << mark.y();
    EXPECT_EQ(forms_pixel(path, found), "0,0,255");

    // A layer that exists is not red.
    Overtype(form->LayerEdit(), QStringLiteral("0"));
    EXPECT_EQ(form->LayerEdit()->text(), "All Remaining");
    const QImage good = splitter->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString good_path = QFileInfo(path).path() + QStringLiteral("/motion_forms_named.png");
    ASSERT_TRUE(good.save(good_path));
    EXPECT_EQ(find_colour(good, edit, qRgb(255, 0, 0)).x(), -1);
    EXPECT_NE(forms_pixel(good_path, red), "255,0,0");
}
} // namespace
