/*
 * Joins the settings store, the chat engine and the receiver's bridge into one object for a
 * window. Text goes down to the engine as UTF-8, and the bridge's reports come back up as this
 * object's signals. start() and stop() each take effect once. A line that the engine holds back as
 * Waiting has its recipient queued here, and sendWaiting() pairs the two again by order alone, so
 * both queues must advance together.
 */
#include "ChatSession.h"

#include <QByteArray>

#include <string_view>
#include <utility>

namespace {

// The view borrows the bytes. Callers pass a temporary from toUtf8(), which lives to the end of
// the full expression and so outlasts the engine call it is an argument of.
std::string_view viewOf(const QByteArray &bytes)
{
    return { bytes.constData(), static_cast<std::size_t>(bytes.size()) };
}

} // namespace

ChatSession::ChatSession(
    std::string settingsPath, TimeSource clock, EngineLookups lookups, QObject *parent)
    : ChatSession(SettingsStore(settingsPath.empty() ? SettingsStore::defaultPath()
                                                     : std::move(settingsPath)),
        std::move(clock), std::move(lookups), parent)
{
}

ChatSession::ChatSession(
    SettingsStore store, TimeSource clock, EngineLookups lookups, QObject *parent)
    : QObject(parent)
    , store_(std::move(store))
    , clock_(std::move(clock))
    , bridge_(maxPendingLines)
    , engine_(clock_, std::move(lookups.hostName), std::move(lookups.address))
{
    connect(&bridge_, &ReceiverBridge::linesReceived, this, &ChatSession::linesReceived);
    connect(&bridge_, &ReceiverBridge::linesDropped, this, &ChatSession::linesDropped);
    connect(&bridge_, qOverload<const QString &>(&ReceiverBridge::datagramDropped), this,
        &ChatSession::datagramDropped);
    connect(&bridge_, qOverload<int, const QString &>(&ReceiverBridge::receiverFailed), this,
        &ChatSession::receiverFailed);
    connect(&bridge_, qOverload<const QString &>(&ReceiverBridge::receiverBound), this,
        &ChatSession::setListeningAddress);
}

ChatSession::~ChatSession()
{
    stop();
}

void ChatSession::start()
{
    if (started_)
        return;
    started_ = true;
    // An answer of a name lookup comes on the lookup's thread; the lines leave on this one.
    engine_.setWaitingLinesHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] { emit waitingLinesReady(); }, Qt::QueuedConnection);
    });
    const NetworkSettings settings = store_.load();
    // Kept apart from the engine's settings, which setSettings() can replace while the receiver
    // stays on this port.
    receivePort_ = settings.port;
    engine_.start(settings, bridge_);
    emit settingsChanged();
}

std::vector<SendResult> ChatSession::stop()
{
    if (stopped_)
        return {};
    stopped_ = true;
    // The handler holds this session's pointer, so it is taken away before the engine is stopped.
    engine_.setWaitingLinesHandler({});
    waitingRecipients_.clear();
    return engine_.stop();
}

void ChatSession::setSettings(const NetworkSettings &settings)
{
    engine_.setSettings(settings);
    emit settingsChanged();
}

TextEncoding ChatSession::legacyEncoding() const
{
    return TextEncoding::legacyPageFor(engine_.settings().textEncoding);
}

SendResult ChatSession::send(const QString &text)
{
    return keepRecipient(engine_.send(viewOf(text.toUtf8())), {});
}

SendResult ChatSession::send(const QString &text, const PeerAddress &onlyTo)
{
    return keepRecipient(engine_.send(viewOf(text.toUtf8()), onlyTo), onlyTo);
}

SendResult ChatSession::keepRecipient(SendResult result, const PeerAddress &onlyTo)
{
    // Every Waiting line gets an entry, also one for everyone, whose address is not known.
    // Skipping those would shift later recipients onto the wrong lines.
    if (result.status == SendResult::Status::Waiting)
        waitingRecipients_.push_back(onlyTo);
    return result;
}

std::vector<WaitedLine> ChatSession::sendWaiting()
{
    std::vector<WaitedLine> lines;
    for (SendResult &result : engine_.sendWaiting()) {
        // With a line for everyone and then one for a single copy waiting, the first result takes
        // the unknown address and the second the copy's.
        PeerAddress onlyTo;
        if (!waitingRecipients_.empty()) {
            onlyTo = waitingRecipients_.front();
            waitingRecipients_.pop_front();
        }
        lines.push_back({ std::move(result), onlyTo });
    }
    return lines;
}

std::size_t ChatSession::chatLineBytes(const QString &text) const
{
    return engine_.chatLineBytes(viewOf(text.toUtf8()));
}

void ChatSession::setListeningAddress(const QString &address)
{
    // Stored before the signal, so that a slot that asks listeningAddress() gets the new value.
    listeningAddress_ = address;
    emit listening(address);
}
