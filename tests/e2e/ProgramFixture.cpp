/*
 * Sets up and tears down what an end-to-end test runs on. The display starts once per test class,
 * while the LAN, the temporary directory and the started copies are made anew for each test.
 * Copies can start only between startLan() and finish(), since they need the directory made there.
 * Steps that fail hand back a text, and an empty one means success.
 */
#include "ProgramFixture.h"

#include "Command.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace e2e {

QString ProgramFixture::startDisplay()
{
    if (!QFileInfo(binary_).isExecutable())
        return u"the program %1 is not built"_s.arg(binary_);
    if (!display_.start())
        return display_.errorString();
    return {};
}

QString ProgramFixture::startLan(Lan::NameServer nameServer)
{
    // Copies go before the LAN, because they run inside its network namespaces.
    programs_.clear();
    lan_.reset();
    files_ = std::make_unique<QTemporaryDir>();
    if (!files_->isValid())
        return u"no temporary directory: "_s + files_->errorString();
    lan_ = std::make_unique<Lan>(nameServer);
    if (!lan_->up())
        return lan_->errorString();
    return {};
}

void ProgramFixture::finish(bool failed)
{
    if (failed && files_) {
        // Without this, files_.reset() below would delete the directory, screenshot included.
        files_->setAutoRemove(false);
        const QString picture = files_->filePath(u"screen.png"_s);
        if (display_.screenshot(picture))
            qInfo().noquote() << "screenshot:" << picture;
        qInfo().noquote() << "working directories kept in" << files_->path();
        for (const auto &program : programs_) {
            const QString output = program->output();
            if (!output.isEmpty())
                qInfo().noquote() << "output of the copy on" << program->host().name << ":\n"
                                  << output;
        }
    }
    programs_.clear();
    lan_.reset();
    files_.reset();
    // A test that started a window manager leaves the display as the others expect it.
    display_.stopWindowManager();
}

QString ProgramFixture::workingDirectory(const Host &host) const
{
    // Named by host alone, so two copies on one host in the same test share a directory.
    return files_->filePath(host.name);
}

ChatProgram *ProgramFixture::startProgram(
    const Host &host, QString *error, ChatProgram::Launch launch)
{
    const QString directory = workingDirectory(host);
    if (!QDir().mkpath(directory)) {
        *error = u"cannot make "_s + directory;
        return nullptr;
    }
    programs_.push_back(
        std::make_unique<ChatProgram>(display_, host, binary_, directory, std::move(launch)));
    // The fixture keeps ownership: the pointer is valid until finish() or the next startLan(). A
    // copy that fails to start stays in the list too, so finish() can still print its output.
    ChatProgram *program = programs_.back().get();
    if (!program->start()) {
        *error = program->errorString();
        return nullptr;
    }
    return program;
}

void ProgramTest::initTestCase()
{
    // A skip here skips every test of the class.
    if (const QString missing = missingPrerequisite(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QString problem = fixture_.startDisplay();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void ProgramTest::init()
{
    const QString problem = fixture_.startLan();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void ProgramTest::cleanup()
{
    fixture_.finish(QTest::currentTestFailed());
}

} // namespace e2e
