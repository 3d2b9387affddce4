/*
 * Answers still-store requests with false, zero, empty or fixed text; LFILE::Open stops at the
 * still_store_active gate, so its fetch and attach steps do not run.
 */
#include "fileio/still_store.h"

bool still_store_active()
{
    return false;
}

LFILE::LFILE() : MEMFILE(32768) {}

LFILE::~LFILE()
{
    Close();
}

bool LFILE::Open(const QString& still_store_name)
{
    if (!still_store_active())
        return false;
    QByteArray bytes;
    QString error;
    if (!get_still_store().Fetch(still_store_name, bytes, error))
        return false;
    Attach(bytes.constData(), bytes.size());
    SetGlyphRecordFlag(1);
    SetFileArchiveFlag(1);
    m_name = still_store_name;
    return true;
}

void LFILE::Close()
{
    // The name goes with the contents, so StillStoreName is empty after Close.
    MEMFILE::Close();
    m_name.clear();
}

bool STILL_STORE::Fetch(const QString&, QByteArray& bytes, QString& error) const
{
    bytes.clear();
    error.clear();
    return false;
}

bool STILL_STORE::Exists(const QString&, int) const
{
    return false;
}

STILL_STORE& get_still_store()
{
    // Built on the first call and shared by all later ones.
    static STILL_STORE store;
    return store;
}

bool still_store_file_exists(const QString& name, int flag)
{
    return get_still_store().Exists(name, flag);
}

QString still_store_name_extension()
{
    return QStringLiteral(".gtf");
}

int still_store_request(const QString&, int, int, int, QString* name, QString*)
{
    // A null name is accepted; a given one is emptied so that no older value passes for an answer.
    if (name)
        name->clear();
    return 0;
}

QString still_store_make_path(const QString&, const QString&, int)
{
    return QString();
}

int still_store_error_text(QString* text)
{
    if (text)
        *text = QStringLiteral("Corvantis interface not implemented in this program");
    return 0;
}
