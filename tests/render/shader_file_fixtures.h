// What the clip shader's and the texture's tests share on the renderer's floor and on the
// title model's above it: the bytes an archive writes of a shader and the shader it reads
// back, and fixtures of a folder of the test's own (the clip's numbered pictures, the
// texture's file check on a clock the test turns) over the floor's own fixture.
#pragma once

#include "picture_test_files.h"

#include "core/kobj.h"
#include "core/memfile.h"
#include "platform/archive.h"
#include "render/clip_shader.h"
#include "render/texture.h"
#include "shell/divud_doc.h"

#include <QByteArray>
#include <QLatin1Char>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <gtest/gtest.h>

namespace shader_files
{
// The bytes an archive writes of the object, with the document and the file kind given.
inline QByteArray store(KOBJ* object, DIVUD_DOC* document, bool file_save, bool glyphs = false)
{
    MEMFILE file;
    file.SetFileArchiveFlag(file_save ? 1 : 0);
    file.SetGlyphRecordFlag(glyphs ? 1 : 0);
    {
        ARCHIVE archive(&file, ARCHIVE::store, document);
        archive.WriteObject(object);
    }
    return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
}

// The object an archive reads of the bytes where it expects a Shader, as a Result.
template <class Shader, class Result = Shader>
Result* load(const QByteArray& bytes, DIVUD_DOC* document, bool file_save, bool glyphs = false)
{
    MEMFILE file;
    file.Attach(bytes.constData(), bytes.size());
    file.SetFileArchiveFlag(file_save ? 1 : 0);
    file.SetGlyphRecordFlag(glyphs ? 1 : 0);
    ARCHIVE archive(&file, ARCHIVE::load, document);
    return dynamic_cast<Result*>(archive.ReadObject(Shader::StaticSerialClass()));
}
} // namespace shader_files

// A clip shader's numbered pictures in a folder of the test's own, over the floor's fixture.
template <class Base>
class ClipSequenceFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(folder.isValid());
    }
    QString Path(const QString& name) const { return folder.path() + u'/' + name; }
    // Numbered pictures c001.tga ... of the size, each its own gradient.
    void WriteSequence(int count, int width, int height)
    {
        for (int i = 1; i <= count; ++i)
            write_gradient_tga(Path(QStringLiteral("c%1.tga").arg(i, 3, 10, QLatin1Char('0'))), width, height, i);
    }
    CLIP_SHDR* Clip(int requested) const
    {
        return new CLIP_SHDR(Path("c001.tga"), requested, 0, 0, 0, 0, 0, 25.0);
    }

    QTemporaryDir folder;
};

// A texture's pictures in a folder of the test's own, its file check reading the test's
// clock (now_ms) in place of the machine's, over the floor's fixture.
template <class Base>
class TextureFolderFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(folder.isValid());
        previous_clock = set_texture_clock([this] { return now_ms; });
    }
    void TearDown() override
    {
        set_texture_clock(previous_clock);
        Base::TearDown();
    }
    QString Path(const QString& name) const { return folder.path() + u'/' + name; }

    QTemporaryDir folder;
    int64_t now_ms = 1000000;
    TEXTURE_CLOCK previous_clock;
};
