// Shader swatches by their pixels and clicks: a colour drawn solid and set twice drawn
// once, ramps and kind icons by the face's width, paints held back while something plays
// and made afterwards; ramp buttons' quadrants and corner colours from real clicks; the
// eyedropper released over a swatch, a ramp and a plain window.
#include "editviews/shaders/shader_buttons.h"
#include "editviews_fixture.h"
#include "klang/kval.h"
#include "platform/private_message.h"
#include "pixels/color_shader.h"
#include "pixels/kcolor.h"
#include "render/keyhole.h"
#include "render/ramp.h"
#include "model/detail_states.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "model/title_links.h"
#include "render/clip_shader.h"
#include "render/details.h"
#include "shell/controls/fcontrols.h"
#include "support/language_support.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

namespace
{
QColor at(const QImage& image, QPoint p)
{
    return QColor(image.pixel(p));
}

bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The commands the buttons send to the main window, put back when the test ends.
struct COMMANDS_SCOPE {
    OWNERDRAW_HOOKS saved = ownerdraw_hooks();
    QList<int> commands;
    COMMANDS_SCOPE()
    {
        OWNERDRAW_HOOKS hooks;
        hooks.send_command = [this](int command) { commands << command; };
        set_ownerdraw_hooks(hooks);
    }
    ~COMMANDS_SCOPE() { set_ownerdraw_hooks(saved); }
};

// Whether the swatches wait, answered by the test; the main frame's answer again after.
struct PLAYING_SCOPE {
    bool playing = false;
    std::function<bool()> saved;
    PLAYING_SCOPE() { saved = set_swatch_playing_query([this] { return playing; }); }
    ~PLAYING_SCOPE() { set_swatch_playing_query(saved); }
};

class ShaderButtons : public ::testing::Test {
protected:
    void SetUp() override { language = std::make_unique<LANGUAGE_SCOPE>(true); }
    void TearDown() override { language.reset(); }

    template <class T>
    KPTR<T> Make(const QString& text)
    {
        const ktest::TEXT_RESULT result = ktest::run_text(text);
        EXPECT_TRUE(result.error.isEmpty()) << qPrintable(text) << ": " << qPrintable(result.error);
        return KPTR<T>(result.value.type == KT::OBJ ? dynamic_cast<T*>(k_object_or_null(result.value)) : nullptr);
    }
    // Red, green, blue and yellow corners (top left, top right, bottom left, bottom right).
    KPTR<RAMP> FourCorners()
    {
        return Make<RAMP>(QStringLiteral(
            "ramp (rgb 100. 0. 0.) (rgb 0. 100. 0.) (rgb 0. 0. 100.) (rgb 100. 100. 0.)"));
    }

    std::unique_ptr<LANGUAGE_SCOPE> language;
    PLAYING_SCOPE playing;
};

TEST_F(ShaderButtons, AColourIsDrawnSolidAndTheSameColourTwiceChangesNothing)
{
    SHADER_BUTTON button;
    button.resize(40, 30);
    // New: opaque white, answered to the eyedropper as itself.
    const QImage first = button.Render(0);
    EXPECT_EQ(at(first, {20, 15}), QColor(255, 255, 255));
    ASSERT_NE(button.GetColorAt(0, 0), nullptr);

    KPTR<KCOLOR> orange = new KCOLOR(RGBA(0, 128, 255, 255));
    button.SetShader(orange.get());
    SHADER* kept = button.GetSwatchShader();
    EXPECT_NE(kept, orange.get());   // a copy
    KPTR<KCOLOR> same = new KCOLOR(RGBA(0, 128, 255, 255));
    button.SetShader(same.get());
    EXPECT_EQ(button.GetSwatchShader(), kept);

    const QImage image = button.Render(0);
    const QRect face = button.ContentRect();
    for (QPoint p : {face.topLeft(), face.bottomRight(), face.center()})
        EXPECT_EQ(at(image, p), QColor(255, 128, 0)) << p.x() << "," << p.y();
    EXPECT_EQ(reinterpret_cast<KCOLOR*>(send_private_message(&button, WM_QUERY_COLOR_AT, 3, 3)), kept);

    // Shown: a second equal colour asks for no paint.
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QApplication::processEvents();
    const int drawn = button.DrawCount();
    button.SetShader(same.get());
    QApplication::processEvents();
    EXPECT_EQ(button.DrawCount(), drawn);
    KPTR<KCOLOR> blue = new KCOLOR(RGBA(255, 0, 0, 255));
    button.SetShader(blue.get());
    QApplication::processEvents();
    EXPECT_EQ(button.DrawCount(), drawn + 1);
}

TEST_F(ShaderButtons, ARampIsRenderedOnceToTheFaceAndIsNoColourForTheEyedropper)
{
    KPTR<RAMP> ramp = FourCorners();
    ASSERT_TRUE(ramp);
    SHADER_BUTTON button;
    button.resize(60, 40);
    button.SetShader(ramp.get());
    const QImage image = button.Render(0);
    const QRect face = button.ContentRect();
    EXPECT_EQ(button.CachedPicture().size(), face.size());
    EXPECT_TRUE(near(at(image, face.topLeft()), QColor(255, 0, 0), 20));
    EXPECT_TRUE(near(at(image, face.topRight()), QColor(0, 255, 0), 20));
    EXPECT_TRUE(near(at(image, face.bottomLeft()), QColor(0, 0, 255), 20));
    EXPECT_TRUE(near(at(image, face.bottomRight()), QColor(255, 255, 0), 20));
    const qint64 cached = button.CachedPicture().cacheKey();
    button.Render(0);
    EXPECT_EQ(button.CachedPicture().cacheKey(), cached);
    EXPECT_EQ(button.GetColorAt(face.center().x(), face.center().y()), nullptr);

    // Another shader drops the picture.
    KPTR<KCOLOR> grey = new KCOLOR(RGBA(80, 80, 80, 255));
    button.SetShader(grey.get());
    EXPECT_TRUE(button.CachedPicture().isNull());
}

TEST_F(ShaderButtons, KeyholeAndVideoShowTheSmallIconOnNarrowSwatchesAndTheLargeOneOnWide)
{
    KPTR<SHADER> keyhole = new KEYHOLE();
    KPTR<SHADER> video = new VIDEO_SHDR();
    struct ROW {
        SHADER* shader;
        int width;
        int icon;
        QSize size;
    } rows[] = {
        {keyhole.get(), 30, 294, {20, 18}},
        {keyhole.get(), 40, 293, {37, 26}},
        {keyhole.get(), 36, 294, {20, 18}},
        {video.get(), 30, 291, {20, 18}},
        {video.get(), 40, 290, {37, 26}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.icon);
        SHADER_BUTTON button;
        // The width is the face's: the raised frame takes 7 pixels.
        button.resize(row.width + 7, 32);
        button.SetShader(row.shader);
        const QImage image = button.Render(0);
        const QRect face = button.ContentRect();
        ASSERT_EQ(face.width(), row.width);
        const QImage icon = shader_kind_bitmap(row.icon);
        ASSERT_EQ(icon.size(), row.size);
        // Copied at the face's top-left, clipped to the face, never stretched.
        int checked = 0;
        for (int y = 0; y < std::min(face.height(), icon.height()); ++y)
            for (int x = 0; x < std::min(face.width(), icon.width()); ++x, ++checked)
                ASSERT_EQ(image.pixel(face.topLeft() + QPoint(x, y)), icon.pixel(x, y)) << x << "," << y;
        EXPECT_GT(checked, 0);
    }
    // Keyhole and video icons differ, and so do the two sizes.
    EXPECT_NE(shader_kind_bitmap(293), shader_kind_bitmap(290));
    EXPECT_NE(shader_kind_bitmap(294).size(), shader_kind_bitmap(293).size());
}

TEST_F(ShaderButtons, WhileSomethingPlaysPaintsWaitAndArePaintedAfterwards)
{
    SHADER_BUTTON button;
    button.resize(40, 30);
    button.show();
    QApplication::processEvents();
    const int drawn = button.DrawCount();

    playing.playing = true;
    KPTR<KCOLOR> red = new KCOLOR(RGBA(0, 0, 255, 255));
    button.SetShader(red.get());
    button.repaint();
    EXPECT_EQ(button.DrawCount(), drawn);
    EXPECT_TRUE(button.IsPaintPostponed());

    playing.playing = false;
    button.RedrawIfPostponed();
    EXPECT_EQ(button.DrawCount(), drawn + 1);
    EXPECT_FALSE(button.IsPaintPostponed());
    // Nothing postponed: nothing painted.
    button.RedrawIfPostponed();
    EXPECT_EQ(button.DrawCount(), drawn + 1);
}

TEST_F(ShaderButtons, ARampButtonClickGivesTheQuadrantsCornerAndTheCommand)
{
    COMMANDS_SCOPE hooks;
    KPTR<RAMP> ramp = FourCorners();
    ASSERT_TRUE(ramp);
    QWidget form;
    form.resize(200, 100);
    RAMP_BUTTON button(&form);
    QWidget* item = new QWidget(&form);
    set_dlg_item_id(item, 802);
    item->setGeometry(10, 10, 45, 35);
    ASSERT_TRUE(button.SubclassItem(802, &form, 0));
    button.SetRightClickCommand(947);
    button.SetRamp(ramp.get());
    form.show();
    QApplication::processEvents();

    const QRect face = button.FaceRect();
    const int half_w = face.width() / 2, half_h = face.height() / 2;
    struct ROW {
        QPoint in_face;
        int quadrant;
        KCOLOR* corner;
    } rows[] = {
        {{1, 1}, 0, ramp->TopLeft()},
        {{face.width() - 2, 1}, 1, ramp->TopRight()},
        {{1, face.height() - 2}, 2, ramp->BottomLeft()},
        {{face.width() - 2, face.height() - 2}, 3, ramp->BottomRight()},
        // The middle lines count as the upper and the left half.
        {{half_w, half_h}, 0, ramp->TopLeft()},
        {{half_w + 1, half_h + 1}, 3, ramp->BottomRight()},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.quadrant);
        hooks.commands.clear();
        QTest::mouseClick(&button, Qt::LeftButton, {}, face.topLeft() + row.in_face);
        EXPECT_EQ(hooks.commands, QList<int>{802});
        EXPECT_EQ(button.LastClick(), row.in_face);
        EXPECT_EQ(button.GetQuadrant(), row.quadrant);
        KCOLOR* corner = button.GetCornerColor();
        ASSERT_NE(corner, nullptr);
        EXPECT_TRUE(corner->IsEquivalent(row.corner));
    }
    // The right button sends its own command; outside the face nothing happens.
    hooks.commands.clear();
    QTest::mouseClick(&button, Qt::RightButton, {}, face.topLeft() + QPoint(2, 2));
    EXPECT_EQ(hooks.commands, QList<int>{947});
    hooks.commands.clear();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(hooks.commands.isEmpty());

    // The drawn face is the ramp; the colour query reads it.
    const QImage image = button.Render(0);
    EXPECT_TRUE(near(at(image, face.bottomRight()), QColor(255, 255, 0), 20));
    KCOLOR* read = button.GetColorAt(face.left(), face.top());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(near(QColor(read->Pixel().red, read->Pixel().green, read->Pixel().blue), QColor(255, 0, 0), 20));
    EXPECT_EQ(button.GetColorAt(-5, -5), nullptr);
}

TEST_F(ShaderButtons, TheEyedropperTakesASwatchsColourARampsPixelAndElseTheScreen)
{
    struct FORM : QWidget {
        QList<intptr_t> notices;
        bool event(QEvent* event) override
        {
            if (event->type() == PRIVATE_MESSAGE::EventType()) {
                auto* message = static_cast<PRIVATE_MESSAGE*>(event);
                if (message->number == WM_CONTROL_COMMAND)
                    notices << message->first;
            }
            return QWidget::event(event);
        }
    } form;
    struct PLAIN : QWidget {
        using QWidget::QWidget;
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(10, 200, 30)); }
    };
    form.resize(300, 120);
    QWidget* item = new QWidget(&form);
    set_dlg_item_id(item, 1921);
    item->setGeometry(5, 5, 40, 30);
    EYEBUT eye(&form);
    ASSERT_TRUE(eye.AutoLoad(1921, &form));
    EXPECT_EQ(eye.GetColor(), nullptr);
    // It shows a pipette, not an empty box, in the place the form gave the item.
    EXPECT_EQ(eye.geometry(), QRect(5, 5, 40, 30));
    const QImage shown = eye.Render(0);
    int dark = 0;
    for (int y = 4; y < shown.height() - 4; ++y)
        for (int x = 4; x < shown.width() - 4; ++x)
            dark += qGray(shown.pixel(x, y)) < 80 ? 1 : 0;
    EXPECT_GT(dark, 20);

    SHADER_BUTTON swatch(&form);
    swatch.setGeometry(60, 5, 40, 30);
    KPTR<KCOLOR> orange = new KCOLOR(RGBA(0, 128, 255, 255));
    swatch.SetShader(orange.get());
    RAMP_BUTTON ramp_button(&form);
    ramp_button.setGeometry(110, 5, 60, 40);
    KPTR<RAMP> ramp = FourCorners();
    ramp_button.SetRamp(ramp.get());
    PLAIN plain(&form);
    plain.setGeometry(180, 5, 50, 50);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Pressed on the eyedropper, released over the swatch: the swatch's own colour object.
    QTest::mousePress(&eye, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&eye, Qt::LeftButton, {}, eye.mapFromGlobal(swatch.mapToGlobal(QPoint(15, 12))));
    ASSERT_NE(eye.GetColor(), nullptr);
    EXPECT_EQ(eye.GetColor(), swatch.GetSwatchShader());
    ASSERT_EQ(form.notices.size(), 1);
    EXPECT_EQ(form.notices[0], (intptr_t(EYEBUT::picked_notification) << 16) | 1921);

    // Over the ramp button: the rendered ramp there.
    ramp_button.Render(0);
    const QRect face = ramp_button.FaceRect();
    ASSERT_TRUE(eye.PickAt(ramp_button.mapToGlobal(face.bottomRight())));
    const RGBA from_ramp = eye.GetColor()->Pixel();
    EXPECT_TRUE(near(QColor(from_ramp.red, from_ramp.green, from_ramp.blue), QColor(255, 255, 0), 20));

    // Over anything else: the pixel, opaque.
    ASSERT_TRUE(eye.PickAt(plain.mapToGlobal(QPoint(20, 20))));
    const RGBA pixel = eye.GetColor()->Pixel();
    EXPECT_EQ(QColor(pixel.red, pixel.green, pixel.blue), QColor(10, 200, 30));
    EXPECT_EQ(pixel.alpha, 255);
    EXPECT_EQ(form.notices.size(), 3);

    // Released on itself: no pick, no notice.
    QTest::mousePress(&eye, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&eye, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(form.notices.size(), 3);
}
} // namespace

namespace
{
TEST_F(ShaderButtons, TheBackgroundSwatchShowsClearsAndSetsTheGraphicsBackground)
{
    KGEN_DOC* graphic = get_kgen_doc();
    ASSERT_NE(graphic, nullptr);
    SCREEN_SHADER_BUTTON swatch;
    swatch.resize(40, 30);
    EXPECT_EQ(swatch.GetName(), QStringLiteral("background"));
    EXPECT_EQ(swatch.AcceptsFrameBufferTexture(), 1);
    if (!graphic->IsBackgroundHidden())
        swatch.Toggle();
    ASSERT_TRUE(graphic->IsBackgroundHidden());
    EXPECT_EQ(swatch.GetCheck(), 0);

    // Shown with the swatch's shader, then cleared.
    KPTR<KCOLOR> orange = new KCOLOR(RGBA(0, 128, 255, 255));
    swatch.SHADER_BUTTON::SetShader(orange.get());
    swatch.Toggle();
    EXPECT_FALSE(graphic->IsBackgroundHidden());
    EXPECT_EQ(swatch.GetCheck(), 1);
    ASSERT_NE(graphic->GetBackgroundShader(), nullptr);
    EXPECT_TRUE(graphic->GetBackgroundShader()->IsEquivalent(orange.get()));
    swatch.Toggle();
    EXPECT_TRUE(graphic->IsBackgroundHidden());
    EXPECT_EQ(swatch.GetCheck(), 0);

    // Activated while hidden: the background shows again with the shader it had.
    swatch.Activate();
    EXPECT_FALSE(graphic->IsBackgroundHidden());
    EXPECT_TRUE(swatch.GetShader()->IsEquivalent(orange.get()));

    // Given a shader by the shader window: the background takes it and the swatch shows it.
    KPTR<KCOLOR> blue = new KCOLOR(RGBA(255, 0, 0, 255));
    swatch.SetShader(static_cast<SHADER*>(blue.get()));
    EXPECT_TRUE(graphic->GetBackgroundShader()->IsEquivalent(blue.get()));
    const QImage image = swatch.Render(0);
    EXPECT_EQ(at(image, swatch.ContentRect().center()), QColor(0, 0, 255));
    // Null clears the shown background.
    swatch.ApplyShader(nullptr);
    EXPECT_TRUE(graphic->IsBackgroundHidden());
}

// ---- the detail swatches ----

// A field of two letters, all selected with a face of their own each, and the face
// details of the selected nodes.
class DetailSwatch : public ShaderButtons {
protected:
    void SetUp() override
    {
        ShaderButtons::SetUp();
        graphic = get_kgen_doc();
        ASSERT_NE(graphic, nullptr);
        ASSERT_NE(ktest::typed_field(QStringLiteral("ab")), nullptr);
        for (const char* line : {"text_cursor home", "select letters", "face_shader (rgb 100 0 0)"})
            ASSERT_EQ(ktest::run_text(QString::fromLatin1(line)).error, QString()) << line;
        for (KNODE* node = graphic->GetRootIfAny(); node; node = node->GetNode('n', false))
            if (auto* selected = dynamic_cast<DNODE*>(node); selected && selected->IsSelected())
                if (DETAIL* detail = selected->GetLook() ? selected->GetLook()->FindDetail(face) : nullptr)
                    faces.push_back(detail);
        ASSERT_GE(faces.size(), 2u);
        ASSERT_EQ(std::count(faces.begin(), faces.end(), faces[0]), 1) << "the first letter's look is its own";
    }
    void Hide(uint8_t first, uint8_t others)
    {
        for (DETAIL* detail : faces)
            detail->hide = detail == faces[0] ? first : others;
    }

    const uint32_t face = kclass_code("face");
    KGEN_DOC* graphic = nullptr;
    std::vector<DETAIL*> faces;
};

TEST_F(DetailSwatch, TheCheckCountsShownDetailsAndTheMenuStateHiddenOnesWithoutMovingAnything)
{
    DETAIL_SHADER_BUTTON swatch(face);
    DNODE* current = graphic->GetCurrentNode();
    const int selected = graphic->GetSelectedCount();
    struct CASE {
        uint8_t first_hidden, others_hidden;
        int shown, hidden;
    };
    // None hidden: all shown; all hidden: none shown; one of them: both mixed.
    for (const CASE& c : {CASE{0, 0, 1, 0}, CASE{1, 1, 0, 1}, CASE{1, 0, 2, 2}, CASE{0, 1, 2, 2}}) {
        Hide(c.first_hidden, c.others_hidden);
        SCOPED_TRACE(testing::Message() << int(c.first_hidden) << int(c.others_hidden));
        EXPECT_EQ(swatch.GetCheck(), c.shown);
        EXPECT_EQ(graphic->GetDetailShownState(face), c.shown);
        EXPECT_EQ(graphic_detail_state(graphic, face), c.hidden);
        const DETAIL_COUNTS counts = count_selected_details(*graphic, face);
        EXPECT_EQ(counts.shown + counts.hidden, counts.selected) << "every selected letter has a face";
    }
    Hide(0, 0);
    // A detail the letters lack is neither shown nor hidden.
    DETAIL_SHADER_BUTTON edge(kclass_code("edg "));
    EXPECT_EQ(edge.GetCheck(), 0);
    EXPECT_EQ(graphic_detail_state(graphic, kclass_code("edg ")), 0);
    EXPECT_EQ(graphic->GetCurrentNode(), current);
    EXPECT_EQ(graphic->GetSelectedCount(), selected);

    // Without a selection the style answers.
    graphic->SelectAll(false);
    LOOK* style = title_style_link().CurrentLook();
    ASSERT_NE(style, nullptr);
    DETAIL* style_face = style->FindDetail(face);
    ASSERT_NE(style_face, nullptr);
    EXPECT_EQ(swatch.GetCheck(), 1);
    style_face->hide = 1;
    EXPECT_EQ(swatch.GetCheck(), 0);
    EXPECT_EQ(graphic_detail_state(graphic, face), 1);
    style_face->hide = 0;
}

TEST_F(DetailSwatch, AClickHidesADetailShownEverywhereAndShowsAMixedOneWithTheSwatchsShader)
{
    DETAIL_SHADER_BUTTON swatch(face);
    swatch.resize(40, 30);
    KPTR<KCOLOR> blue = new KCOLOR(RGBA(255, 0, 0, 255));
    swatch.SHADER_BUTTON::SetShader(blue.get());
    swatch.Refresh();
    ASSERT_EQ(swatch.GetCheck(), 1);
    const KPTR<SHADER> kept(swatch.GetShader());
    ASSERT_TRUE(kept);

    // Shown on every selected letter: gone from all, the swatch keeps its colour.
    swatch.Toggle();
    EXPECT_EQ(swatch.GetCheck(), 0);
    ASSERT_TRUE(swatch.GetShader());
    EXPECT_TRUE(swatch.GetShader()->IsEquivalent(kept.get()));
    // Shown again with it.
    swatch.Toggle();
    EXPECT_EQ(swatch.GetCheck(), 1);

    // Mixed: shown on all of them with the swatch's shader.
    std::vector<DETAIL*> now;
    for (KNODE* node = graphic->GetRootIfAny(); node; node = node->GetNode('n', false))
        if (auto* selected = dynamic_cast<DNODE*>(node); selected && selected->IsSelected())
            now.push_back(selected->GetLook()->FindDetail(face));
    ASSERT_GE(now.size(), 2u);
    now[0]->hide = 1;
    ASSERT_EQ(swatch.GetCheck(), 2);
    swatch.Toggle();
    EXPECT_EQ(swatch.GetCheck(), 1);
    for (KNODE* node = graphic->GetRootIfAny(); node; node = node->GetNode('n', false))
        if (auto* selected = dynamic_cast<DNODE*>(node); selected && selected->IsSelected()) {
            const DETAIL* detail = selected->GetLook()->FindDetail(face);
            ASSERT_NE(detail, nullptr);
            EXPECT_TRUE(detail->Shader() && detail->Shader()->IsEquivalent(kept.get()));
        }
}

TEST_F(DetailSwatch, GivenAShaderItRunsTheDetailsCommandAndANullShaderChangesNothing)
{
    struct NAME {
        const char* tag;
        const char* name;
    };
    for (const NAME& row : {NAME{"face", "face"}, NAME{"edg ", "edge"}, NAME{"shad", "shadow"},
                            NAME{"ulin", "underline"}, NAME{"frm ", "frame"}})
        EXPECT_EQ(DETAIL_SHADER_BUTTON(kclass_code(row.tag)).GetName(), QString::fromLatin1(row.name));

    DETAIL_SHADER_BUTTON swatch(face);
    KPTR<KCOLOR> green = new KCOLOR(RGBA(0, 255, 0, 255));
    swatch.SetShader(static_cast<SHADER*>(green.get()));
    for (DETAIL* detail : faces) {
        ASSERT_NE(detail->Shader(), nullptr);
        EXPECT_TRUE(detail->Shader()->IsEquivalent(green.get()));
    }
    ASSERT_NE(swatch.GetShader(), nullptr);
    EXPECT_TRUE(swatch.GetShader()->IsEquivalent(green.get()));
    // A shader the editor could not make: no hidden face, nothing else.
    swatch.SetShader(static_cast<SHADER*>(nullptr));
    EXPECT_EQ(swatch.GetCheck(), 1);
    EXPECT_TRUE(faces[1]->Shader()->IsEquivalent(green.get()));

    // Without an underline in the style the underline swatch shows the face's shader.
    graphic->SelectAll(false);
    LOOK* style = title_style_link().CurrentLook();
    ASSERT_NE(style, nullptr);
    ASSERT_EQ(style->FindDetail(kclass_code("ulin")), nullptr);
    DETAIL_SHADER_BUTTON underline(kclass_code("ulin"));
    underline.Refresh();
    ASSERT_NE(underline.GetShader(), nullptr);
    EXPECT_TRUE(underline.GetShader()->IsEquivalent(style->FindDetail(face)->Shader()));
}

TEST_F(ShaderButtons, AClipShowsItsIconAndItsPictureInsideTheEdges)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clip0001.bmp"));
    ASSERT_TRUE(ktest::solid_picture_file(path, QSize(64, 48), QColor(250, 20, 30)));
    KPTR<CLIP_SHDR> clip(new CLIP_SHDR(path, 1, 0, 0, 0, 0, 0, 25.0));
    struct SIZE_ROW {
        int width;
        int border;
    };
    // The 37 x 26 icon on a 40 pixel face leaves 10 pixels of border, the 20 x 18 one 6.
    for (const SIZE_ROW& row : {SIZE_ROW{40, 10}, SIZE_ROW{30, 6}}) {
        SHADER_BUTTON button;
        button.resize(row.width + 7, 40);
        button.SetShader(clip.get());
        const QImage image = button.Render(0);
        const QRect face = button.ContentRect();
        ASSERT_EQ(face.width(), row.width);
        SCOPED_TRACE(face.width());
        // The picture over the middle, the icon at the left edge.
        EXPECT_TRUE(near(at(image, face.center()), QColor(250, 20, 30), 12)) << qPrintable(at(image, face.center()).name());
        EXPECT_EQ(button.CachedPicture().size(), QSize(face.width() - row.border, face.height() - 4));
        EXPECT_FALSE(near(at(image, face.topLeft()), QColor(250, 20, 30), 12));
    }
}
} // namespace
