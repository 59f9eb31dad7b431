#include "AddressLookup.h"

#include "AddressResolution.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

// Shared with the lookup threads: a thread that outlives the object finds it gone here.
struct AddressLookup::Shared
{
    std::mutex mutex;
    AddressLookup *owner = nullptr;
};

AddressLookup::AddressLookup(QObject *parent)
    : QObject(parent)
    , shared_(std::make_shared<Shared>())
    , resolver_(resolveAddress)
{
    shared_->owner = this;
}

AddressLookup::~AddressLookup()
{
    std::lock_guard lock(shared_->mutex);
    shared_->owner = nullptr;
}

void AddressLookup::setResolver(Resolver resolver)
{
    resolver_ = std::move(resolver);
}

void AddressLookup::lookUp(const std::vector<std::string> &texts)
{
    if (texts.empty()) {
        waiting_.reset();
        return;
    }
    if (running_) {
        waiting_ = texts;
        return;
    }
    start(texts);
}

void AddressLookup::start(const std::vector<std::string> &texts)
{
    running_ = true;
    try {
        // Detached: nothing joins it, so a lookup that never returns keeps only its own thread
        // and the shared part alive.
        std::thread([shared = shared_, resolver = resolver_, texts] {
            std::vector<std::uint32_t> addresses;
            addresses.reserve(texts.size());
            for (const std::string &text : texts) {
                std::uint32_t address = 0xFFFFFFFFu;
                try {
                    address = resolver(text);
                } catch (...) {
                    // Whatever went wrong, the engine would find no address either.
                }
                addresses.push_back(address);
            }
            // Posted under the lock, so the object cannot go away in between; a posted call
            // whose object is deleted first is dropped with it.
            std::lock_guard lock(shared->mutex);
            if (AddressLookup *owner = shared->owner) {
                QMetaObject::invokeMethod(
                    owner,
                    [owner, texts, addresses = std::move(addresses)] {
                        owner->finish(texts, addresses);
                    },
                    Qt::QueuedConnection);
            }
        }).detach();
    } catch (const std::system_error &) {
        // No thread, no answer: the texts are left unjudged rather than judged wrongly.
        running_ = false;
    }
}

void AddressLookup::finish(
    const std::vector<std::string> &texts, const std::vector<std::uint32_t> &addresses)
{
    running_ = false;
    if (waiting_) {
        const std::vector<std::string> next = std::move(*waiting_);
        waiting_.reset();
        // The same question again would get the same answer.
        if (next != texts)
            start(next);
    }
    QByteArrayList answeredTexts;
    answeredTexts.reserve(qsizetype(texts.size()));
    for (const std::string &text : texts)
        answeredTexts.append(QByteArray::fromStdString(text));
    emit answered(answeredTexts, QList<quint32>(addresses.begin(), addresses.end()));
}
