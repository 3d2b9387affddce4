// The bound on command text that comes from outside: a K message of the automation link,
// a session-bus client's macro, a plug-in's macro. Longer text is refused before the
// language parses it, so that no caller can hold the main thread with one message.
#pragma once

#include <QString>

inline constexpr qsizetype remote_text_max_length = 65536;

// Empty when the text may go on to the language; otherwise the refusal, which is also told
// to the remote-callers log with the caller ("the session bus (client ...)").
QString remote_text_refusal(const QString& text, const QString& caller);
