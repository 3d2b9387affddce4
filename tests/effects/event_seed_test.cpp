// The effect archive target's seeds of command, repeat-through and plug-in events: each is
// read as that target reads it (an effect held by a sequence file), to its last byte, and
// holds the class it is there for.
#include "effects_fixture.h"

#include "core/memfile.h"
#include "effects/effect.h"
#include "effects/plugin_effect.h"
#include "shell/load_warnings.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{
class EventSeedTest : public EffectsTest {};

QByteArray seed(const QString& name)
{
    QFile file(source_path(QStringLiteral("fuzz/corpus/effect_archive/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return file.readAll();
}

TEST_F(EventSeedTest, EachSeedReadsWholeAsItsClass)
{
    struct CASE {
        const char* file;
        int32_t type;
        bool warned;   // a plug-in event read from a file warns its document
    };
    const CASE cases[] = {
        {"command.arc", effect_command, false},
        {"repeat_thru.arc", effect_repeat_thru, false},
        {"plugin_schema0.arc", effect_plugin, true},
        {"plugin_schema1.arc", effect_plugin, true},
        {"plugin_schema2.arc", effect_plugin, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = seed(QString::fromLatin1(c.file));
        ASSERT_FALSE(bytes.isEmpty());
        KGEN_DOC document;
        document.SetPathText(QStringLiteral("/fuzz/show.seq"));
        MEMFILE file;
        file.SetFileArchiveFlag(1);
        file.Attach(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
        KPTR<EFFECT> effect;
        {
            ARCHIVE archive(&file, ARCHIVE::load, &document);
            effect.Serialize(archive);
        }
        EXPECT_EQ(file.Position(), file.Length());
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->GetType(), c.type);
        EXPECT_EQ(document.GetLoadWarnings().notes.size(), c.warned ? 1 : 0);
        if (const auto* plugin = dynamic_cast<const PLUGIN_EFFECT*>(effect.get()))
            EXPECT_EQ(plugin->GetPlugin(), nullptr);
    }
}
} // namespace
