#include "PeopleList.h"

#include "DisplayText.h"
#include "widgets/TextFromBytes.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <netinet/in.h>

#include <algorithm>
#include <ctime>
#include <string_view>

namespace {

constexpr std::int64_t secondsPerDay = 24 * 3600;

// Either family in one order: IPv4 before IPv6, each by address, then by scope and port.
QByteArray addressSortKey(const PeerAddress &address)
{
    QByteArray key;
    key.append(char(address.family));
    key.append(reinterpret_cast<const char *>(address.bytes.data()), 16);
    for (int shift = 24; shift >= 0; shift -= 8)
        key.append(char(address.scopeId >> shift));
    key.append(char(address.port >> 8));
    key.append(char(address.port));
    return key;
}

} // namespace

PeopleList::PeopleList(TimeSource clock, QObject *parent)
    : QAbstractTableModel(parent)
    , clock_(std::move(clock))
{
    // A batch brings at most a few hundred new senders, so this is about all the map ever needs.
    senders_.reserve(2 * maxSenders);
}

void PeopleList::setLegacyEncoding(const TextEncoding &legacy)
{
    if (legacy == legacy_)
        return;
    legacy_ = legacy;
    for (Sender *sender : rows_)
        sender->shownNameStale = true;
    marksStale_ = true;
    if (!rows_.empty())
        emit dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn));
}

void PeopleList::addBatch(const LineBatch &batch)
{
    const std::uint64_t orderBefore = lastOrder_;
    for (std::size_t i = 0; i < batch.lines.size(); ++i) {
        const LineOrigin origin = batch.originOf(i);
        if (origin.isKnown())
            takeLine(batch.lines[i], origin);
    }
    if (lastOrder_ == orderBefore)
        return;
    marksStale_ = true;
    formatStale_ = true;
    showArrivals();
    sortRows();
    dropOldest();
}

void PeopleList::takeLine(const std::string &line, const LineOrigin &origin)
{
    const auto [at, added] = senders_.try_emplace(origin.sender);
    Sender &sender = at->second;
    if (added) {
        sender.address = origin.sender;
        arrivals_.push_back(&sender);
    }
    ++sender.lines;
    sender.order = ++lastOrder_;
    sender.secondOfDay = origin.secondOfDay;
    newestSecond_ = origin.secondOfDay;

    // "<name> " at the start of the received text; the name is kept as bytes, in the string's
    // own storage, so that a steady sender costs no allocation.
    std::string_view text(line);
    text.remove_prefix(std::min<std::size_t>(origin.textStart, text.size()));
    const std::size_t end = text.starts_with('<') ? text.find("> ", 1) : std::string_view::npos;
    const bool named = end != std::string_view::npos;
    const std::string_view name = named ? text.substr(1, end - 1) : std::string_view();
    if (named != sender.named || name != sender.name) {
        sender.named = named;
        sender.name.assign(name);
        sender.shownNameStale = true;
    }
}

// The senders new in the batch go in at the top; sortRows() puts them in their places.
void PeopleList::showArrivals()
{
    if (arrivals_.empty())
        return;
    beginInsertRows({}, 0, int(arrivals_.size()) - 1);
    rows_.insert(rows_.begin(), arrivals_.rbegin(), arrivals_.rend());
    endInsertRows();
    arrivals_.clear();
}

void PeopleList::sortRows()
{
    const auto newer
        = [](const Sender *one, const Sender *other) { return one->order > other->order; };
    if (std::is_sorted(rows_.begin(), rows_.end(), newer)) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<const Sender *> held;
    held.reserve(std::size_t(before.size()));
    for (const QModelIndex &index : before)
        held.push_back(rows_[std::size_t(index.row())]);
    std::sort(rows_.begin(), rows_.end(), newer);
    for (std::size_t row = 0; row < rows_.size(); ++row)
        rows_[row]->row = int(row);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(held[std::size_t(i)]->row, before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PeopleList::dropOldest()
{
    if (rows_.size() <= std::size_t(maxSenders))
        return;
    beginRemoveRows({}, maxSenders, int(rows_.size()) - 1);
    for (std::size_t row = maxSenders; row < rows_.size(); ++row)
        senders_.erase(rows_[row]->address);
    rows_.resize(maxSenders);
    endRemoveRows();
}

// Within the hour before the newest line; times of day, so a line from before midnight is a few
// minutes older than one from just after it.
bool PeopleList::heardRecently(const Sender &sender) const
{
    const std::int64_t age
        = (std::int64_t(newestSecond_) - std::int64_t(sender.secondOfDay)) % secondsPerDay;
    return (age + secondsPerDay) % secondsPerDay < markWindowSeconds;
}

// Marks the senders whose name, as shown, another address has used within the hour too. Done
// when a row is next shown rather than for every batch, so a flood into a hidden list costs
// nothing here.
void PeopleList::refreshMarks() const
{
    if (!marksStale_)
        return;
    marksStale_ = false;
    struct NameUse
    {
        PeerAddress host; // the port left out
        bool several = false;
    };
    QHash<QString, NameUse> uses;
    std::vector<Sender *> recent;
    for (Sender *sender : rows_) {
        sender->marked = false;
        if (!sender->named || sender->name.empty() || !heardRecently(*sender))
            continue;
        const QString &name = nameText(*sender);
        PeerAddress host = sender->address;
        host.port = 0;
        const auto use = uses.constFind(name);
        if (use == uses.cend())
            uses.insert(name, { host, false });
        else if (use->host != host)
            uses[name].several = true;
        recent.push_back(sender);
    }
    for (Sender *sender : recent)
        sender->marked = uses.value(nameText(*sender)).several;
}

// Converted when first shown after a change, not for every line: a flood costs no conversion,
// and a view sorting by name compares the kept text.
const QString &PeopleList::nameText(const Sender &sender) const
{
    if (sender.shownNameStale) {
        sender.shownName = qStringFromUtf8(displayText(sender.name, legacy_));
        sender.shownNameStale = false;
    }
    return sender.shownName;
}

QString PeopleList::addressText(const Sender &sender) const
{
    return textFromBytes(sender.address.text());
}

QString PeopleList::timeText(const Sender &sender) const
{
    if (formatStale_) {
        timeFormat_ = clock_.format();
        formatStale_ = false;
    }
    std::tm time {};
    time.tm_hour = static_cast<int>(sender.secondOfDay / 3600);
    time.tm_min = static_cast<int>(sender.secondOfDay / 60 % 60);
    time.tm_sec = static_cast<int>(sender.secondOfDay % 60);
    return textFromBytes(formatTimeOfDay(time, timeFormat_));
}

// The mark's tip: every sender heard within the hour under this name.
QString PeopleList::markTipText(const Sender &sender) const
{
    const QString &name = nameText(sender);
    QStringList addresses;
    for (const Sender *other : rows_) {
        if (other->marked && nameText(*other) == name)
            addresses.append(addressText(*other));
    }
    return tr("This name came from more than one address in the last hour: %1")
        .arg(addresses.join(QStringLiteral(", ")));
}

QVariant PeopleList::nameData(const Sender &sender, int role) const
{
    refreshMarks();
    switch (role) {
    case Qt::DisplayRole:
        return sender.marked ? QStringLiteral("\u26A0 ") + nameText(sender) : nameText(sender);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return sender.marked ? markTipText(sender) : QVariant();
    case Qt::AccessibleTextRole:
        if (!sender.named)
            return tr("no name");
        return sender.marked ? tr("%1, a name also used by another address").arg(nameText(sender))
                             : nameText(sender);
    default:
        return {};
    }
}

QVariant PeopleList::sortValue(const Sender &sender, int column) const
{
    switch (column) {
    case NameColumn:
        return nameText(sender);
    case AddressColumn:
        return addressSortKey(sender.address);
    case LastLineColumn:
        return qulonglong(sender.order);
    default:
        return qulonglong(sender.lines);
    }
}

PeerAddress PeopleList::addressAt(int row) const
{
    return row >= 0 && row < rowCount() ? rows_[std::size_t(row)]->address : PeerAddress {};
}

QString PeopleList::nameAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    const Sender &sender = *rows_[std::size_t(row)];
    return sender.named ? nameText(sender) : QString();
}

int PeopleList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int PeopleList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PeopleList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Sender &sender = *rows_[std::size_t(index.row())];
    if (role == SortRole)
        return sortValue(sender, index.column());
    if (index.column() == NameColumn)
        return nameData(sender, role);
    if (role == Qt::TextAlignmentRole && index.column() == LinesColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (index.column()) {
    case AddressColumn:
        return addressText(sender);
    case LastLineColumn:
        return timeText(sender);
    default:
        return QString::number(sender.lines);
    }
}

QVariant PeopleList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return tr("Name");
    case AddressColumn:
        return tr("Address");
    case LastLineColumn:
        return tr("Last line");
    case LinesColumn:
        return tr("Lines");
    default:
        return {};
    }
}
