#pragma once

#include "KeptLogFormat.h"
#include "LineSink.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KeptLogWriter;

// The log kept between starts, for one settings file: at the start it gives back the newest lines
// kept, with a marker line that says when the program last stopped, and from then on it keeps
// every batch it is given, off the caller's thread. One copy at a time keeps a log: the folder's
// lock is held while keeping. Nothing here ever makes the start fail: what goes wrong is told
// once, as a notice.
class KeptLog : public QObject
{
    Q_OBJECT

public:
    // folder: the log's own folder (SettingsLocation::keptLogFolder), inside stateFolder; both
    // are made where missing, for the user alone.
    KeptLog(std::string stateFolder, std::string folder, int maxLines, QObject *parent = nullptr);
    ~KeptLog() override;

    // Seconds since the epoch; the system clock unless set.
    void setClock(std::function<std::int64_t()> now) { now_ = std::move(now); }
    // Runs on the writer's thread before each write; tests hold the writer with it.
    void setWriteGate(std::function<void()> gate) { gate_ = std::move(gate); }

    enum class Restore { Lines, Nothing };
    struct Start
    {
        // The newest lines kept, oldest first, and the marker line after them; empty when
        // nothing was kept or lines were not asked for.
        LineBatch lines;
        // What the start has to tell (damage skipped, a log that cannot be kept); empty when
        // all went well.
        QString notice;
    };
    // Begins keeping. Lines come back only where this copy keeps the log.
    Start start(Restore restore);
    // Stops keeping and notes the time; the files stay.
    void stop();
    bool isKeeping() const { return writer_ != nullptr; }

    // Deletes the kept lines; a log being kept goes on, empty. Why it could not, or empty.
    QString erase();

    const std::string &folder() const { return folder_; }

    // "--- kept log: last stopped 2026-12-31 17:04 ---", in local time.
    static QString markerText(std::int64_t stoppedAt);

public slots:
    // Keeps the batch, arrived now. Nothing while not keeping.
    void keep(const LineBatch &batch);

signals:
    // What went wrong while keeping (nothing more can be written, and why; or the disk fell so
    // far behind that lines were left out), each told once per start.
    void troubleOccurred(const QString &notice);

private:
    // Makes the folders and takes the lock; why not, or empty.
    std::string prepare();
    void releaseLock();
    void startWriter(std::vector<KeptSegment> segments);

    std::string stateFolder_;
    std::string folder_;
    int maxLines_;
    std::function<std::int64_t()> now_;
    std::function<void()> gate_;
    std::unique_ptr<KeptLogWriter> writer_;
    int lockFd_ = -1;
};
