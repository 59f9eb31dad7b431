#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class LogStore;
class QWidget;

// File > Save log as...: the chat log written to a text file as the log shows it.

// Writes the lines to path as UTF-8, each ended by a line feed, replacing any file there whole
// (AtomicFile). Nothing when the file was written; otherwise the text of the error, which names
// the file and the system's reason.
std::optional<QString> saveLogText(const QString &path, const QStringList &lines);

// Asks for a file name in folder (the documents or home folder while folder is empty) and saves
// the log's lines there; a failure is reported in an error box over parent. folder becomes the
// one chosen, for the next save. A cancelled dialog writes nothing and keeps folder. Returns
// whether the log was saved.
bool runSaveLogCommand(QWidget *parent, const LogStore &log, QString &folder);
