#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Looks address texts up as the engine will, on a thread of its own, so that a name server that
// is slow to answer never holds up the window. One lookup runs at a time; a text asked for
// meanwhile waits, and only the newest such text is kept. Every answer is reported on the
// object's thread, tagged with the text it is for, so the receiver can drop an answer for a text
// that is no longer shown.
class AddressLookup : public QObject
{
    Q_OBJECT

public:
    // The IPv4 address (network byte order) for a text, all ones when there is none; may block.
    using Resolver = std::function<std::uint32_t(std::string_view)>;

    explicit AddressLookup(QObject *parent = nullptr);
    // Never waits for a lookup: one still running finishes on its own and its answer is dropped.
    ~AddressLookup() override;

    // The engine's resolveAddress unless told otherwise.
    void setResolver(Resolver resolver);

    void lookUp(const std::string &text);

signals:
    void answered(const QByteArray &text, quint32 address);

private:
    struct Shared;

    void start(const std::string &text);
    void finish(const std::string &text, std::uint32_t address);

    std::shared_ptr<Shared> shared_;
    Resolver resolver_;
    bool running_ = false;
    std::optional<std::string> waiting_;
};
