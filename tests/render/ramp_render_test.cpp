// Ramps drawn by the renderer over real letters and shapes: a gradient per letter, across
// a word, along a row to the screen's edges, following a shadow; a background ramp at half
// opacity; the work done only once; crawling graphics; keyholes and live video; and areas
// that would have no width or no numbers.
#include "render_test_support.h"

#include "core/world_coords.h"
#include "fileio/picture_import.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "render/details.h"
#include "render/fbuf.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "render/keyhole.h"
#include "render/pixarr.h"
#include "render/ramp.h"
#include "render/ramp_glyph_desc.h"

#include <cmath>
#include <vector>

class RampRenderTest : public ProgramLinkRenderTest {
protected:
    FIELD* AddText(const QString& text, double size, LOOK* look, const DRECT& box)
    {
        FONT_VALUES values;
        values.typeface = QStringLiteral("DejaVu Sans");
        values.size = size;
        KPTR<FONT> font(new FONT(values));
        FIELD_SETTINGS settings;
        settings.font = font.get();
        settings.wordwrap = 0;
        KPTR<FBOX> fbox(new FBOX(box));
        auto* field = new FIELD(fbox.get(), look, nullptr, settings, 0, 1, 0, 0, nullptr, QString(), usage_none, 0.0,
                                0, QString());
        document->GetRoot()->AttachLastChild(field);
        field->SetText(text, false, false, false);
        field->LayoutIfNeeded();
        return field;
    }
    static std::vector<LETTER*> Letters(FIELD* field)
    {
        std::vector<LETTER*> letters;
        for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter())
            if (!at->IsControlLike())
                letters.push_back(at);
        return letters;
    }
    // The ramp that fills the node's first detail.
    static RAMP* RampOf(DNODE* node, int detail = 0)
    {
        const LOOK* look = node->GetLook();
        return look && look->DetailAt(detail) ? dynamic_cast<RAMP*>(look->DetailAt(detail)->Shader()) : nullptr;
    }
};

TEST_F(RampRenderTest, Explore)
{
    background.background = Colour("rgb 20 40 80");
    KPTR<LOOK> look(Look("look (face (ramp @red @red @blue @blue)) (edge (ramp @white @yellow @green @cyan group=word) size=6.)"));
    AddText(QStringLiteral("AB CD"), 120.0, look.get(), DRECT(-300, 100, 300, -100));
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    RenderWhole(renderer.get());
    write_test_output(*renderer->Target(), "ramp_explore.png");
}
