/*
 * TrafficModel keeps a deque of entries capped at kMaxEntries and presents it to Qt views as a
 * flat four-column table. Add appends at the back and, once the record is full, first removes the
 * front row under its own remove notification, so views never see a row count above the cap.
 * data() formats each cell from the entry: time of day, direction, hex bytes and decoded meaning.
 * LineText and AllText build the same cells as tab-separated text with the full date. Decoding
 * happens only when a meaning cell, the red foreground check or a text line asks for it.
 */
#include "app/TrafficModel.h"

#include <QBrush>
#include <QColor>

namespace corvane {
namespace {

// Times are kept in UTC and shown in local time.
QString TimeText(const QDateTime& t) {
    // Text lines carry the date as well, while the table's time cell in data() shows only the time
    // of day.
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

QString BytesText(const std::vector<std::uint8_t>& bytes) {
    // trimmed drops any whitespace at either end of the hex text, so that neither the cell nor the
    // tab-separated line carries it.
    QString text = QString::fromStdString(HexBytes(bytes.data(), bytes.size()));
    return text.trimmed();
}

// "received on eth1" for a datagram, so that a trace shows which adapter reached the switcher.
QString DirectionCell(const TrafficEntry& e) {
    QString text = QLatin1String(DirectionText(e.kind));
    if (!e.interfaceName.isEmpty()) text += QStringLiteral(" on ") + e.interfaceName;
    return text;
}

}  // namespace

TrafficModel::TrafficModel(TimeSource now, QObject* parent)
    : QAbstractTableModel(parent), now_(std::move(now)) {}

void TrafficModel::Add(TrafficKind kind, const std::uint8_t* bytes, std::size_t length,
                       const QString& interfaceName) {
    // With 10,000 entries already held, the front row is removed as its own change before the
    // insert. The count stays at 10,000 and dropped_ grows by one on each Add after that.
    if (static_cast<int>(entries_.size()) >= kMaxEntries) {
        beginRemoveRows({}, 0, 0);
        entries_.pop_front();
        ++dropped_;
        endRemoveRows();
    }
    // The row the new entry takes is the size before the insert: with 3 entries it goes in as row
    // 3.
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    TrafficEntry& entry = entries_.emplace_back();
    entry.time = now_();
    entry.kind = kind;
    // Copies length bytes; a length of 0 leaves an empty byte list.
    entry.bytes.assign(bytes, bytes + length);
    entry.interfaceName = interfaceName;
    endInsertRows();
}

void TrafficModel::Clear() {
    // A reset rather than a row removal, and the dropped count starts again from zero.
    beginResetModel();
    entries_.clear();
    dropped_ = 0;
    endResetModel();
}

QString TrafficModel::LineText(int row) const {
    const TrafficEntry& e = Entry(row);
    return TimeText(e.time) + QLatin1Char('\t') + DirectionCell(e) + QLatin1Char('\t') +
           BytesText(e.bytes) + QLatin1Char('\t') + QString::fromStdString(e.Meaning().Text());
}

QString TrafficModel::AllText() const {
    QString text;
    for (int row = 0; row < rowCount(); ++row)
        text += LineText(row) + QLatin1Char('\n');
    return text;
}

int TrafficModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows, so a valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int TrafficModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const {
    // A row past the end yields an empty variant rather than reading past the deque.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TrafficEntry& e = Entry(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case kTime:
                return e.time.toLocalTime().toString(QStringLiteral("hh:mm:ss.zzz"));
            case kDirection:
                return DirectionCell(e);
            case kBytes:
                return BytesText(e.bytes);
            case kMeaning:
                return QString::fromStdString(e.Meaning().Text());
            default:
                return {};
        }
    }
    // Only the bytes column of an entry longer than kFrameSize gets a tip, which gives the count,
    // such as "40 bytes".
    if (role == Qt::ToolTipRole && index.column() == kBytes && e.bytes.size() > kFrameSize) {
        return QStringLiteral("%1 bytes").arg(e.bytes.size());
    }
    // A Bad check colours every column of the row red; asking for this role decodes the entry if
    // nothing has yet.
    if (role == Qt::ForegroundRole && e.Meaning().check == CheckResult::Bad) {
        return QBrush(QColor(200, 0, 0));
    }
    return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kTime:
            return QStringLiteral("Time");
        case kDirection:
            return QStringLiteral("Direction");
        case kBytes:
            return QStringLiteral("Bytes");
        case kMeaning:
            return QStringLiteral("Meaning");
        default:
            return {};
    }
}

}  // namespace corvane
