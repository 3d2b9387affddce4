// The settings store: the registry's model (a tree of keys holding typed values: 32-bit
// numbers, text, bytes) kept in one INI file per root. Names of keys and values match
// without regard to case and keep the case they were created with.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

enum SETTINGS_ROOT {
    user_root,      // "<config>/vellastro-pro/user.ini"
    machine_root,   // "$VELLASTRO_MACHINE_DIR/machine.ini", default "<config>/vellastro-pro/machine/"
};

// One open key, owned like a handle: it moves but does not copy, and a moved-from key is
// closed. Every call reads or writes the file afresh, so keys open in other processes see
// each other's writes. A damaged or unreadable file reads as empty and refuses writes.
class SETTINGS_KEY {
public:
    enum VALUE_TYPE { none, number, text, binary };

    SETTINGS_KEY() = default;   // closed
    SETTINGS_KEY(SETTINGS_KEY&& other) noexcept;
    SETTINGS_KEY& operator=(SETTINGS_KEY&& other) noexcept;
    SETTINGS_KEY(const SETTINGS_KEY&) = delete;
    SETTINGS_KEY& operator=(const SETTINGS_KEY&) = delete;
    ~SETTINGS_KEY() = default;

    bool IsOpen() const { return m_open; }
    bool IsReadOnly() const { return m_read_only; }
    SETTINGS_ROOT Root() const { return m_root; }
    // The key's path below its root, with backslashes, in the case the key was created with.
    QString Path() const { return m_path; }
    void Close();

    // Writes return false on a closed or read-only key, when the key has been deleted since
    // it was opened, and when the file cannot be written; the file then stays as it was.
    // The empty name is the key's default value.
    bool SetNumber(const QString& name, uint32_t value);
    bool SetText(const QString& name, const QString& text);
    bool SetBinary(const QString& name, const QByteArray& bytes);
    bool DeleteValue(const QString& name);   // false when there was no such value

    // Several writes in one save of the file: all of them land or none does. A removal of
    // a value that is not there is not a failure here.
    struct CHANGE {
        enum KIND { set_number, set_text, set_binary, remove } kind = set_text;
        QString name;
        uint32_t number = 0;
        QString text;
        QByteArray bytes;
    };
    bool Apply(const QList<CHANGE>& changes);

    // A value of another type counts as missing.
    std::optional<uint32_t> GetNumber(const QString& name) const;
    std::optional<QString> GetText(const QString& name) const;
    std::optional<QByteArray> GetBinary(const QString& name) const;
    VALUE_TYPE TypeOf(const QString& name) const;   // none also for a value of a foreign kind

    QStringList ValueNames() const;
    // Every text value of the key from one reading of the file, for a reader that looks up
    // many names: GetText(name) gives what GetText on the key gave at that moment.
    class TEXT_VALUES {
    public:
        std::optional<QString> GetText(const QString& name) const;

    private:
        friend class SETTINGS_KEY;
        QStringList m_names;   // as stored, in the file's order
        QList<std::optional<QString>> m_texts;   // the text of each; nothing for another type
    };
    TEXT_VALUES ReadTexts() const;
    QStringList SubkeyNames() const;

private:
    friend class SETTINGS_STORE;
    bool Store(const QString& name, const QString& stored);

    SETTINGS_ROOT m_root = user_root;
    QString m_file;    // fixed when opened: the environment may change later
    QString m_group;   // stored names joined with '/', as the INI file holds them
    QString m_path;
    bool m_open = false;
    bool m_read_only = true;
};

class SETTINGS_STORE {
public:
    // Paths take backslashes or slashes. With create, missing keys on the way are made and
    // stay, even empty. read_only is honoured also when create is set. Fails with a closed key.
    static SETTINGS_KEY OpenKey(SETTINGS_ROOT root, const QString& path, bool create, bool read_only);
    static bool KeyExists(SETTINGS_ROOT root, const QString& path);
    // Deletes the key with all its subkeys; false when it does not exist or for the root itself.
    static bool DeleteKey(SETTINGS_ROOT root, const QString& path);

    static QString RootName(SETTINGS_ROOT root);   // "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"
    static QString FilePath(SETTINGS_ROOT root);
    // Empty while the root's file is readable and whole (or not there yet); otherwise a
    // sentence for the log saying what is wrong with it.
    static QString FileProblem(SETTINGS_ROOT root);
    // When the root's file cannot be parsed, renames it to "<file>.damaged" (or
    // "<file>.damaged-2" and on, never over an earlier one), so that it is kept for the
    // operator while the settings start again from their defaults and are saved to a sound
    // file. Returns the new name; empty when the file was whole, absent or unreadable, or
    // could not be moved.
    static QString SetAsideDamagedFile(SETTINGS_ROOT root);
};
