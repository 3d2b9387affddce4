// The current style document: its defaults and the fall-back to style preset 1, the
// detail index rules, undo records and change notifications, the .sty file and memory
// images, Render and Save Style with its glyph table, and how typing, the text cursor,
// the fonts of the language and the style window's caption reach it.
#include "core/memfile.h"
#include "klang/preference.h"
#include "editviews/style/style_doc.h"
#include "editviews/textinput/keyboard_layouts.h"
#include "editviews_fixture.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "render/details.h"
#include "render/font.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "pixels/shader.h"
#include "shell/doc_manager.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "support/special_files.h"
#include "support/test_env.h"
#include "support/undo_scope.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>
#include <set>

// A glyph descriptor of the tests' own, standing for a rendered letter of a style.
class TEST_STYLE_GLYPH : public GLYPH_DESC {
    DECLARE_KCLASS(TEST_STYLE_GLYPH)

public:
    TEST_STYLE_GLYPH() : GLYPH_DESC(&kclass_TEST_STYLE_GLYPH) {}
};
IMPLEMENT_KCLASS(TEST_STYLE_GLYPH, GLYPH_DESC, 1, "tsgd")

// The test classes register as the program loads: the registry takes records in any order.
static const bool style_doc_test_classes_registered = (register_class_TEST_STYLE_GLYPH(), true);

namespace
{
// Makes a finished glyph for each letter asked for and keeps a note of the codes.
class GLYPH_LINK : public STYLE_DOC_LINK {
public:
    GLYPH_DESC* MakeStyleGlyph(LETTER* letter) override
    {
        codes.insert(letter->Code());
        auto* descriptor = new TEST_STYLE_GLYPH;
        auto* glyph = new GLYPH;
        glyph->complete = 1;
        glyph->box = INT_RECT(0, 0, letter->Code(), 1);
        descriptor->SetGlyph(glyph);
        made.emplace_back(descriptor);
        return descriptor;
    }
    std::set<char16_t> codes;
    std::vector<KPTR<GLYPH_DESC>> made;
};

// Style preset 1 as a presets document would give it, with a style file of its own.
class PRESET_LINK : public STYLE_DOC_LINK {
public:
    FONT* PresetFont() override
    {
        auto* font = static_cast<FONT*>(STYLE_DOC_LINK::PresetFont()->Clone());
        font->style_name = QStringLiteral("/presets/Preset.sty");
        preset = font;
        return font;
    }
    KPTR<FONT> preset;
};

class LINK_SCOPE {
public:
    explicit LINK_SCOPE(STYLE_DOC_LINK* link) : m_previous(set_style_doc_link(link)) {}
    ~LINK_SCOPE() { set_style_doc_link(m_previous); }

private:
    STYLE_DOC_LINK* m_previous;
};

class StyleDoc : public ::testing::Test {
protected:
    void SetUp() override
    {
        language = std::make_unique<LANGUAGE_SCOPE>(true);
        style = get_style_doc(create_hidden);
        ASSERT_NE(style, nullptr);
    }
    void TearDown() override
    {
        language.reset();
        GLYPH_MANAGER_LOCK lock;
        get_glyph_manager()->Flush();
    }
    template <class T>
    T* Make(const QString& text)
    {
        const KVAL* result = execute_command_text(text);
        auto* made = result ? dynamic_cast<T*>(k_object_or_null(*result)) : nullptr;
        EXPECT_NE(made, nullptr) << text.toStdString();
        return made;
    }
    QString PathOf(const QString& name) const { return QDir(test_root_dir()).filePath(name); }
    // A style saved and read into a document of its own (null when it cannot be read).
    std::unique_ptr<STYLE_DOC> ReadBack(const QString& path)
    {
        auto reader = std::make_unique<STYLE_DOC>();
        reader->SetKind(kind_style);
        if (!reader->LoadFromFile(path, nullptr, 0))
            return nullptr;
        return reader;
    }

    std::unique_ptr<LANGUAGE_SCOPE> language;
    STYLE_DOC* style = nullptr;
};

TEST_F(StyleDoc, AStyleIsReadFromARegularFileOnly)
{
    // The road a style file named by a font takes (and the style window's own open): a
    // folder, pipe, socket, device or link to a pipe is refused at once and says so.
    const SPECIAL_FILES specials(PathOf("style_specials"), ".sty");
    ASSERT_EQ(specials.All().size(), 5u);
    HANG_WATCHDOG watchdog("reading a style");
    for (const SPECIAL_FILE& special : specials.All()) {
        SCOPED_TRACE(special.kind);
        STYLE_DOC reader;
        reader.SetKind(kind_style);
        EXPECT_EQ(reader.LoadFromFile(special.path, nullptr, 0), 0);
        EXPECT_EQ(reader.GetLoadWarnings().ErrorText(), "'" + special.path + "' is not a file");
    }
}

TEST_F(StyleDoc, ANewStyleTakesTheCommandsDefaults)
{
    KPTR<FONT> font(Make<FONT>(QStringLiteral("font")));
    KPTR<LOOK> look(Make<LOOK>(QStringLiteral("look")));
    ASSERT_NE(style->PeekFont(), nullptr);
    EXPECT_TRUE(style->PeekFont()->IsEquivalent(font.get()));
    EXPECT_TRUE(style->PeekLook()->IsEquivalent(look.get()));
    EXPECT_FALSE(style->IsModified());
    // Without a path the caption is the type name alone.
    EXPECT_EQ(style->GetTitle(), QStringLiteral("Style"));
    // File New with the style window active makes nothing.
    EXPECT_EQ(style->NewLikeThis(), 0);
    EXPECT_EQ(language->Manager()->CountDocuments(kind_style), 1);
}

TEST_F(StyleDoc, AnEmptyStyleTakesACopyOfPresetOne)
{
    PRESET_LINK presets;
    LINK_SCOPE link(&presets);
    style->DeleteContents();
    FONT* font = style->GetFont();
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font, presets.preset.get());
    EXPECT_TRUE(font->IsEquivalent(presets.preset.get()));
    // The document stands for the style file the font came from.
    EXPECT_EQ(style->GetPathName(), QStringLiteral("/presets/Preset.sty"));
    KPTR<LOOK> white(Make<LOOK>(QStringLiteral("look (face @white)")));
    EXPECT_TRUE(style->GetLook()->IsEquivalent(white.get()));
}

TEST_F(StyleDoc, TheDetailIndexStaysInsideTheLook)
{
    KPTR<LOOK> six(Make<LOOK>(QStringLiteral("look (face) (edge) (edge) (shadow) (shadow) (frame)")));
    KPTR<LOOK> three(Make<LOOK>(QStringLiteral("look (face) (edge) (shadow)")));
    KPTR<LOOK> none(Make<LOOK>(QStringLiteral("look")));
    style->SetLook(six.get());
    style->SetDetailIndex(5);
    EXPECT_EQ(style->GetDetailIndex(), 5);
    EXPECT_EQ(style->GetName(), QStringLiteral("frame"));
    style->SetLook(three.get());
    EXPECT_EQ(style->GetDetailIndex(), 2);
    EXPECT_EQ(style->GetName(), QStringLiteral("shadow"));
    style->SetDetailIndex(9);
    EXPECT_EQ(style->GetDetailIndex(), 2);
    // A look without details leaves the index; readers find no detail there.
    if (none->GetDetailCount() == 0) {
        style->SetLook(none.get());
        EXPECT_EQ(style->GetDetailIndex(), 2);
        EXPECT_EQ(style->GetCurrentDetail(), nullptr);
        EXPECT_EQ(style->GetName(), QString());
    }
    style->SetDetailIndex(-1);
    EXPECT_EQ(style->GetDetailIndex(), 2);
    EXPECT_EQ(style->GetDetail(-1), nullptr);
}

TEST_F(StyleDoc, OnlyAnotherObjectRecordsAndNotifies)
{
    UNDO_SCOPE undoer;
    // A font naming a style file whose glyphs are nowhere: the style counts as modified.
    KPTR<FONT> font(Make<FONT>(QStringLiteral("font")));
    font->style_name = PathOf(QStringLiteral("nowhere.sty"));
    style->SetFont(font.get());
    EXPECT_TRUE(style->IsModified());
    EXPECT_EQ(style->GetPathName(), PathOf(QStringLiteral("nowhere.sty")));

    style->SetModified(false);
    undoer->BeginStep(false, false);
    style->SetFont(style->PeekFont());
    style->SetDetailIndex(-1);
    undoer->CommitStep();
    EXPECT_FALSE(undoer->CanUndo());
    EXPECT_FALSE(style->IsModified());

    // An equal object that is another one does both.
    KPTR<FONT> twin(static_cast<FONT*>(style->PeekFont()->Clone()));
    undoer->BeginStep(false, false);
    style->SetFont(twin.get());
    undoer->CommitStep();
    EXPECT_TRUE(undoer->CanUndo());
    EXPECT_TRUE(style->IsModified());
    EXPECT_NE(style->PeekFont(), twin.get());
}

// The style held is a copy: given a font and look of the same values (the letter just
// typed, a field made current again) it keeps its own objects and records no undo step;
// only what differs is copied in, the rest stays the object it was.
TEST_F(StyleDoc, TheSameStyleAgainChangesAndRecordsNothing)
{
    UNDO_SCOPE undoer;
    KPTR<FONT> base_font(Make<FONT>(QStringLiteral("font size=2.")));
    KPTR<LOOK> base_look(Make<LOOK>(QStringLiteral("look (face @red)")));
    struct CASE {
        const char* font;
        const char* look;
        bool new_font;
        bool new_look;
    };
    const CASE cases[] = {
        {"font size=2.", "look (face @red)", false, false},
        {"font size=2.", "look (face @blue)", false, true},
        {"font size=3.", "look (face @red)", true, false},
        {"font size=2. filtertype=box_wide", "look (face @red)", true, false},
        {"font size=3.", "look (face @red) (edge)", true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " / " + c.look);
        style->SetStyle(base_font.get(), base_look.get());
        ASSERT_FALSE(undoer->CanUndo());
        FONT* held_font = style->PeekFont();
        LOOK* held_look = style->PeekLook();
        KPTR<FONT> font(Make<FONT>(QString::fromLatin1(c.font)));
        KPTR<LOOK> look(Make<LOOK>(QString::fromLatin1(c.look)));
        undoer->BeginStep(false, false);
        style->SetStyle(font.get(), look.get());
        undoer->CommitStep();
        const bool changed = c.new_font || c.new_look;
        EXPECT_EQ(undoer->CanUndo(), changed);
        EXPECT_EQ(style->PeekFont() == held_font, !c.new_font);
        EXPECT_EQ(style->PeekLook() == held_look, !c.new_look);
        EXPECT_TRUE(style->PeekFont()->IsEquivalent(font.get()));
        EXPECT_EQ(style->PeekFont()->filter_type, font->filter_type);
        EXPECT_TRUE(style->PeekLook()->IsEquivalent(look.get()));
        if (!changed)
            continue;
        // Undo gives the style before back.
        undoer->Undo();
        EXPECT_FALSE(undoer->CanUndo());
        EXPECT_TRUE(style->PeekFont()->IsEquivalent(base_font.get()));
        EXPECT_EQ(style->PeekFont()->filter_type, base_font->filter_type);
        EXPECT_TRUE(style->PeekLook()->IsEquivalent(base_look.get()));
    }
}

TEST_F(StyleDoc, UndoBringsTheStyleBack)
{
    UNDO_SCOPE undoer;
    KPTR<LOOK> three(Make<LOOK>(QStringLiteral("look (face) (edge) (shadow)")));
    style->SetLook(three.get());
    style->SetDetailIndex(1);
    KPTR<FONT> before(static_cast<FONT*>(style->PeekFont()->Clone()));
    KPTR<FONT> big(Make<FONT>(QStringLiteral("font size=3.")));

    undoer->BeginStep(false, false);
    undoer->SetStepTitle(QStringLiteral("font change"));
    style->SetFont(big.get());
    style->SetDetailIndex(2);
    undoer->CommitStep();
    EXPECT_TRUE(style->PeekFont()->IsEquivalent(big.get()));
    undoer->Undo();
    EXPECT_TRUE(style->PeekFont()->IsEquivalent(before.get()));
    EXPECT_EQ(style->GetDetailIndex(), 1);
}

TEST_F(StyleDoc, AFileHoldsNoDetailIndexAMemoryImageDoes)
{
    KPTR<LOOK> three(Make<LOOK>(QStringLiteral("look (face) (edge) (shadow)")));
    KPTR<FONT> font(Make<FONT>(QStringLiteral("font size=2. -bold")));
    style->SetStyle(font.get(), three.get());
    style->SetDetailIndex(2);
    const QString path = PathOf(QStringLiteral("plain.sty"));
    ASSERT_TRUE(style->SaveNative(path, true, false));
    // Saving names the file in the font.
    EXPECT_EQ(style->PeekFont()->style_name, path);
    EXPECT_EQ(style->GetPathName(), path);

    std::unique_ptr<STYLE_DOC> file = ReadBack(path);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->PeekFont()->IsEquivalent(style->PeekFont()));
    EXPECT_TRUE(file->PeekLook()->IsEquivalent(style->PeekLook()));
    EXPECT_EQ(file->GetDetailIndex(), 0);
    EXPECT_FALSE(file->IsRendering());

    // An undo or clipboard image keeps the index.
    MEMFILE image;
    style->StoreToFile(image);
    STYLE_DOC copy;
    copy.SetKind(kind_style);
    image.Seek(0);
    {
        ARCHIVE archive(&image, ARCHIVE::load, &copy);
        copy.Serialize(archive);
        copy.SerializeExtra(archive);
    }
    EXPECT_EQ(copy.GetDetailIndex(), 2);
    EXPECT_TRUE(copy.PeekLook()->IsEquivalent(style->PeekLook()));

    // A damaged file changes nothing of the style it was read into.
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.resize(damaged.size() / 2);
    damaged.close();
    KPTR<FONT> kept(style->PeekFont());
    EXPECT_EQ(style->OpenFile(path, 0), 0);
    EXPECT_EQ(style->PeekFont(), kept.get());
    EXPECT_EQ(style->OpenFile(PathOf(QStringLiteral("missing.sty")), 0), 0);
}

TEST_F(StyleDoc, RenderAndSaveWritesTheGlyphTable)
{
    GLYPH_LINK glyphs;
    LINK_SCOPE link(&glyphs);
    const QString path = PathOf(QStringLiteral("rendered.sty"));
    // The operator names the file in the program's save dialog.
    const FILE_DIALOG_HOOKS saved = file_dialog_hooks();
    install_file_dialogs();
    QString title;
    file_dialog_hooks().run_modal = [&](FILE_DEL_DLG& dialog) {
        title = dialog.windowTitle();
        dialog.SetFolder(QFileInfo(path).absolutePath());
        dialog.NameBox()->setText(QFileInfo(path).fileName());
        dialog.OnOk();
        return dialog.result();
    };
    const int done = style->RenderAndSaveStyle();
    uninstall_file_dialogs();
    file_dialog_hooks() = saved;
    ASSERT_EQ(done, 1);
    EXPECT_EQ(title, QStringLiteral("Render and Save Style"));
    // The style was read back from the file: a pre-rendered style, whose next save
    // renders again.
    EXPECT_TRUE(style->IsRendering());

    // Text control codes and the space get no glyph.
    for (char16_t code : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 32})
        EXPECT_EQ(glyphs.codes.count(code), 0u) << int(code);
    for (char16_t code : {u'A', u'x', u'0', u'~'})
        EXPECT_EQ(glyphs.codes.count(code), 1u) << char(code);

    // Each descriptor's record holds the offset of its glyph's body behind the archive.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_FALSE(glyphs.made.empty());
    for (const KPTR<GLYPH_DESC>& descriptor : glyphs.made) {
        ASSERT_GT(descriptor->record_position, 0u);
        ASSERT_LE(qsizetype(descriptor->record_position) + 4, bytes.size());
        const uint32_t offset = qFromLittleEndian<uint32_t>(bytes.constData() + descriptor->record_position);
        EXPECT_EQ(int32_t(offset), descriptor->record_offset);
        EXPECT_EQ(descriptor->Glyph(), nullptr);   // let go once written
        DISK_FILE reading;
        reading.Open(path, DISK_FILE::ReadOnly);
        reading.Seek(offset);
        ARCHIVE archive(&reading, ARCHIVE::load);
        KPTR<GLYPH> glyph(static_cast<GLYPH*>(archive.ReadObject(GLYPH::StaticSerialClass())));
        ASSERT_TRUE(glyph);
        EXPECT_EQ(glyph->complete, 1);
        EXPECT_GT(glyph->box.right, 0);
    }
    // Read back, the glyphs are in the cache: the style is not modified; a change of its
    // size makes it so.
    EXPECT_FALSE(style->IsModified());
    EXPECT_EQ(style->PeekFont()->style_name, path);
    style->BeginStyleChange();
    style->PeekFont()->SetSize(style->PeekFont()->size * 2.0);
    style->EndStyleChange(style->PeekFont(), true);
    EXPECT_TRUE(style->IsModified());
}

TEST_F(StyleDoc, NewTextTakesTheStyle)
{
    KPTR<FONT> font(Make<FONT>(QStringLiteral("font size=2.5")));
    KPTR<LOOK> look(Make<LOOK>(QStringLiteral("look (face @red)")));
    style->SetStyle(font.get(), look.get());
    KGEN_DOC* graphic = get_kgen_doc();
    ASSERT_NE(graphic, nullptr);
    execute_command_text(QStringLiteral("type \"Hi\""));
    FIELD* field = graphic->GetCurrentField(KGEN_DOC::field_look);
    ASSERT_NE(field, nullptr);
    LETTER* first = field->GetFirstLetter(false);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetFont()->IsEquivalent(style->PeekFont()));
    EXPECT_TRUE(first->GetLook()->IsEquivalent(style->PeekLook()));
    // The language's @font is the style's font.
    const KVAL* value = execute_command_text(QStringLiteral("@font"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(k_object_or_null(*value), style->PeekFont());
}

TEST_F(StyleDoc, TheCursorTakesTheTextsStyleOrTheRememberedOne)
{
    KGEN_DOC* graphic = get_kgen_doc();
    KPTR<FONT> typed(Make<FONT>(QStringLiteral("font size=2.")));
    KPTR<FONT> other(Make<FONT>(QStringLiteral("font size=4.")));
    style->SetFont(typed.get());
    execute_command_text(QStringLiteral("type \"ab\""));
    FIELD* field = graphic->GetCurrentField(KGEN_DOC::field_look);
    LETTER* first = field->GetFirstLetter(false);
    ASSERT_NE(first, nullptr);

    // The style chosen for new text is remembered.
    style->SetFont(other.get());
    style->RememberStyle();
    language->Preferences()->auto_select = 0;
    first->MakeCurrent(false);
    EXPECT_DOUBLE_EQ(style->PeekFont()->size, other->size);

    language->Preferences()->auto_select = 1;
    first->GetNextLetter()->MakeCurrent(false);
    EXPECT_DOUBLE_EQ(style->PeekFont()->size, typed->size);
}

TEST_F(StyleDoc, TheCaptionNamesTheLayerUnderTheCursor)
{
    KGEN_DOC* graphic = get_kgen_doc();
    FIELD* field = graphic->GetCurrentField(KGEN_DOC::field_create);
    ASSERT_NE(field, nullptr);
    graphic->SetCurrentNode(field);
    EXPECT_EQ(style->GetTypeName(), QStringLiteral("Text"));
    graphic->GetCurrentField(KGEN_DOC::field_place_cursor);
    EXPECT_EQ(style->GetTypeName(), QStringLiteral("Style"));
}

TEST_F(StyleDoc, ADetailShaderMakesItsDetailCurrent)
{
    KPTR<LOOK> face(Make<LOOK>(QStringLiteral("look (face)")));
    style->SetLook(face.get());
    style->SetKeepStyle(false);
    KPTR<SHADER> blue(Make<SHADER>(QStringLiteral("rgb 0. 0. 100.")));
    style->SetDetailShaderOfKind(kclass_code("edg "), blue.get());
    ASSERT_EQ(style->PeekLook()->GetDetailCount(), 2);
    EXPECT_EQ(style->GetName(), QStringLiteral("edge"));
    EXPECT_TRUE(style->GetShader()->IsEquivalent(blue.get()));
    // The look passed in is untouched, and the style was not applied to a selection.
    EXPECT_EQ(face->GetDetailCount(), 1);
    EXPECT_TRUE(style->GetKeepStyle());
}

TEST_F(StyleDoc, TheFontsLayoutIsActivatedOnce)
{
    reset_keyboard_layouts(QLocale(QStringLiteral("en_US")));
    KPTR<FONT> german(Make<FONT>(QStringLiteral("font keyboard=\"00000407\"")));
    style->SetFont(german.get());
    EXPECT_EQ(get_current_layout_name(), QStringLiteral("00000407"));
    // A font that names a layout nobody can load is refused by its command.
    EXPECT_TRUE(ktest::run_text(QStringLiteral("font keyboard=\"Klingon\""))
                    .error.endsWith(QStringLiteral("Illegal keyboard name \"Klingon\"")));
    reset_keyboard_layouts();
}

TEST_F(StyleDoc, TheTypefaceBrowserServesCustomTypefacesOnly)
{
    EXPECT_TRUE(style->AcceptsBrowse(kind_face, browse_typefaces));
    EXPECT_FALSE(style->AcceptsBrowse(kind_graphic, browse_typefaces));
    EXPECT_FALSE(style->AcceptsBrowse(kind_face, browse_graphics));
    EXPECT_EQ(style->GetBrowserTitle(browse_typefaces), QStringLiteral("Typeface Browser"));
    // The typeface the style already has runs nothing.
    style->ApplyBrowserItem(style->GetFont()->typeface_name, browse_typefaces);
    style->ApplyBrowserItem(QString(), browse_typefaces);
    EXPECT_TRUE(LANGUAGE_SCOPE::shown.isEmpty()) << LANGUAGE_SCOPE::shown.join('|').toStdString();
}
TEST_F(StyleDoc, TheFuzzTargetsSeedsAreStyles)
{
    // Written by the program's own writers (make fuzz-corpus): each reads whole.
    const QString corpus = source_path(QStringLiteral("fuzz/corpus/style_doc")) + QLatin1Char('/');
    for (const char* name : {"plain.sty", "details.sty", "rendered.sty", "capitals.sty", "typeface_details.sty"}) {
        std::unique_ptr<STYLE_DOC> seed = ReadBack(corpus + QLatin1String(name));
        ASSERT_NE(seed, nullptr) << name;
        EXPECT_NE(seed->PeekFont(), nullptr) << name;
        EXPECT_NE(seed->PeekLook(), nullptr) << name;
        EXPECT_EQ(seed->IsRendering(), QLatin1String(name) == QLatin1String("rendered.sty")) << name;
    }
    // The seeds of another typeface and of small capitals hold what they were made of.
    std::unique_ptr<STYLE_DOC> typeface = ReadBack(corpus + QStringLiteral("typeface_details.sty"));
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->PeekFont()->typeface_name, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(typeface->PeekLook()->GetDetailCount(), 5);
    std::unique_ptr<STYLE_DOC> capitals = ReadBack(corpus + QStringLiteral("capitals.sty"));
    ASSERT_NE(capitals, nullptr);
    EXPECT_NE(capitals->PeekFont()->small_caps, 0);
    EXPECT_EQ(capitals->PeekLook()->GetDetailCount(), 2);
}
} // namespace
