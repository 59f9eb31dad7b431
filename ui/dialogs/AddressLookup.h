#pragma once

#include <QByteArrayList>
#include <QList>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Looks address texts up as the engine will, on a thread of its own, so that a name server that
// is slow to answer never holds up the window. A question is the texts one setting needs looked
// up; one question runs at a time, a question asked meanwhile waits, and only the newest such
// question is kept. Every answer is reported on the object's thread, tagged with the texts it is
// for, so the receiver can drop an answer for a setting that is no longer shown.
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

    // The texts are looked up one after another, and answered together. A question without
    // texts asks nothing and drops the question waiting, as a setting that needs no lookup has
    // no use for it.
    void lookUp(const std::vector<std::string> &texts);

signals:
    // The address for each text, in the order of the question.
    void answered(const QByteArrayList &texts, const QList<quint32> &addresses);

private:
    struct Shared;

    void start(const std::vector<std::string> &texts);
    void finish(const std::vector<std::string> &texts, const std::vector<std::uint32_t> &addresses);

    std::shared_ptr<Shared> shared_;
    Resolver resolver_;
    bool running_ = false;
    std::optional<std::vector<std::string>> waiting_;
};
