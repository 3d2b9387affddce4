/*
 * Tells how many bytes a local socket's path may take and words the complaint about a longer one.
 */
#include "platform/local_socket_path.h"

#include <QFile>
#include <sys/un.h>

int local_socket_path_limit()
{
    // One byte is kept for the terminating null: a 108-byte sun_path leaves 107.
    return int(sizeof(sockaddr_un{}.sun_path)) - 1;
}

QString local_socket_path_problem(const QString& path)
{
    // Measured once encoded, since one character may take several bytes.
    const qsizetype bytes = QFile::encodeName(path).size();
    if (bytes <= local_socket_path_limit())
        return {};
    return QStringLiteral("The socket path '%1' is %2 bytes long; a socket name holds at most %3")
        .arg(path)
        .arg(bytes)
        .arg(local_socket_path_limit());
}
