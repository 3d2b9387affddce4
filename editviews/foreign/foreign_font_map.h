// CHYRON_FONT_MAP: which typeface of the system stands for each of the foreign machine's
// fonts (by the font file's first name). Kept in a text file of line pairs, the foreign
// name and then the typeface, in Windows-1252 with "\n" line ends; a file is written whole
// beside its name and renamed into place.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class CHYRON_FONT_MAP {
public:
    static QString DefaultFileName() { return QStringLiteral("AssociateMap.txt"); }

    std::optional<QString> Lookup(const QString& name) const;
    void Set(const QString& name, const QString& typeface);
    int Count() const { return int(m_map.size()); }
    void Clear() { m_map.clear(); }

    // Name, typeface, name, typeface ...
    QStringList ToPairs() const;
    // A last line without its partner is ignored.
    void FromPairs(const QStringList& lines);

    // False with why (the map as it was) when the file cannot be read or written.
    bool Load(const QString& path, QString* why);
    bool Save(const QString& path, QString* why) const;

private:
    QMap<QString, QString> m_map;
};
