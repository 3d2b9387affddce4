/*
 * Publishes one object on a D-Bus connection and turns the method calls it accepts into BUS_CALLs
 * for a handler. Open connects, registers the path and then claims the name, undoing the earlier
 * steps when a later one fails; Close takes it all down again. An incoming message is matched by
 * path, interface, method name and signature before the handler runs. Copies of a BUS_CALL share
 * one state, whose answered flag lets a single answer out and whose destructor answers for a
 * handler that did not.
 */
#include "platform/session_bus_object.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QUuid>

// Shared by the copies of one call, so an answer through one of them counts for the rest, and the
// destructor runs when the last copy goes.
struct BUS_CALL::STATE {
    // A connection without a name is not connected, so a state destroyed before it is filled in
    // sends nothing.
    QDBusConnection connection{QString()};
    QDBusMessage message;
    QString method;
    QVariantList arguments;
    bool answered = false;

    ~STATE()
    {
        // A call the program dropped: the client learns so instead of waiting out its time.
        if (!answered && connection.isConnected())
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("The call was not answered")));
    }
};

BUS_CALL::BUS_CALL() = default;
BUS_CALL::~BUS_CALL() = default;
BUS_CALL::BUS_CALL(const BUS_CALL&) = default;
BUS_CALL& BUS_CALL::operator=(const BUS_CALL&) = default;
BUS_CALL::BUS_CALL(std::shared_ptr<STATE> state) : m_state(std::move(state)) {}

const QString& BUS_CALL::Method() const
{
    // The result is a reference, so an empty call needs a string that outlives the function.
    static const QString none;
    return m_state ? m_state->method : none;
}

const QVariantList& BUS_CALL::Arguments() const
{
    static const QVariantList none;
    return m_state ? m_state->arguments : none;
}

void BUS_CALL::Reply(const QVariantList& values) const
{
    if (!m_state || m_state->answered)
        return;
    // Marked before sending, so that neither a later answer nor the destructor follows with a
    // second one, even if this send fails.
    m_state->answered = true;
    // A client that has gone is the bus's business: the reply is simply not delivered.
    m_state->connection.send(m_state->message.createReply(values));
}

void BUS_CALL::Error(const QString& name, const QString& text) const
{
    if (!m_state || m_state->answered)
        return;
    m_state->answered = true;
    m_state->connection.send(m_state->message.createErrorReply(name, text));
}

bool BUS_CALL::Answered() const
{
    // An empty call counts as answered: there is nobody to reply to.
    return !m_state || m_state->answered;
}

QString BUS_CALL::Sender() const
{
    return m_state ? m_state->message.service() : QString();
}

int64_t BUS_CALL::SenderProcess() const
{
    if (!m_state || m_state->message.service().isEmpty() || !m_state->connection.interface())
        return 0;
    // Asks the bus and waits for its reply; a client that has left meanwhile gives an invalid
    // reply, hence 0.
    const QDBusReply<uint> process = m_state->connection.interface()->servicePid(m_state->message.service());
    return process.isValid() ? int64_t(process.value()) : 0;
}

// ---------------------------------------------------------------------------------------

class SESSION_BUS_OBJECT::OBJECT : public QDBusVirtualObject {
public:
    OBJECT(QDBusConnection connection, QString service, QString path, QString interface,
           std::vector<METHOD> methods, HANDLER handler)
        : m_connection(std::move(connection)), m_service(std::move(service)), m_path(std::move(path)),
          m_interface(std::move(interface)), m_methods(std::move(methods)), m_handler(std::move(handler))
    {
    }

    QString introspect(const QString& path) const override
    {
        if (path != m_path)
            return QString();
        QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(m_interface);
        for (const METHOD& method : m_methods)
            xml += QStringLiteral("    <method name=\"%1\">\n%2    </method>\n").arg(method.name, method.introspection);
        xml += QStringLiteral("  </interface>\n");
        return xml;
    }

    // True means the message has been dealt with, a refusal included; false leaves it to the bus
    // library.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.path() != m_path)
            return false;
        const QString interface = message.interface();
        if (interface == QLatin1String("org.freedesktop.DBus.Peer")) {
            // Answered here in case the bus library leaves the peer interface to us.
            if (message.member() == QLatin1String("Ping"))
                return connection.send(message.createReply());
            if (message.member() == QLatin1String("GetMachineId"))
                return connection.send(message.createReply(QString::fromLatin1(QDBusConnection::localMachineId())));
            return false;
        }
        // D-Bus lets a caller leave the interface out; the method name alone then decides.
        if (!interface.isEmpty() && interface != m_interface)
            return false;
        // The first entry with the name decides, so two entries of one name do not work as
        // overloads. With "s" expected, a call carrying one 32-bit integer is refused as "takes
        // (s), not (i)".
        for (const METHOD& method : m_methods) {
            if (method.name != message.member())
                continue;
            if (message.signature() != method.in_signature) {
                connection.send(message.createErrorReply(
                    QDBusError::InvalidArgs,
                    QStringLiteral("%1 takes (%2), not (%3)").arg(method.name, method.in_signature, message.signature())));
                return true;
            }
            auto state = std::make_shared<BUS_CALL::STATE>();
            state->connection = connection;
            state->message = message;
            state->method = method.name;
            state->arguments = message.arguments();
            // A one-way call wants no answer.
            state->answered = message.isReplyRequired() ? false : true;
            // The state is moved, so no reference stays behind here: unless the handler keeps a
            // copy, an unanswered call gets its error as soon as the handler returns.
            m_handler(BUS_CALL(std::move(state)));
            return true;
        }
        return false;
    }

    QDBusConnection m_connection;
    QString m_service;
    QString m_path;
    QString m_interface;
    std::vector<METHOD> m_methods;
    HANDLER m_handler;
    QString m_private_name;   // the connection made for a bus at a given address
};

SESSION_BUS_OBJECT::SESSION_BUS_OBJECT() = default;

SESSION_BUS_OBJECT::~SESSION_BUS_OBJECT()
{
    Close();
}

bool SESSION_BUS_OBJECT::Open(const QString& service, const QString& path, const QString& interface,
                              std::vector<METHOD> methods, HANDLER handler, QString* error,
                              const QString& bus_address)
{
    // An object opened earlier goes first, and stays gone even if this attempt fails.
    Close();
    // Without an address the bus library would try to launch a bus of its own for the
    // display: a program that finds none runs without one instead.
    if (bus_address.isEmpty() && qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        if (error)
            *error = QStringLiteral("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
        return false;
    }
    QString private_name;
    QDBusConnection connection = bus_address.isEmpty() ? QDBusConnection::sessionBus()
                                                       : QDBusConnection(QString());
    if (!bus_address.isEmpty()) {
        // Qt keeps connections by name in one table for the whole process; a fresh UUID stops two
        // objects from sharing a connection and closing it on each other.
        private_name = QStringLiteral("session-bus-object-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        connection = QDBusConnection::connectToBus(bus_address, private_name);
    }
    // Disconnects a private connection but leaves the shared session bus alone, since other code
    // in the process uses it too. Steps taken on the connection must be undone before calling
    // this.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        if (!private_name.isEmpty())
            QDBusConnection::disconnectFromBus(private_name);
        return false;
    };
    if (!connection.isConnected())
        return fail(QStringLiteral("no session bus (%1)").arg(connection.lastError().message()));
    auto object = std::make_unique<OBJECT>(connection, service, path, interface, std::move(methods),
                                           std::move(handler));
    object->m_private_name = private_name;
    // Registered before the name is claimed, so a client that finds the name also finds the
    // object. SingleNode covers this path and none below it.
    if (!connection.registerVirtualObject(path, object.get(), QDBusConnection::SingleNode))
        return fail(QStringLiteral("the path %1 is taken on the bus").arg(path));
    // Queued behind another owner would leave the program waiting for a name it may never
    // get: the name is claimed now or not at all.
    QDBusConnectionInterface* bus = connection.interface();
    if (!bus) {
        // The connection refers to the object, which is freed on return because m_object does not
        // own it yet.
        connection.unregisterObject(path);
        return fail(QStringLiteral("the bus offers no names"));
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed = bus->registerService(
        service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    // Two failures are told apart: an invalid reply means that the request itself failed, a valid
    // one with another result that the name was not granted.
    if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
        connection.unregisterObject(path);
        return fail(claimed.isValid() ? QStringLiteral("the name %1 is taken on the bus").arg(service)
                                      : QStringLiteral("the name %1 could not be claimed (%2)")
                                            .arg(service, claimed.error().message()));
    }
    // Set last, so IsOpen is true only after both path and name were obtained.
    m_object = std::move(object);
    return true;
}

void SESSION_BUS_OBJECT::Close()
{
    if (!m_object)
        return;
    // A copy of the handle, since the object holding the original is destroyed below while the
    // connection is still needed.
    QDBusConnection connection = m_object->m_connection;
    if (connection.isConnected()) {
        // The name goes before the path, so that clients stop finding the service before its
        // object disappears.
        connection.unregisterService(m_object->m_service);
        connection.unregisterObject(m_object->m_path);
    }
    const QString private_name = m_object->m_private_name;
    // Destroys the handler as well, and with it the calls that it alone keeps; they can still send
    // their error because a private connection is closed afterwards. Its name was copied out above
    // for that step.
    m_object.reset();
    if (!private_name.isEmpty())
        QDBusConnection::disconnectFromBus(private_name);
}

bool SESSION_BUS_OBJECT::IsOpen() const
{
    return bool(m_object);
}
