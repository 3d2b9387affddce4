// The benchmarks' title of letters: rows of white DejaVu Sans letters at 36 units in one
// field (no word wrap) over a solid background, the letters running through the alphabet
// row by row.
#pragma once

#include "core/world_coords.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "render/font.h"

#include <QString>

inline void fill_letter_title(KGEN_DOC& document, const DRECT& box, int rows, int row_letters, uint32_t background)
{
    document.GetRoot();
    KPTR<KCOLOR> colour(new KCOLOR(RGBA::FromWord(background)));
    document.SetBackgroundShader(colour.get(), false);
    FONT_VALUES values;
    values.typeface = QStringLiteral("DejaVu Sans");
    values.size = 36.0;
    KPTR<FONT> font(new FONT(values));
    FIELD_SETTINGS settings;
    settings.font = font.get();
    settings.wordwrap = 0;
    KPTR<LOOK> look(new LOOK(1));
    auto* face = new FACE;
    KPTR<KCOLOR> white(new KCOLOR(RGBA::White));
    face->SetShader(white.get());
    look->SetAt(0, face);
    look->Update(false, true);
    KPTR<FBOX> fbox(new FBOX(box));
    auto* field = new FIELD(fbox.get(), look.get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(), usage_none, 0.0,
                            0, QString());
    document.GetRoot()->AttachLastChild(field);
    QString text;
    for (int row = 0; row < rows; ++row) {
        if (row)
            text += u'\n';
        for (int i = 0; i < row_letters; ++i)
            text += QChar(u'A' + (row * 7 + i) % 26);
    }
    field->SetText(text, false, false, false);
    field->LayoutIfNeeded();
}
