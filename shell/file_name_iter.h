// FILE_ITERATOR: a sorted list of file names with a cursor, walked by the templates'
// read-next and read-previous commands; WILDCARD_FILE_ITERATOR lists a folder through a
// list of wildcard patterns. next_file_name: the name offered after a save (news12 ->
// news13).
#pragma once

#include <QString>
#include <memory>

class FILE_LIST;

class FILE_ITERATOR {
public:
    virtual ~FILE_ITERATOR() = default;
    // Builds the list again from the folder and pattern.
    virtual void Reload() = 0;
    // Folder + the name at the cursor; empty outside the list.
    virtual QString CurrentPath() = 0;
    // Move one name on or back; empty past either end.
    virtual QString NextPath() = 0;
    virtual QString PrevPath() = 0;
    // The cursor; -1 before the first name, the count after the last.
    virtual void SetPos(int index) = 0;
    virtual int GetPos() = 0;
    virtual int GetCount() = 0;
    virtual void SetPattern(const QString& pattern) = 0;
    // Position search by mode (FILE_LIST::FIND_MODE).
    virtual int Find(const QString& name, int mode) = 0;
    virtual QString GetFolder() = 0;
};

class WILDCARD_FILE_ITERATOR : public FILE_ITERATOR {
public:
    // "folder/first*.ext" optionally followed by ";*.other...". The first list holds what
    // the patterns match; Reload lists "*" + the first extension and the rest.
    explicit WILDCARD_FILE_ITERATOR(const QString& patterns);
    ~WILDCARD_FILE_ITERATOR() override;

    void Reload() override;
    QString CurrentPath() override;
    QString NextPath() override;
    QString PrevPath() override;
    void SetPos(int index) override;
    int GetPos() override;
    int GetCount() override;
    void SetPattern(const QString& pattern) override;
    int Find(const QString& name, int mode) override;
    QString GetFolder() override;

    QString GetPattern() const { return m_pattern; }

private:
    QString m_folder;    // with its trailing separator
    QString m_pattern;   // "*" + first extension + the rest from the first ';'
    std::unique_ptr<FILE_LIST> m_list;
};

// The longest file-name component the volume of the path takes (255 when unknown).
int max_file_name_component(const QString& path);

// The next name in a numbered series: the trailing run of digits of the name (not the
// extension) counts up with carry (clip09 -> clip10, x99 -> x100); a name without one
// gets "1". A run that would grow past the volume's longest component rolls over to
// zeros instead. Drive, folder and extension stay.
QString next_file_name(const QString& path);
// The same with the longest component given (tests, other volumes).
QString next_file_name(const QString& path, int max_component);
