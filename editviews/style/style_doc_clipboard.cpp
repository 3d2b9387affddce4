// The style document on the clipboard: its current detail, copied with its command text,
// cut through detail_delete and pasted after the current detail through detail_insert,
// both recorded as the operator's commands.
#include "editviews/style/style_doc.h"
#include "editviews/style/style_view.h"

#include "render/details.h"
#include "shell/clipboard.h"

int STYLE_DOC::GetCopyFormat()
{
    // The style window offers its detail only while it shows the details.
    if (const STYLE_VIEW* view = style_view_of(this); view && view->Page() != STYLE_VIEW::page_look)
        return clip_format_none;
    return GetCurrentDetail() ? clip_format_detail : clip_format_none;
}

bool STYLE_DOC::CanCopyFormat(int format)
{
    return format == clip_format_detail;
}

bool STYLE_DOC::CopyFormat(int format, bool cut, ARCHIVE& archive, QString& text)
{
    DETAIL* detail = format == clip_format_detail ? GetCurrentDetail() : nullptr;
    if (!detail)
        return false;
    KOBJ* slot = detail;
    KOBJ::SerializePtr(slot, archive, DETAIL::StaticSerialClass());
    text = detail->ToCommandText();
    if (cut)
        CutCurrentDetail();
    return true;
}

bool STYLE_DOC::PasteFormat(int format, ARCHIVE& archive)
{
    if (format != clip_format_detail)
        return false;
    KPTR<DETAIL> detail;
    detail.Serialize(archive);
    if (!detail)
        return false;
    InsertDetailAfterCurrent(detail.get());
    return true;
}
