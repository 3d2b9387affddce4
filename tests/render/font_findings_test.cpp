// What fonts find while a document file is written and read: a typeface the machine lacks
// named once in the document's load warnings with its style, and the style file a font
// names stored relative to the document and looked for again on reading (where it was, in
// the style folder, or not at all).
#include "core/fstring.h"
#include "core/kobj.h"
#include "pixels/video_raster.h"
#include "platform/archive.h"
#include "render/font.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/load_warnings.h"
#include "support/test_env.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
// A graphic document whose body is its fonts, written and read by the fonts themselves.
class FONT_FINDINGS_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(FONT_FINDINGS_DOC)

public:
    void Serialize(ARCHIVE& archive) override
    {
        DIVUD_DOC::Serialize(archive);
        if (archive.IsStoring()) {
            archive.WriteI32(int32_t(fonts.size()));
            for (const KPTR<FONT>& font : fonts) {
                KOBJ* slot = font.get();
                KOBJ::SerializePtr(slot, archive, FONT::StaticSerialClass());
            }
            return;
        }
        const int32_t count = archive.ReadI32();
        if (count < 0 || count > 1000)
            archive.Fail(ARCHIVE_ERROR::badIndex);
        fonts.clear();
        for (int32_t i = 0; i < count; ++i) {
            KOBJ* slot = nullptr;
            KOBJ::SerializePtr(slot, archive, FONT::StaticSerialClass());
            fonts.emplace_back(static_cast<FONT*>(slot));
            KOBJ::Release(slot);
        }
    }

    std::vector<KPTR<FONT>> fonts;

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded_document) override
    {
        fonts = static_cast<FONT_FINDINGS_DOC&>(loaded_document).fonts;
        TakeHeaderFields(loaded_document);
        return true;
    }
};
IMPLEMENT_SERIAL_CLASS(FONT_FINDINGS_DOC, DIVUD_DOC, 1)

// The test classes register as the program loads: the registry takes records in any order.
static const bool font_findings_test_classes_registered = (register_class_FONT_FINDINGS_DOC(), true);

FONT* test_font(const QString& typeface, bool bold)
{
    FONT_VALUES values;
    values.typeface = typeface;
    values.bold = bold ? 1 : 0;
    values.size = 0.1;
    return new FONT(values);
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// The program's templates in a document manager, graphics made as font documents, each kind
// keeping its files in a folder of its own; the hooks and the manager go back afterwards.
class FontFindings : public ::testing::Test {
protected:
    FontFindings()
        : m_root(test_root_dir() + QStringLiteral("/font_findings")), m_doc_hooks(divud_doc_hooks()),
          m_template_hooks(doc_template_hooks()), m_manager_hooks(doc_manager_hooks())
    {
        QDir(m_root).removeRecursively();
        DOC_TEMPLATE_HOOKS hooks;
        hooks.get_default_dir = [this](int kind) { return Folder(kind); };
        hooks.preference_flag = [](const QString& name) {
            return name == QLatin1String("prompt_if_file_components_not_found");
        };
        set_doc_template_hooks(hooks);
        set_doc_manager_hooks({});
        m_manager = std::make_unique<DOC_MANAGER>();
        set_doc_manager(m_manager.get());
        register_standard_templates(*m_manager, [](const QString& doc_class) -> DIVUD_DOC* {
            return doc_class == "KGEN_DOC" ? new FONT_FINDINGS_DOC : nullptr;
        });
        build_kind_choice_tables(*m_manager);
    }
    ~FontFindings() override
    {
        m_manager.reset();
        set_doc_manager(nullptr);
        divud_doc_hooks() = m_doc_hooks;
        set_doc_template_hooks(m_template_hooks);
        set_doc_manager_hooks(m_manager_hooks);
        reset_video_world();
        KOBJ::FreeTempList();
    }

    QString Folder(int kind) const
    {
        const QString folder = m_root + QStringLiteral("/kind%1").arg(kind);
        QDir().mkpath(folder);
        return folder;
    }
    FONT_FINDINGS_DOC* Graphic()
    {
        DIVUD_DOC* document = m_manager->GetTemplate(kind_graphic)->NewDocument(true, channel_a, 0);
        m_manager->SetActiveDocument(document, false);
        return dynamic_cast<FONT_FINDINGS_DOC*>(document);
    }

private:
    QString m_root;
    std::unique_ptr<DOC_MANAGER> m_manager;
    DIVUD_DOC_HOOKS m_doc_hooks;
    DOC_TEMPLATE_HOOKS m_template_hooks;
    DOC_MANAGER_HOOKS m_manager_hooks;
};

TEST_F(FontFindings, AMissingTypefaceUsedBoldAndRegularTwiceGivesOneWarning)
{
    FONT_FINDINGS_DOC* graphic = Graphic();
    ASSERT_NE(graphic, nullptr);
    for (const bool bold : {true, false, true, false})
        graphic->fonts.emplace_back(test_font("NoSuchFace Sans", bold));
    ASSERT_TRUE(graphic->fonts[0]->bold) << "the stand-in face keeps the bold style";
    const QString path = Folder(kind_graphic) + "/fonts.qvx";
    ASSERT_EQ(graphic->SaveNative(path, true, false), 1);
    ASSERT_EQ(graphic->LoadFromFile(path, nullptr, 0), 1) << graphic->GetLoadWarnings().ErrorText().toStdString();
    const LOAD_WARNINGS& warnings = graphic->GetLoadWarnings();
    EXPECT_EQ(warnings.missing_typefaces, QStringList({"NoSuchFace Sans - Bold", "NoSuchFace Sans"}));
    const QStringList texts = graphic->GetLoadWarnings().WarningTexts(graphic, false);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0], "Warning! The following typefaces were not found:\n\n\tNoSuchFace Sans - Bold\n"
                        "\tNoSuchFace Sans\n\nVellastro Pro will substitute " +
                            default_font_name() + "\n for the missing typefaces.");
    // An installed typeface is no finding.
    FONT_FINDINGS_DOC* other = Graphic();
    other->fonts.emplace_back(test_font("DejaVu Sans", false));
    const QString installed = Folder(kind_graphic) + "/installed.qvx";
    ASSERT_EQ(other->SaveNative(installed, true, false), 1);
    ASSERT_EQ(other->LoadFromFile(installed, nullptr, 0), 1);
    EXPECT_FALSE(other->GetLoadWarnings().HasWarnings());
}

TEST_F(FontFindings, StyleFilesAreStoredRelativeAndLookedForOnReading)
{
    const QString folder = Folder(kind_graphic);
    QDir().mkpath(folder + "/looks");
    {
        QFile style(folder + "/looks/news.sty");
        ASSERT_TRUE(style.open(QIODevice::WriteOnly));
        style.write("style");
    }
    FONT_FINDINGS_DOC* graphic = Graphic();
    ASSERT_NE(graphic, nullptr);
    graphic->fonts.emplace_back(test_font("DejaVu Sans", false));
    graphic->fonts[0]->style_name = folder + "/looks/news.sty";
    const QString path = folder + "/styled.qvx";
    ASSERT_EQ(graphic->SaveNative(path, true, false), 1);
    EXPECT_TRUE(read_bytes(path).contains(QStringLiteral("looks/news.sty").toUtf8()) ||
                read_bytes(path).contains(QByteArray("l\0o\0o\0k\0s\0/\0n\0e\0w\0s\0", 20)));

    // Found where it was: recorded as the font's related file, the document unchanged.
    ASSERT_EQ(graphic->LoadFromFile(path, nullptr, 0), 1);
    EXPECT_EQ(graphic->fonts[0]->style_name, folder + "/looks/news.sty");
    EXPECT_EQ(graphic->GetLoadWarnings().related_usages, QStringList({"FONT"}));
    EXPECT_FALSE(graphic->IsModified());

    // Moved to the style folder: found there, the name follows and the document changed.
    QFile::rename(folder + "/looks/news.sty", Folder(kind_style) + "/news.sty");
    ASSERT_EQ(graphic->LoadFromFile(path, nullptr, 0), 1);
    EXPECT_EQ(graphic->fonts[0]->style_name, Folder(kind_style) + "/news.sty");

    // Gone, and the operator cancels the search: the load fails and the document stays.
    QFile::remove(Folder(kind_style) + "/news.sty");
    DOC_TEMPLATE_HOOKS hooks = doc_template_hooks();
    hooks.ask = [](const QString&, bool, int) { return int(answer_cancel); };
    set_doc_template_hooks(hooks);
    EXPECT_EQ(graphic->LoadFromFile(path, nullptr, 0), 0);
    EXPECT_EQ(graphic->GetLoadWarnings().ErrorText(), "Cancelled");
    // A quiet load never asks: the name stays as written.
    ASSERT_EQ(graphic->LoadFromFile(path, nullptr, 1), 1);
    EXPECT_EQ(graphic->fonts[0]->style_name, folder + "/looks/news.sty");
}
