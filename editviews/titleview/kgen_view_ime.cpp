// The input method of a title view: the composition window stands at the text cursor of
// the title being edited, in a 30-pixel Arial (Mincho for a Japanese user), and committed
// text is typed as keys are.
#include "editviews/titleview/kgen_view.h"

#include "model/kgen_doc.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"

#include <QFont>
#include <QInputMethodEvent>
#include <QLocale>
#include <QRect>
#include <QVariant>
#include <cmath>

QPoint KGEN_VIEW::CompositionPoint() const
{
    KGEN_DOC* document = Document();
    DOC_MANAGER* manager = get_doc_manager();
    if (!document || !manager || manager->GetDocument(0, 0) != static_cast<DIVUD_DOC*>(document))
        return QPoint(0, 0);
    const DPOINT at = document->GetCursorWorldPoint().Transformed(m_world_to_client);
    auto pixel = [](double v) {
        return std::isfinite(v) ? int(std::clamp(std::trunc(v), -1e9, 1e9)) : 0;
    };
    return QPoint(pixel(at.x), pixel(at.y));
}

QVariant KGEN_VIEW::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return QRect(CompositionPoint(), QSize(1, 30));
    case Qt::ImFont: {
        QFont font(QLocale::system().language() == QLocale::Japanese ? QStringLiteral("MS Mincho")
                                                                        : QStringLiteral("Arial"));
        font.setPixelSize(30);
        return font;
    }
    default: return DOC_VIEW::inputMethodQuery(query);
    }
}

void KGEN_VIEW::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty())
        OnChar(event->commitString());
    event->accept();
}
