/*
 * Checks words through a Hunspell dictionary and keeps a personal word list as plain text. Opening
 * looks for the dictionary's two files, then wraps the Hunspell handle in an engine that converts
 * words to the dictionary's encoding on the way in and suggestions back on the way out. The word
 * list does not touch the engine: passing its words to AddWord is left to the caller.
 */
#include "platform/spell_engine.h"

#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <hunspell.h>
#include <iconv.h>

namespace
{
// Hunspell names its encodings as the .aff file's SET line does ("UTF-8", "ISO8859-1",
// "microsoft-cp1251"); iconv knows all of them under one of those spellings.
QByteArray spell_iconv_name(const QByteArray& set)
{
    // "ISO8859-1" becomes "ISO-8859-1" and "microsoft-cp1251" becomes "CP1251"; other names only
    // change to upper case.
    const QByteArray upper = set.toUpper();
    if (upper.startsWith("ISO8859-"))
        return "ISO-8859-" + upper.mid(8);
    if (upper.startsWith("MICROSOFT-CP"))
        return "CP" + upper.mid(12);
    return upper;
}

// Whole conversion or none: a character the target cannot hold fails instead of turning
// into "?".
bool spell_convert(const QByteArray& from, const QByteArray& to, const QByteArray& in, QByteArray* out)
{
    // iconv_open takes the target encoding first, the reverse of this function's parameters.
    iconv_t cd = iconv_open(to.constData(), from.constData());
    if (cd == iconv_t(-1))
        return false;
    // Four output bytes for each input byte plus 16 spare: a 5-byte word gets 36, and if 5 are
    // written, dst_left is 31 and the truncate below leaves 5. Running out of room counts as a
    // failed conversion.
    QByteArray buffer(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.constData());
    size_t src_left = size_t(in.size());
    char* dst = buffer.data();
    size_t dst_left = size_t(buffer.size());
    const size_t done = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (done == size_t(-1) || src_left != 0)
        return false;
    buffer.truncate(buffer.size() - int(dst_left));
    *out = buffer;
    return true;
}

// Owns the handle it is given and destroys it with itself, so the creator must not. The encoding
// is read once, at construction.
class HUNSPELL_ENGINE final : public SPELL_ENGINE {
public:
    HUNSPELL_ENGINE(Hunhandle* handle, const QString& language) : m_handle(handle), m_language(language)
    {
        m_encoding = spell_iconv_name(QByteArray(Hunspell_get_dic_encoding(handle)));
        m_utf8 = m_encoding == "UTF-8" || m_encoding == "UTF8";
    }
    ~HUNSPELL_ENGINE() override { Hunspell_destroy(m_handle); }

    QString Language() const override { return m_language; }

    int CheckWord(const QString& word) override
    {
        QByteArray bytes;
        if (!Encode(word, &bytes))
            return -1;
        // Hunspell returns nonzero for a known word, so the result is turned round to give 0 for
        // correct.
        return Hunspell_spell(m_handle, bytes.constData()) ? 0 : 1;
    }

    QStringList Suggest(const QString& word) override
    {
        QStringList result;
        QByteArray bytes;
        if (!Encode(word, &bytes))
            return result;
        char** list = nullptr;
        const int count = Hunspell_suggest(m_handle, &list, bytes.constData());
        // Hunspell's order is kept. A suggestion that does not decode is skipped, so the result
        // can be shorter than count.
        for (int i = 0; i < count; ++i) {
            QString text;
            if (Decode(QByteArray(list[i]), &text))
                result << text;
        }
        // Hunspell allocated the array and must free it, with the count it returned; result holds
        // its own copies.
        if (list)
            Hunspell_free_list(m_handle, &list, count);
        return result;
    }

    void AddWord(const QString& word) override
    {
        QByteArray bytes;
        // A word that does not fit the encoding is dropped silently, and CheckWord still gives -1
        // for it.
        if (Encode(word, &bytes))
            Hunspell_add(m_handle, bytes.constData());
    }

private:
    bool Encode(const QString& word, QByteArray* out) const
    {
        if (m_utf8) {
            *out = word.toUtf8();
            return true;
        }
        return spell_convert("UTF-8", m_encoding, word.toUtf8(), out);
    }
    bool Decode(const QByteArray& bytes, QString* out) const
    {
        QByteArray utf8 = bytes;
        if (!m_utf8 && !spell_convert(m_encoding, "UTF-8", bytes, &utf8))
            return false;
        QStringDecoder decoder(QStringDecoder::Utf8);
        *out = decoder.decode(utf8);
        return !decoder.hasError();
    }

    Hunhandle* m_handle;
    QString m_language;
    QByteArray m_encoding;
    bool m_utf8 = true;
};

QString spell_dictionary_file(const QString& folder, const QString& language, const char* extension)
{
    return QDir(folder).filePath(language + QLatin1String(extension));
}

bool spell_valid_word(const QString& word)
{
    // size() counts UTF-16 units, so a character outside the basic plane uses two of the 63.
    if (word.isEmpty() || word.size() > spell_personal_word_length)
        return false;
    for (QChar c : word)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    return true;
}
} // namespace

bool spell_dictionary_available(const QString& folder, const QString& language)
{
    if (folder.isEmpty() || language.isEmpty())
        return false;
    return QFileInfo(spell_dictionary_file(folder, language, ".aff")).isFile()
           && QFileInfo(spell_dictionary_file(folder, language, ".dic")).isFile();
}

std::unique_ptr<SPELL_ENGINE> open_hunspell_engine(const QString& folder, const QString& language, QString* error)
{
    if (!spell_dictionary_available(folder, language)) {
        if (error)
            *error = QStringLiteral("Spelling dictionary %1 not found in %2").arg(language, QDir::toNativeSeparators(folder));
        return nullptr;
    }
    const QByteArray aff = QFile::encodeName(spell_dictionary_file(folder, language, ".aff"));
    const QByteArray dic = QFile::encodeName(spell_dictionary_file(folder, language, ".dic"));
    Hunhandle* handle = Hunspell_create(aff.constData(), dic.constData());
    if (!handle) {
        if (error)
            *error = QStringLiteral("Spelling dictionary %1 cannot be opened").arg(language);
        return nullptr;
    }
    return std::make_unique<HUNSPELL_ENGINE>(handle, language);
}

QStringList parse_personal_words(const QByteArray& bytes)
{
    QStringList words;
    qsizetype start = 0;
    // The limit counts words kept, not lines read. For "ab\r\ncd" the first pass ends at 3 and
    // keeps "ab" without its CR; the second starts at 4, finds no LF, ends at 6, and start becomes
    // 7, which stops the loop.
    while (start < bytes.size() && words.size() < spell_personal_word_limit) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // hasError() stays set once raised, so each line gets its own decoder and a bad line does
        // not spoil the next.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString word = decoder.decode(line);
        if (decoder.hasError() || !spell_valid_word(word) || words.contains(word))
            continue;
        words << word;
    }
    return words;
}

QByteArray personal_words_bytes(const QStringList& words)
{
    QByteArray bytes;
    for (const QString& word : words)
        if (spell_valid_word(word))
            bytes += word.toUtf8() + '\n';
    return bytes;
}

QStringList read_personal_words(const QString& path)
{
    QFile file(path);
    // The size is tested before anything is read into memory; a file of exactly 8 MiB still
    // passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 8 * 1024 * 1024)
        return {};
    return parse_personal_words(file.readAll());
}

bool save_personal_words(const QString& path, const QStringList& words, QString* error)
{
    make_program_folder_path(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The steps must run in this order: only commit() replaces the old file, and leaving before it
    // discards the temporary one. An empty list writes 0 bytes, which is not a failure, and leaves
    // an empty file.
    if (!open_program_save_file(file) || file.write(personal_words_bytes(words)) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
