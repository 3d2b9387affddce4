// Settings objects in the settings store: the settings, the preferences and the layout
// list each keep one text value per parameter of their creating command under
// "Software\Quorvale Systems\Vellastro Pro\<name>", plus the build that last saved the
// key completely (WrittenInBuild).
//
// Reading never runs stored text: each value is parsed by its parameter's type, and an
// object value is taken only as the creating command of the class the parameter needs,
// with literal arguments. A value that does not pass is reported once and the object
// keeps what it had.
#pragma once

#include "platform/settings_store.h"

#include <QString>
#include <QList>
#include <QStringList>
#include <cstdint>

class KOBJ;

// ---- keys ----
// "Software\Quorvale Systems\Vellastro Pro\<name>", a leading "@" of the name dropped.
QString ObjectRegKeyPath(const QString& name);
// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE".
QString RootKeyName(SETTINGS_ROOT root);
// The object's key, created when missing, with write access; closed on failure.
SETTINGS_KEY CreateObjectRegKey(SETTINGS_ROOT root, const QString& name);
// The object's key for reading values only; closed when it does not exist.
SETTINGS_KEY OpenObjectRegKey(SETTINGS_ROOT root, const QString& name);

// ---- writing ----
// Writes one text value per parameter of the object's creating call. A switch holding 0
// or 1 is stored as "0" or "1" (other numbers are not written); the values of a list
// parameter are joined with blanks, and a list without values has its value deleted.
// WrittenInBuild is stamped only when every value was written. 1 on success.
int WriteToRegistry(KOBJ* object, const QString& name, SETTINGS_ROOT root = user_root);
// The object of the system variable (for example "@settings") written as above; 0 when
// the variable holds no object or a write failed.
int SaveObjectToRegistry(const QString& name, SETTINGS_ROOT root = user_root);

// ---- reading ----
// One stored value: the parameter's primary name and the stored text.
struct REGISTRY_LINE {
    QString name;
    QString text;
    QString Line() const { return name + QLatin1Char('=') + text; }
};
// The stored values of the object's parameters in parameter order, plain values first and
// object values after them. A value found only under a parameter's alternate name is
// returned under the primary one. Empty when the key is missing.
QList<REGISTRY_LINE> ReadRegistryLines(KOBJ* object, const QString& name, SETTINGS_ROOT root = user_root);
// Applies the stored values to the object through the language's edit, one value at a
// time, so one bad value never stops the others. 0 only for a null object; a missing key
// leaves the object as it was and gives 1.
int LoadFromRegistry(KOBJ* object, const QString& name, SETTINGS_ROOT root = user_root);
// The same for the lines "name=value" that contain the filter (case-insensitive).
int LoadFromRegistryMatching(KOBJ* object, const QString& name, const QString& filter,
                             SETTINGS_ROOT root = user_root);
// The WrittenInBuild number of the object's key; 0 when the key or the value is missing.
uint32_t ReadWrittenInBuild(const QString& name, SETTINGS_ROOT root = user_root);
// The build number this program stamps.
uint32_t current_build_number();

// ---- one open key ----
// A small owner of one key for the callers that read or write single values (the hardware
// settings, the software-components report).
class REG_KEY {
public:
    REG_KEY() = default;
    ~REG_KEY() { Close(); }
    REG_KEY(const REG_KEY&) = delete;
    REG_KEY& operator=(const REG_KEY&) = delete;

    // With create: creates or opens with full access; else read access when read_only is
    // positive, full access otherwise. False (and closed) on failure.
    bool Open(SETTINGS_ROOT root, const QString& path, bool create, int read_only);
    void Close();
    bool IsOpen() const { return m_key.IsOpen(); }

    // The text value, or the default (written first with write_back) when missing or of
    // another type; the default with no open key.
    QString GetString(const QString& name, const QString& default_text, bool write_back);
    int SetString(const QString& name, const QString& text);
    uint32_t GetDword(const QString& name, uint32_t default_value, bool write_back);
    int SetDword(const QString& name, uint32_t value);

private:
    SETTINGS_KEY m_key;
};

// ---- messages ----
// Where the registry routines report (a bad stored value, a failed write). Unset: the
// error layer's report_error.
struct SETTINGS_REGISTRY_HOOKS {
    void (*message)(const QString& text) = nullptr;
};
void set_settings_registry_hooks(const SETTINGS_REGISTRY_HOOKS& hooks);
const SETTINGS_REGISTRY_HOOKS& settings_registry_hooks();
