#pragma once

#include <QObject>
#include <QString>

#include <string>

class KeptLog;
class LogView;

// Keeps a log view's lines between starts while the settings ask for it: brings the kept lines
// back at start, keeps every line the view takes from then on, and switches on, off or erases
// the kept log as the user chooses.
class LogKeeping : public QObject
{
    Q_OBJECT

public:
    // The kept log lies in folder, below the user's state folder.
    LogKeeping(LogView *log, const std::string &stateFolder, const std::string &folder,
        QObject *parent = nullptr);

    // At start: with on, the kept lines come back into the view first.
    void start(bool on);
    bool isOn() const { return on_; }
    void setOn(bool on);
    void erase();
    // Writes what is left and closes the files; the choice stays as it is.
    void stop();

signals:
    // A notice for the status bar; a lasting one stays until another replaces it.
    void noticeWanted(const QString &notice, bool lasting);

private:
    LogView *log_;
    KeptLog *keptLog_;
    bool on_ = false;
};
