#pragma once

#include "AddressLookups.h"
#include "ChatEngine.h"
#include "LineSink.h"
#include "NetworkSettings.h"
#include "ReceiverBridge.h"
#include "SendResult.h"
#include "SettingsStore.h"
#include "TextEncoding.h"
#include "TimeOfDay.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// How a chat engine learns this computer's name and the addresses of names in the send address;
// tests hold them back to see what waits.
struct EngineLookups
{
    std::function<std::string()> hostName = localHostName;
    AddressLookups::Lookup address = lookUpHostAddress;
};

// A line that waited and has now left or failed, and the one copy it was for: an address not
// known when it was for the send addresses of the settings.
struct WaitedLine
{
    SendResult result;
    PeerAddress onlyTo;
};

// One chat on the network, as a window sees it: the settings file, the chat engine and the bridge
// that brings the receiver's reports to this object's thread. start() reads the settings and
// starts the engine; stop() ends it and hands back the lines that were still waiting for an
// address. The window shows what the session reports and asks it to send.
class ChatSession : public QObject
{
    Q_OBJECT

public:
    // At most this many received lines wait for the window: when it falls that far behind a
    // flood, the oldest waiting lines are dropped and counted, so that memory stays bounded and a
    // new line never waits long behind old ones.
    static constexpr std::size_t maxPendingLines = 10000;

    // An empty settingsPath means "zindrel.ini" in the current directory, as it is now.
    explicit ChatSession(std::string settingsPath = {}, TimeSource clock = TimeSource::system(),
        EngineLookups lookups = {}, QObject *parent = nullptr);
    // The same on a store made already.
    explicit ChatSession(SettingsStore store, TimeSource clock = TimeSource::system(),
        EngineLookups lookups = {}, QObject *parent = nullptr);
    // Stops the engine when it still runs; waiting lines are dropped then.
    ~ChatSession() override;

    ChatSession(const ChatSession &) = delete;
    ChatSession &operator=(const ChatSession &) = delete;

    // Reads the settings file and starts the engine with what it holds: the receiver binds, and
    // lines can be sent. Once a session.
    void start();
    // Ends the engine; the lines that still waited for an address, unsent. Safe to call twice.
    std::vector<SendResult> stop();
    bool isStopped() const { return stopped_; }

    SettingsStore &store() { return store_; }
    const TimeSource &clock() const { return clock_; }

    const NetworkSettings &settings() const { return engine_.settings(); }
    // The send side uses them from the next line on; the receiver keeps its bind.
    void setSettings(const NetworkSettings &settings);
    // The port text the receiver was started with.
    const std::string &receivePort() const { return receivePort_; }
    // Whether the settings' text encoding is one the program knows; lines leave in UTF-8 if not.
    bool textEncodingKnown() const { return engine_.textEncodingKnown(); }
    // The legacy code page that received lines which are not UTF-8 are read in.
    TextEncoding legacyEncoding() const;

    SendResult send(const QString &text);
    // The line for one copy alone (ChatEngine::send(text, onlyTo)).
    SendResult send(const QString &text, const PeerAddress &onlyTo);
    // After waitingLinesReady(): the waiting lines that could leave now, oldest first.
    std::vector<WaitedLine> sendWaiting();
    std::size_t waitingLines() const { return engine_.waitingLines(); }
    std::vector<std::string> awaitedNames() const { return engine_.awaitedNames(); }
    // The length in bytes of the chat line that send(text) would compose now.
    std::size_t chatLineBytes(const QString &text) const;

    void setShowTime(bool on) { engine_.setShowTime(on); }

    // "a.b.c.d:port" once the receiver has bound; empty before and after a failed bind.
    const QString &listeningAddress() const { return listeningAddress_; }

    // The received lines dropped so far because the window could not keep up. Any thread.
    std::uint64_t droppedLineCount() const { return bridge_.droppedLineCount(); }

    // Where the receiver's reports enter; tests report through it as the receiver would.
    LineSink &sink() { return bridge_; }
    // The engine itself, for the tests that look at its sockets.
    const ChatEngine &engine() const { return engine_; }

signals:
    // Every signal comes on the session's thread.
    void linesReceived(const LineBatch &batch);
    // The number of received lines dropped so far, whenever it has grown.
    void linesDropped(quint64 total);
    void datagramDropped(const QString &notice);
    // code is the socket's Winsock error code, 0 when no socket call failed.
    void receiverFailed(int code, const QString &text);
    void listening(const QString &address);
    // The settings serve from now on: read at the start, or set.
    void settingsChanged();
    // An address that waiting lines need has come: sendWaiting() sends them.
    void waitingLinesReady();

private:
    void setListeningAddress(const QString &address);
    SendResult keepRecipient(SendResult result, const PeerAddress &onlyTo);

    SettingsStore store_;
    TimeSource clock_;
    // The destructor stops the engine before any member goes, so the bridge it reports to
    // outlives its receiver whatever the order here.
    ReceiverBridge bridge_;
    ChatEngine engine_;
    // Whom each waiting line is for, oldest first, as the engine keeps the lines.
    std::deque<PeerAddress> waitingRecipients_;
    std::string receivePort_;
    QString listeningAddress_;
    bool started_ = false;
    bool stopped_ = false;
};
