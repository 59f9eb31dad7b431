// What only the program itself knows, told to a benchmark that runs it as a process of its own:
// how many lines its bounded queue dropped, and how many bench lines its receiver handed to the
// log. Qt loads this plugin into the real, unchanged program when the benchmark asks for it
// (BenchProcess::loadProbe: the plugin's directory on QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS=zindrelprobe). The probe listens to the bridge's own signals and answers
// one question line on standard input ("ask 7") with one line on standard output:
//   zindrel-probe 7 dropped 1200 lines 198800
// where a figure the program does not report (a build without the signal) is "-".

#include "BenchLine.h"
#include "LineSink.h"

#include <QApplication>
#include <QGenericPlugin>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <string>

class ProgramProbe : public QObject
{
    Q_OBJECT

public:
    explicit ProgramProbe(QObject *parent = nullptr)
        : QObject(parent)
        , questions_(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&questions_, &QSocketNotifier::activated, this, &ProgramProbe::readQuestions);
        // Runs at the event loop's first turn: the main window exists by then, and no line has
        // been handed over yet, as every hand-over is a queued call too.
        QTimer::singleShot(0, this, &ProgramProbe::attach);
    }

public slots:
    void countDropped(quint64 total) { dropped_ = total; }
    void countLines(const LineBatch &batch)
    {
        for (const std::string &line : batch.lines) {
            if (benchLineNumber(line))
                ++benchLines_;
        }
    }

private:
    void attach()
    {
        if (bridge_)
            return;
        bridge_ = QCoreApplication::instance()->findChild<QObject *>(
            QStringLiteral("session"), Qt::FindDirectChildrenOnly);
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (bridge_)
                break;
            bridge_ = window->findChild<QObject *>(QStringLiteral("bridge"));
        }
        if (!bridge_)
            return;
        // By name: the bridge's class is compiled into the program, out of this plugin's reach.
        // A program without one of the signals leaves that figure unknown.
        const QMetaObject *meta = bridge_->metaObject();
        if (meta->indexOfSignal("linesDropped(quint64)") >= 0)
            countsDrops_ = static_cast<bool>(connect(bridge_, SIGNAL(linesDropped(quint64)), this,
                SLOT(countDropped(quint64)), Qt::DirectConnection));
        if (meta->indexOfSignal("linesReceived(LineBatch)") >= 0)
            countsLines_ = static_cast<bool>(connect(bridge_, SIGNAL(linesReceived(LineBatch)),
                this, SLOT(countLines(LineBatch)), Qt::DirectConnection));
    }

    void readQuestions()
    {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            questions_.setEnabled(false); // the benchmark has closed its end
            return;
        }
        pending_.append(buffer, got);
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            const QByteArray question = pending_.left(end).trimmed();
            pending_.remove(0, end + 1);
            if (question.startsWith("ask "))
                answer(question.mid(4));
        }
    }

    void answer(const QByteArray &tag)
    {
        attach();
        const auto figure = [](bool known, quint64 value) {
            return known ? QByteArray::number(value) : QByteArray("-");
        };
        const QByteArray text = "zindrel-probe " + tag + " dropped "
            + figure(countsDrops_, dropped_) + " lines " + figure(countsLines_, benchLines_) + '\n';
        for (qsizetype written = 0; written < text.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, text.constData() + written,
                static_cast<std::size_t>(text.size() - written));
            if (n <= 0)
                return;
            written += n;
        }
    }

    QSocketNotifier questions_;
    QByteArray pending_;
    QPointer<QObject> bridge_;
    bool countsDrops_ = false;
    bool countsLines_ = false;
    quint64 dropped_ = 0;
    quint64 benchLines_ = 0;
};

class ProgramProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ProgramProbePlugin.json")

public:
    QObject *create(const QString &key, const QString &) override
    {
        return key.compare(QLatin1String("zindrelprobe"), Qt::CaseInsensitive) == 0
            ? new ProgramProbe
            : nullptr;
    }
};

#include "ProgramProbePlugin.moc"
