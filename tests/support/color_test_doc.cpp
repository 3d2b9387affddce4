/*
 * Puts one colour on the clipboard as a serialized object with a text beside it. Pasting an object
 * replaces the held colour and raises the count, while pasting text only records the text.
 */
#include "support/color_test_doc.h"

#include "shell/clipboard.h"

bool COLOR_TEST_DOC::CanCopyFormat(int format)
{
    return format == clip_format_color && color;
}

bool COLOR_TEST_DOC::CanPasteFormat(int format)
{
    return format == clip_format_color || format == clip_format_text;
}

bool COLOR_TEST_DOC::CopyFormat(int format, bool cut, ARCHIVE& archive, QString& text)
{
    if (format != clip_format_color || !color)
        return false;
    KOBJ* slot = color.get();
    KOBJ::SerializePtr(slot, archive, KCOLOR::StaticSerialClass());
    if (refuse_copy)
        return false;
    text = TextOf(*color);
    // The cut comes last, so a refused copy leaves the colour in the document.
    if (cut)
        color = nullptr;
    return true;
}

bool COLOR_TEST_DOC::PasteFormat(int format, ARCHIVE& archive)
{
    if (format != clip_format_color)
        return false;
    // Read into a local pointer first, so a null read leaves the held colour and the count alone.
    KPTR<KCOLOR> read;
    read.Serialize(archive);
    if (!read)
        return false;
    color = read;
    ++pasted;
    return true;
}

bool COLOR_TEST_DOC::PasteText(const QString& text)
{
    pasted_text = text;
    return true;
}

QString COLOR_TEST_DOC::TextOf(const KCOLOR& color)
{
    QString text = QStringLiteral("list");
    for (int i = 0; i < 8; ++i)
        text += QChar(4) + QStringLiteral("(rgb ") + Components(color) + QLatin1Char(')');
    return text;
}

QString COLOR_TEST_DOC::Components(const KCOLOR& color)
{
    return QStringLiteral("%1 %2 %3")
        .arg(qRound(color.Component(0) * 100))
        .arg(qRound(color.Component(1) * 100))
        .arg(qRound(color.Component(2) * 100));
}
