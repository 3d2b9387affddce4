// SESSION_BUS_OBJECT: one object the program offers to other programs of the same user on
// the D-Bus session bus, under a well-known name, with one interface whose methods a
// handler answers. A call may be answered at once or kept and answered later (a reply
// to a client that has gone meanwhile is dropped by the bus). Calls arrive on the thread
// that opened the object, from its event loop: nothing runs on a thread of the bus.
#pragma once

#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One method call of a client, answered once: Reply or Error; a call never answered is
// answered with an error when the last copy of it goes.
class BUS_CALL {
public:
    BUS_CALL();
    ~BUS_CALL();
    BUS_CALL(const BUS_CALL&);
    BUS_CALL& operator=(const BUS_CALL&);

    const QString& Method() const;
    // The in arguments, as their D-Bus types map to Qt (QString, int, ...).
    const QVariantList& Arguments() const;
    // The out values in the method's order; later answers are ignored.
    void Reply(const QVariantList& values) const;
    void Error(const QString& name, const QString& text) const;
    bool Answered() const;
    // The client's unique name on the bus (":1.42"), and its process as the bus knows it
    // (0 when it does not say).
    QString Sender() const;
    int64_t SenderProcess() const;

    struct STATE;
    explicit BUS_CALL(std::shared_ptr<STATE> state);

private:
    std::shared_ptr<STATE> m_state;
};

class SESSION_BUS_OBJECT {
public:
    struct METHOD {
        QString name;
        QString in_signature;    // D-Bus signature of the in arguments ("s", "" ...)
        QString introspection;   // the <arg> elements of the method
    };
    using HANDLER = std::function<void(const BUS_CALL& call)>;

    SESSION_BUS_OBJECT();
    ~SESSION_BUS_OBJECT();
    SESSION_BUS_OBJECT(const SESSION_BUS_OBJECT&) = delete;
    SESSION_BUS_OBJECT& operator=(const SESSION_BUS_OBJECT&) = delete;

    // Registers the object at the path and claims the name on the bus at the address
    // (empty: the session bus). A call whose arguments do not match the method's
    // signature is refused before the handler sees it. False with the reason in *error
    // when there is no bus or the name is taken.
    bool Open(const QString& service, const QString& path, const QString& interface, std::vector<METHOD> methods,
              HANDLER handler, QString* error, const QString& bus_address = QString());
    // Gives the name and the path back; calls kept for later answer with an error.
    void Close();
    bool IsOpen() const;

private:
    class OBJECT;
    std::unique_ptr<OBJECT> m_object;
};
