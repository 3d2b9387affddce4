// The still-store glue: where the file commands would hand a document to an external
// still-store database instead of the file system. This system has no still store, so
// still_store_active() is always false, every such branch is skipped, and the entry points
// answer that nothing is there. They stand so that the callers' branches have something
// definite to call.
#pragma once

#include "core/memfile.h"

#include <QString>

bool still_store_active();

// The memory file that would hold a document read from the still store.
class LFILE : public MEMFILE {
public:
    LFILE();
    ~LFILE() override;
    // Only while the still store is active; false here.
    bool Open(const QString& still_store_name);
    void Close();
    const QString& StillStoreName() const { return m_name; }

private:
    QString m_name;
};

// The application's one still-store object: fetching a document gets nothing, and no
// document exists in it.
class STILL_STORE {
public:
    // Fills nothing; returns false and leaves the error text empty.
    bool Fetch(const QString& name, QByteArray& bytes, QString& error) const;
    bool Exists(const QString& name, int flag) const;
};
STILL_STORE& get_still_store();

bool still_store_file_exists(const QString& name, int flag);
// The still-store name extension, ".gtf".
QString still_store_name_extension();
// The file name of a still in a still-store database; always 0 (no document).
int still_store_request(const QString& database, int workspace, int still, int mode, QString* name, QString* error);
// The still-store counterpart of completing a document path: empty.
QString still_store_make_path(const QString& name, const QString& folder, int kind);
// Fills the text with "Corvantis interface not implemented in this program"; returns 0.
int still_store_error_text(QString* text);
