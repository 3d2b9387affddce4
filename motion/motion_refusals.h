// The features of motions that this machine cannot play, and the messages with which a
// motion file that uses one is refused. Only document files are refused (a file save
// before it writes, a file load as it reads); undo records and the clipboard carry every
// motion whole.
#pragma once

#include <QString>

inline QString ref_scheme_refusal_text()
{
    return QStringLiteral(
        "Cannot read motion files with absolute, left to right, or top to bottom positioning on this machine.");
}
inline QString scale_refusal_text()
{
    return QStringLiteral("Cannot read motion files with scaling > 100% on this machine.");
}
inline QString rotation_refusal_text()
{
    return QStringLiteral("Cannot read motion files with rotation on this machine.");
}
inline QString dve_progress_refusal_text()
{
    return QStringLiteral("Cannot read motion files with 'DVE effect progress' on this machine.");
}
inline QString blur_refusal_text()
{
    return QStringLiteral("Cannot read motion files with blur on this machine.");
}
