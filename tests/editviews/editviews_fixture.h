// What the editing views' tests share: the language scope of every test program, typing a
// field into the current graphic, and the standard a fresh start of the program takes.
#pragma once

#include "klang/command_registry.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"
#include "support/language_scope.h"
#include "support/language_support.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using ktest::LANGUAGE_SCOPE;

namespace ktest
{
// A field of the current graphic typed with the text in the current style; a language
// error fails the test.
inline FIELD* typed_field(const QString& text)
{
    for (const QString& line :
         {QStringLiteral("field box=(fbox -100 -200 -150 200)"), QStringLiteral("type \"%1\"").arg(text)}) {
        const TEXT_RESULT result = run_text(line);
        EXPECT_TRUE(result.error.isEmpty()) << qPrintable(line) << ": " << qPrintable(result.error);
    }
    KGEN_DOC* graphic = get_kgen_doc();
    return graphic ? graphic->GetCurrentField(KGEN_DOC::field_look) : nullptr;
}

// The standard the program takes when it starts afresh, its raster and its world's aspect,
// as the hardware settings put them; the desktop's or the language scope's end puts the
// world back.
inline void use_fresh_start_standard()
{
    set_current_raster(VIDEO_RASTER(vs_ntsc), vs_ntsc);
    set_world_aspect(current_raster().aspect);
}

// The field's letters in order; with printing_only, without its control letters.
inline std::vector<LETTER*> letters_of(FIELD* field, bool printing_only)
{
    std::vector<LETTER*> letters;
    for (LETTER* at = field ? field->GetFirstLetter(false) : nullptr; at; at = at->GetNextLetter())
        if (!printing_only || !at->IsControlLike())
            letters.push_back(at);
    return letters;
}
// A picture file of one colour (its format from the name's extension); false when it could
// not be written.
inline bool solid_picture_file(const QString& path, QSize size, QColor colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path);
}

// The lines the recorder learns while an action runs with recording on, as the macro
// window would show them (separators as blanks, tabs as tabs). The registry's hooks are
// put back when it goes.
class LEARN_RECORDER {
public:
    LEARN_RECORDER() : m_saved(command_registry_hooks())
    {
        COMMAND_REGISTRY_HOOKS hooks = m_saved;
        hooks.recording = [] { return State().on; };
        hooks.learn_line = [](const QString& line) {
            State().lines << QString(line).replace(QChar(4), QChar(' ')).replace(QChar(3), QChar('\t')).simplified();
        };
        set_command_registry_hooks(hooks);
    }
    ~LEARN_RECORDER()
    {
        set_command_registry_hooks(m_saved);
        State() = STATE();
    }
    LEARN_RECORDER(const LEARN_RECORDER&) = delete;
    LEARN_RECORDER& operator=(const LEARN_RECORDER&) = delete;

    QStringList Learned(const std::function<void()>& action)
    {
        State() = STATE();
        State().on = true;
        action();
        State().on = false;
        return State().lines;
    }

private:
    struct STATE {
        bool on = false;
        QStringList lines;
    };
    static STATE& State()
    {
        static STATE state;
        return state;
    }
    COMMAND_REGISTRY_HOOKS m_saved;
};
} // namespace ktest
