/*
 * Judges a text by its length alone and puts the same refusal in the log and the return value.
 */
#include "automation/remote_text.h"

#include "core/remote_log.h"

QString remote_text_refusal(const QString& text, const QString& caller)
{
    // Size counts UTF-16 units: 65536 pass, 65537 are refused.
    if (text.size() <= remote_text_max_length)
        return QString();
    const QString refusal = QStringLiteral("Command text of %1 characters refused: a remote caller may send at most %2")
                                .arg(text.size())
                                .arg(remote_text_max_length);
    // One arg call fills both places, so a "%2" within caller stays as it is.
    remote_log(QStringLiteral("Refused %1: %2").arg(caller, refusal));
    return refusal;
}
