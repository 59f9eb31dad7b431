#pragma once

#include "Command.h"
#include "NetnsSteps.h"

#include <QString>
#include <QStringList>

namespace e2e {

// One computer of the test LAN: a network namespace with its own address and host name.
struct Host
{
    QString netns;
    QString name;
    QString address;
};

// Two network namespaces joined by a veth pair, so that a broadcast to 255.255.255.255 reaches
// both computers and nothing else. Each namespace has its own hosts file naming both computers.
class Lan : public NetnsSteps
{
public:
    // Whom a name lookup that the hosts file cannot answer goes to.
    enum class NameServer {
        Refusing, // the namespace's own loopback: every such lookup fails at once
        Silent, // an address on the LAN where nothing answers: every such lookup waits for its
                // time-outs, and the hosts files name no computer
    };

    explicit Lan(NameServer nameServer = NameServer::Refusing);
    ~Lan();
    Lan(const Lan &) = delete;
    Lan &operator=(const Lan &) = delete;

    bool up();
    void down();

    const Host &a() const { return a_; }
    const Host &b() const { return b_; }

    // The command line that runs `command` inside the host's namespace.
    static QStringList inside(const Host &host, const QStringList &command);
    CommandResult run(
        const Host &host, const QStringList &command, int timeoutMs = patienceMs) const;

private:
    bool writeNameFiles(const Host &host);

    NameServer nameServer_;
    Host a_;
    Host b_;
    bool created_ = false;
};

} // namespace e2e
