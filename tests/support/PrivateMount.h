#pragma once

#include <QString>

// A mount namespace of the test process's own, and a small tmpfs mounted in it, so that a test
// can meet a full disk or a read-only folder while running as root, whom the permission bits do
// not stop. Nothing mounted here is seen outside the process.
class PrivateMount
{
public:
    // Moves the process into a mount namespace of its own. Must come before the process starts
    // any thread; false when it cannot (not root, or no namespaces here).
    static bool enterOwnNamespace();

    // Mounts a tmpfs on the folder with the options ("size=8k", "ro"), unmounted with the object.
    PrivateMount(const QString &folder, const QString &options);
    ~PrivateMount();
    PrivateMount(const PrivateMount &) = delete;
    PrivateMount &operator=(const PrivateMount &) = delete;

    bool isMounted() const { return error_.isEmpty(); }
    // Why the mount failed; empty when it did not.
    const QString &errorString() const { return error_; }

private:
    QByteArray folder_;
    QString error_;
};
