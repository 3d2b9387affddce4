// The shader presets document: the 18 defaults, presets set and refused, the .shd file
// written and read back, missing, truncated and damaged files refused with nothing
// changed, and the target: handed the editor's shaders, named in the title, and cleared
// (the window closed) when the swatch goes.
#include "editviews/shaders/shader_doc.h"
#include "editviews_fixture.h"
#include "core/memfile.h"
#include "klang/settings.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "support/undo_scope.h"
#include "klang/kval.h"
#include "platform/archive.h"
#include "shell/clipboard.h"
#include "pixels/color_shader.h"
#include "pixels/kcolor.h"
#include "render/ramp.h"
#include "pixels/shader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <typeinfo>

namespace
{
class ShaderDoc : public ::testing::Test {
protected:
    void SetUp() override
    {
        language = std::make_unique<LANGUAGE_SCOPE>(true);
        saved_host = set_shader_target_host(nullptr);
        doc = std::make_unique<SHADER_DOC>();
        doc->SetKind(8);
        doc->refresh_buttons = [this] { ++refreshed; };
        doc->close_window = [this] { ++closed; };
    }
    void TearDown() override
    {
        doc.reset();
        set_shader_target_host(saved_host);
        language.reset();
    }
    // The document as a .shd file's bytes.
    QByteArray Stored(SHADER_DOC& source)
    {
        MEMFILE file;
        file.SetFileArchiveFlag(1);
        EXPECT_TRUE(source.StoreToFile(file));
        return QByteArray(reinterpret_cast<const char*>(file.Data()), int(file.Length()));
    }
    bool Load(SHADER_DOC& into, const QByteArray& bytes)
    {
        MEMFILE file;
        file.SetFileArchiveFlag(1);
        file.Attach(bytes.constData(), bytes.size());
        return into.LoadFromFile(QStringLiteral("/test/presets.shd"), &file, 0) != 0;
    }
    // Each preset's command text, to compare a document's presets whole.
    static QStringList Texts(const SHADER_DOC& d)
    {
        QStringList texts;
        for (int i = 0; i < SHADER_DOC::preset_count; ++i)
            texts << (d.GetPreset(i) ? d.GetPreset(i)->ToCommandText() : QStringLiteral("(none)"));
        return texts;
    }

    std::unique_ptr<LANGUAGE_SCOPE> language;
    SHADER_TARGET_HOST* saved_host = nullptr;
    std::unique_ptr<SHADER_DOC> doc;
    int refreshed = 0;
    int closed = 0;
};

// A swatch as the document sees it: it keeps what it is given.
struct FAKE_TARGET : SHADER_TARGET {
    KPTR<SHADER> shader;
    QString name = QStringLiteral("edge");
    int given = 0;
    SHADER* GetShader() override { return shader.get(); }
    void SetShader(SHADER* s) override
    {
        ++given;
        shader = s;
    }
    QString GetName() override { return name; }
};

TEST_F(ShaderDoc, ANewDocumentHoldsTheEighteenDefaultsAndIsModified)
{
    // Before: dark grey everywhere.
    for (int i = 0; i < SHADER_DOC::preset_count; ++i) {
        auto* grey = dynamic_cast<KCOLOR*>(doc->GetPreset(i));
        ASSERT_NE(grey, nullptr);
        EXPECT_EQ(grey->Pixel().red, grey->Pixel().blue);
        EXPECT_LT(grey->Pixel().red, 90);
    }
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_TRUE(doc->IsModified());
    EXPECT_GE(refreshed, 1);
    for (int n = 1; n <= SHADER_DOC::preset_count; ++n) {
        SCOPED_TRACE(n);
        SHADER* preset = doc->GetPreset(n - 1);
        ASSERT_NE(preset, nullptr);
        if (n <= 6) {
            EXPECT_EQ(typeid(*preset), typeid(KCOLOR));
            continue;
        }
        auto* ramp = dynamic_cast<RAMP*>(preset);
        ASSERT_NE(ramp, nullptr);
        EXPECT_EQ(ramp->group, shader_group_word);
        EXPECT_EQ(ramp->hilight_direction, 30.0);
        EXPECT_EQ(ramp->hilight_thickness, 5.0);
        // The even ones are their odd sisters with the highlight on.
        auto* sister = dynamic_cast<RAMP*>(doc->GetPreset(n % 2 == 0 ? n - 2 : n));
        ASSERT_NE(sister, nullptr);
        EXPECT_NE(ramp->hilight_enabled, sister->hilight_enabled);
        EXPECT_EQ(bool(ramp->hilight_enabled), n % 2 == 0);
        EXPECT_TRUE(ramp->TopLeft()->IsEquivalent(ramp->BottomRight()));
        EXPECT_TRUE(ramp->TopRight()->IsEquivalent(ramp->BottomLeft()));
    }
    // Preset 5 is a light cyan; preset 1 a red.
    const RGBA cyan = static_cast<KCOLOR*>(doc->GetPreset(4))->Pixel();
    EXPECT_EQ(cyan.red < 160 && cyan.green > 250 && cyan.blue > 250, true)
        << int(cyan.red) << " " << int(cyan.green) << " " << int(cyan.blue);
    const RGBA red = static_cast<KCOLOR*>(doc->GetPreset(0))->Pixel();
    EXPECT_GT(red.red, 200);
    EXPECT_LT(red.green, 10);
    // Preset 10's highlight is preset 3's colour.
    auto* ten = static_cast<RAMP*>(doc->GetPreset(9));
    EXPECT_TRUE(ten->HilightColour()->IsEquivalent(doc->GetPreset(2)));
}

TEST_F(ShaderDoc, SetPresetStoresACopyAndRefusesSlotsOutsideAndNull)
{
    ASSERT_TRUE(doc->OnNewDocument());
    doc->SetModifiedFlag(false);
    KPTR<KCOLOR> orange = new KCOLOR(RGBA(0, 128, 255, 255));
    doc->SetPreset(3, orange.get());
    EXPECT_NE(doc->GetPreset(3), orange.get());
    EXPECT_TRUE(doc->GetPreset(3)->IsEquivalent(orange.get()));
    EXPECT_TRUE(doc->IsModified());

    const QStringList before = Texts(*doc);
    doc->SetModifiedFlag(false);
    const int refreshes = doc->RefreshCount();
    for (int slot : {18, 19, -1, 1000})
        doc->SetPreset(slot, orange.get());
    doc->SetPreset(0, nullptr);
    EXPECT_EQ(Texts(*doc), before);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->RefreshCount(), refreshes + 5);   // the buttons are refreshed regardless
    EXPECT_EQ(doc->GetPreset(18), nullptr);
}

TEST_F(ShaderDoc, AFileIsReadBackAsItWasWritten)
{
    ASSERT_TRUE(doc->OnNewDocument());
    KPTR<KCOLOR> orange = new KCOLOR(RGBA(0, 128, 255, 255));
    doc->SetPreset(17, orange.get());
    const QByteArray bytes = Stored(*doc);
    ASSERT_FALSE(bytes.isEmpty());

    SHADER_DOC copy;
    copy.SetKind(8);
    ASSERT_TRUE(Load(copy, bytes));
    EXPECT_EQ(Texts(copy), Texts(*doc));
    for (int i = 0; i < SHADER_DOC::preset_count; ++i)
        EXPECT_TRUE(copy.GetPreset(i)->IsEquivalent(doc->GetPreset(i))) << i;
    // Written again, the same bytes.
    EXPECT_EQ(Stored(copy), bytes);

    // Through a real file on disk too.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mine.shd"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    SHADER_DOC from_disk;
    from_disk.SetKind(8);
    ASSERT_TRUE(from_disk.LoadFromFile(path, nullptr, 0));
    EXPECT_EQ(Texts(from_disk), Texts(*doc));
}

TEST_F(ShaderDoc, MissingTruncatedAndDamagedFilesAreRefusedAndChangeNothing)
{
    ASSERT_TRUE(doc->OnNewDocument());
    const QByteArray good = Stored(*doc);
    SHADER_DOC target;
    target.SetKind(8);
    KPTR<KCOLOR> orange = new KCOLOR(RGBA(0, 128, 255, 255));
    target.SetPreset(0, orange.get());
    const QStringList before = Texts(target);

    // A file that is not there.
    QTemporaryDir dir;
    EXPECT_FALSE(target.LoadFromFile(dir.filePath(QStringLiteral("gone.shd")), nullptr, 0));
    EXPECT_EQ(Texts(target), before);

    // Every cut of the file short of its end.
    for (int length = 0; length < good.size(); length += std::max(1, int(good.size() / 97))) {
        EXPECT_FALSE(Load(target, good.left(length))) << length;
        ASSERT_EQ(Texts(target), before) << length;
    }
    // Bytes flipped through the body: refused or read whole, never half taken over.
    int refused = 0;
    for (int at = 0; at < good.size(); at += 7) {
        QByteArray damaged = good;
        damaged[at] = char(damaged[at] ^ 0x5A);
        SHADER_DOC fresh;
        fresh.SetKind(8);
        fresh.SetPreset(0, orange.get());
        if (!Load(fresh, damaged)) {
            ++refused;
            EXPECT_EQ(Texts(fresh), before) << at;
        } else {
            for (int i = 0; i < SHADER_DOC::preset_count; ++i)
                EXPECT_NE(fresh.GetPreset(i), nullptr) << at;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(ShaderDoc, TheTargetTakesTheEditorsShadersAndGoingItClosesTheWindow)
{
    set_shader_target_host(doc.get());
    // No target and no style: the fallback opaque white, and nothing to set.
    const KPTR<SHADER> fallback = doc->GetCurrentShader();
    auto* white = dynamic_cast<KCOLOR*>(fallback.get());
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->Pixel(), RGBA(255, 255, 255, 255));
    KPTR<KCOLOR> orange = new KCOLOR(RGBA(0, 128, 255, 255));
    EXPECT_FALSE(doc->SetCurrentShader(orange.get()));

    ASSERT_TRUE(doc->OnNewDocument());
    {
        FAKE_TARGET swatch;
        swatch.Activate();
        EXPECT_TRUE(swatch.IsTarget());
        EXPECT_EQ(doc->CurrentTarget(), &swatch);
        EXPECT_TRUE(doc->GetTypeName().startsWith(QStringLiteral("Edge "))) << qPrintable(doc->GetTypeName());
        // Selecting a preset hands it to the target.
        EXPECT_TRUE(doc->SetCurrentShader(doc->GetPreset(1)));
        EXPECT_EQ(swatch.given, 1);
        EXPECT_EQ(doc->GetCurrentShader().get(), swatch.shader.get());
        // Another swatch going changes nothing.
        {
            FAKE_TARGET other;
        }
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(doc->CurrentTarget(), &swatch);
    }
    // The target went: cleared, the window closed.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(doc->CurrentTarget(), nullptr);
    EXPECT_FALSE(doc->GetTypeName().startsWith(QStringLiteral("Edge")));
}
} // namespace

namespace
{
TEST_F(ShaderDoc, PresetCommandsSetFromAndSelectIntoTheTargetAndRefuseNumbersOutside)
{
    set_shader_target_host(doc.get());
    ASSERT_TRUE(doc->OnNewDocument());
    FAKE_TARGET swatch;
    swatch.shader = new KCOLOR(RGBA(0, 128, 255, 255));
    swatch.Activate();

    // Preset 3 from the swatch's shader.
    ASSERT_EQ(ktest::run_text(QStringLiteral("set_shader_preset 3")).error, QString());
    EXPECT_TRUE(doc->GetPreset(2)->IsEquivalent(swatch.shader.get()));
    EXPECT_NE(doc->GetPreset(2), swatch.shader.get());
    // Preset 7 (a ramp) into the swatch, through its own SetShader.
    ASSERT_EQ(ktest::run_text(QStringLiteral("select_shader_preset 7")).error, QString());
    EXPECT_EQ(swatch.given, 1);
    EXPECT_NE(dynamic_cast<RAMP*>(swatch.GetShader()), nullptr);

    // 0, 19 and -1: the error, nothing changed.
    const QStringList before = Texts(*doc);
    for (const char* line : {"set_shader_preset 0", "set_shader_preset 19", "select_shader_preset 19",
                             "select_shader_preset -1"}) {
        const QString error = ktest::run_text(QString::fromLatin1(line)).error;
        EXPECT_TRUE(error.contains(QStringLiteral("Shader numbers are 1 to 18"))) << line << ": " << qPrintable(error);
    }
    EXPECT_EQ(Texts(*doc), before);
    EXPECT_EQ(swatch.given, 1);
}
} // namespace

namespace
{
// The document's clipboard payload of a format, pasted into the same document.
struct CLIP {
    QByteArray bytes;
    QString text;
};

TEST_F(ShaderDoc, TheClipboardCarriesTheColourOrTheShaderAndPastesIntoTheTarget)
{
    set_shader_target_host(doc.get());
    ASSERT_TRUE(doc->OnNewDocument());
    FAKE_TARGET swatch;
    swatch.shader = new KCOLOR(RGBA(0, 128, 255, 255));
    swatch.Activate();

    const auto copy = [&](int format, CLIP& clip) {
        MEMFILE file;
        bool copied = false;
        {
            ARCHIVE archive(&file, ARCHIVE::store, doc.get());
            copied = doc->CopyFormat(format, false, archive, clip.text);
        }
        clip.bytes = QByteArray(reinterpret_cast<const char*>(file.Data()), int(file.Length()));
        return copied;
    };
    const auto paste = [&](int format, const CLIP& clip) {
        MEMFILE file;
        file.Attach(clip.bytes.constData(), clip.bytes.size());
        ARCHIVE archive(&file, ARCHIVE::load, doc.get());
        return doc->PasteFormat(format, archive);
    };

    // A colour is edited: both formats copy; the text is the object's command text.
    EXPECT_EQ(doc->GetCopyFormat(), clip_format_color);
    CLIP colour, shader;
    ASSERT_TRUE(copy(clip_format_color, colour));
    EXPECT_EQ(colour.text, swatch.shader->ToCommandText());
    // A ramp pasted as a shader goes to the target through its SetShader.
    swatch.shader = doc->GetPreset(6);
    ASSERT_TRUE(copy(clip_format_shader, shader));
    swatch.shader = new KCOLOR(RGBA(1, 2, 3, 255));
    ASSERT_TRUE(paste(clip_format_shader, shader));
    EXPECT_TRUE(swatch.shader->IsEquivalent(doc->GetPreset(6)));
    // The colour pasted back (no shader window: it becomes the shader).
    ASSERT_TRUE(paste(clip_format_color, colour));
    auto* pasted = dynamic_cast<KCOLOR*>(swatch.shader.get());
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->Pixel(), RGBA(0, 128, 255, 255));

    // A texture is edited: the colour cannot be copied, the shader can.
    const ktest::TEXT_RESULT made = ktest::run_text(QStringLiteral("texture"));
    ASSERT_EQ(made.error, QString());
    swatch.shader = dynamic_cast<SHADER*>(k_object_or_null(made.value));
    ASSERT_TRUE(swatch.shader);
    EXPECT_EQ(doc->GetCopyFormat(), clip_format_shader);
    EXPECT_FALSE(doc->CanCopyFormat(clip_format_color));
    EXPECT_TRUE(doc->CanCopyFormat(clip_format_shader));
    CLIP refused;
    EXPECT_FALSE(copy(clip_format_color, refused));

    // A shader payload is not a colour: refused, the target untouched.
    const int given = swatch.given;
    EXPECT_ANY_THROW(paste(clip_format_color, shader));
    EXPECT_EQ(swatch.given, given);
}
} // namespace

namespace
{
TEST_F(ShaderDoc, TheSettingsShaderPresetsGoThroughTheDocumentAndLeaveItUnmodified)
{
    set_shader_target_host(doc.get());
    ASSERT_TRUE(doc->OnNewDocument());
    ASSERT_TRUE(doc->IsModified());
    // The editing views (started with the language) installed the link.
    ASSERT_NE(settings_hooks().collect_presets, nullptr);

    // Collected: a copy of every preset.
    KPTR<SETTINGS> settings(new SETTINGS());
    settings_hooks().collect_presets(settings.get());
    for (int i = 0; i < SHADER_DOC::preset_count; ++i) {
        ASSERT_TRUE(settings->shader[i]) << i;
        EXPECT_NE(settings->shader[i].get(), doc->GetPreset(i));
        EXPECT_TRUE(settings->shader[i]->IsEquivalent(doc->GetPreset(i))) << i;
    }
    // Applied: a shader replaces its preset, anything else leaves it; not modified.
    settings->shader[4] = new KCOLOR(RGBA(0, 128, 255, 255));
    settings->shader[5] = new SETTINGS();
    settings->shader[6].Reset();
    const QStringList before = Texts(*doc);
    ApplySettingsPresets(settings.get());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(static_cast<KCOLOR*>(doc->GetPreset(4))->Pixel(), RGBA(0, 128, 255, 255));
    QStringList after = Texts(*doc);
    after[4] = before[4];
    EXPECT_EQ(after, before);
}
} // namespace

namespace
{
TEST_F(ShaderDoc, SetShaderPresetIsOneUndoStepOnTheProgramsDocument)
{
    SHADER_DOC* shaders = get_shader_doc(create_hidden);
    ASSERT_NE(shaders, nullptr);
    set_shader_target_host(shaders);
    FAKE_TARGET swatch;
    swatch.shader = new KCOLOR(RGBA(0, 128, 255, 255));
    swatch.Activate();
    UNDO_SCOPE undoer;
    KPTR<SHADER> before(shaders->GetPreset(4));
    ASSERT_EQ(ktest::run_text(QStringLiteral("set_shader_preset 5")).error, QString());
    EXPECT_TRUE(shaders->GetPreset(4)->IsEquivalent(swatch.shader.get()));
    EXPECT_TRUE(LANGUAGE_SCOPE::shown.contains(QStringLiteral("Shader preset 5 set")))
        << LANGUAGE_SCOPE::shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("shader preset"));
    undoer->Undo();
    EXPECT_TRUE(shaders->GetPreset(4)->IsEquivalent(before.get()));
    undoer->Redo();
    EXPECT_TRUE(shaders->GetPreset(4)->IsEquivalent(swatch.shader.get()));
}
} // namespace
