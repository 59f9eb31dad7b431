#pragma once

#include "LineSink.h"
#include "TextEncoding.h"
#include "TimeOfDay.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Everyone heard since the start: one row per sender (an address and a port), with the name its
// last line carried, when that line came and how many lines it sent; the sender of the newest
// line first. Only what came in is listed, and anyone can write any name, so a name that more
// than one address has used within the last hour is marked. At most maxSenders are kept: the one
// heard from least recently leaves first.
class PeopleList : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, AddressColumn, LastLineColumn, LinesColumn, ColumnCount };
    // The value a column sorts by: the name as shown, the address and port as one number, the
    // order of the last lines (newest largest), the number of lines.
    static constexpr int SortRole = Qt::UserRole;
    static constexpr int maxSenders = 1000;
    static constexpr std::uint32_t markWindowSeconds = 3600;

    // clock gives the format of the times shown, as in the log.
    explicit PeopleList(TimeSource clock = TimeSource::system(), QObject *parent = nullptr);

    // The code page that names which are not UTF-8 are read in, as the log's; windows-1252 until
    // set. Every name shown follows it at once, since the names are kept as bytes.
    void setLegacyEncoding(const TextEncoding &legacy);

    // Takes in the senders of the batch's lines whose origin is known; the model changes once
    // for the whole batch.
    void addBatch(const LineBatch &batch);

    // The sender of a row: its address and port, and the name its last line carried as shown
    // (empty when it carried none).
    PeerAddress addressAt(int row) const;
    QString nameAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Sender
    {
        PeerAddress address; // with its port
        bool named = false; // the last line began with "<name> "
        std::string name; // its bytes
        mutable QString shownName; // see nameText()
        mutable bool shownNameStale = true;
        std::uint32_t secondOfDay = 0;
        std::uint64_t lines = 0;
        std::uint64_t order = 0; // larger for a later last line
        bool marked = false; // see refreshMarks()
        int row = 0; // its place in rows_, as of the last sort
    };

    void takeLine(const std::string &line, const LineOrigin &origin);
    void showArrivals();
    void sortRows();
    void dropOldest();
    bool heardRecently(const Sender &sender) const;
    void refreshMarks() const;
    const QString &nameText(const Sender &sender) const;
    QString addressText(const Sender &sender) const;
    QString timeText(const Sender &sender) const;
    QString markTipText(const Sender &sender) const;
    QVariant nameData(const Sender &sender, int role) const;
    QVariant sortValue(const Sender &sender, int column) const;

    TimeSource clock_;
    TextEncoding legacy_ = TextEncoding::windows1252();
    // Keyed by address and port; the nodes stay where they are, so rows_ may point into them.
    std::unordered_map<PeerAddress, Sender, PeerAddressHash> senders_;
    std::vector<Sender *> rows_; // the rows shown, newest last line first
    std::vector<Sender *> arrivals_; // senders new in the batch being taken in
    std::uint64_t lastOrder_ = 0;
    std::uint32_t newestSecond_ = 0; // the time of the newest line
    mutable bool marksStale_ = false;
    mutable bool formatStale_ = true;
    mutable TimeFormat timeFormat_;
};
