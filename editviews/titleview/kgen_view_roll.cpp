// What a roll asks of the title view: its output's draw buffer, drawing into the picture
// on air, and a picture put out in place of the view's own.
#include "editviews/titleview/kgen_view.h"

#include "model/root.h"
#include "pixels/fbuf.h"

FBUF* KGEN_VIEW::OutputDrawBuffer()
{
    GRAPHIC* draw = m_output ? m_output->GetDrawGraphic() : nullptr;
    return draw ? draw->Buffer() : nullptr;
}

void KGEN_VIEW::DrawIntoShownBuffer()
{
    if (m_output)
        if (GRAPHIC* shown = m_output->GetShownGraphic())
            m_output->SelectGraphic(shown, false);
}

bool KGEN_VIEW::PutOutPicture(const FBUF& picture)
{
    FBUF* buffer = OutputDrawBuffer();
    if (!buffer || buffer->Width() != picture.Width() || buffer->Height() != picture.Height())
        return false;
    const INT_RECT all(0, 0, picture.Width(), picture.Height());
    const IPOINT from(0, 0);
    buffer->CopyFrom(picture, &all, &from);
    m_output->ShowDrawGraphic(0);
    return true;
}
