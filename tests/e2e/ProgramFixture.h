#pragma once

#include "ChatProgram.h"
#include "Lan.h"
#include "VirtualDisplay.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace e2e {

// What every end-to-end test of the program needs: one display for the whole run, and for each
// test a fresh LAN and a fresh working directory for each copy started on it. After a failed
// test the working directories stay, with a screenshot of the display beside them.
class ProgramFixture
{
public:
    explicit ProgramFixture(QString binary)
        : binary_(std::move(binary))
    {
    }

    // For initTestCase: why the tests cannot run here, or an empty string.
    QString startDisplay();
    // For init and cleanup.
    QString startLan(Lan::NameServer nameServer = Lan::NameServer::Refusing);
    void finish(bool failed);

    VirtualDisplay &display() { return display_; }
    Lan &lan() { return *lan_; }

    // Starts a copy on the host in a working directory of its own (no settings file, so the
    // defaults apply: broadcast to port 6540, which stays inside the test's namespaces), with
    // the launch's arguments and variables.
    ChatProgram *startProgram(const Host &host, QString *error, ChatProgram::Launch launch = {});
    QString workingDirectory(const Host &host) const;

private:
    QString binary_;
    VirtualDisplay display_;
    std::unique_ptr<Lan> lan_;
    std::unique_ptr<QTemporaryDir> files_;
    std::vector<std::unique_ptr<ChatProgram>> programs_;
};

// The set-up every end-to-end test class shares: Qt Test runs these inherited slots as the
// derived class's own.
class ProgramTest : public QObject
{
    Q_OBJECT

public:
    explicit ProgramTest(QString binary)
        : fixture_(std::move(binary))
    {
    }

protected:
    ProgramFixture fixture_;

private slots:
    void initTestCase();
    void init();
    void cleanup();
};

} // namespace e2e
