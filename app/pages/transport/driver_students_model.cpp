/*
 * Turns the driver's roster, day, search, filter, busy marks and near homes into the rows a list
 * shows, and tells the view no more than a change needs. The setters share one order: take the
 * card states as they stand, store the new value, then pass the old states to settle, which works
 * out the shown rows again. Taking the states after the store would make old and new equal, and a
 * changed card would go untold.
 */
#include "pages/transport/driver_students_model.h"

#include "services/transport/transport_profile.h"

namespace {

QString idOf(const QJsonObject &row)
{
    return TransportProfile::text(row, QStringLiteral("studentId"));
}

} // namespace

DriverStudentsModel::DriverStudentsModel(QObject *parent) : QAbstractListModel(parent)
{
}

int DriverStudentsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QString DriverStudentsModel::titleOf(const QJsonObject &row)
{
    const QString name = TransportProfile::text(row, QStringLiteral("studentName"));
    return name.isEmpty() ? QStringLiteral("طالب") : name;
}

QString DriverStudentsModel::subtitleOf(const QJsonObject &row)
{
    return TransportProfile::text(row, QStringLiteral("schoolName")) + QStringLiteral(" • ") +
           TransportProfile::text(row, QStringLiteral("gradeName")) + QStringLiteral(" • ") +
           TransportProfile::text(row, QStringLiteral("sectionName")).trimmed();
}

// An index that is invalid, out of range, from another model or under a parent gets an empty
// QVariant before m_shown is read. The outbound, return, busy and near values are looked up by
// student id at each call; they are not part of the roster row.
QVariant DriverStudentsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QJsonObject &row = m_shown.at(index.row());
    const QString id = idOf(row);
    switch (role) {
    case Qt::DisplayRole:
        return titleOf(row);
    case IdRole:
        return id;
    case SubtitleRole:
        return subtitleOf(row);
    case NumberRole:
        return index.row() + 1;
    case OutboundRole:
        return m_day.outboundOf(id);
    case ReturnRole:
        return m_day.returnOf(id);
    case BusyRole:
        return m_busy.contains(id);
    case NearRole:
        return m_near.contains(id);
    case RowRole:
        return row;
    default:
        return {};
    }
}

QHash<int, QByteArray> DriverStudentsModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "studentId");
    names.insert(SubtitleRole, "subtitle");
    names.insert(NumberRole, "number");
    names.insert(OutboundRole, "outbound");
    names.insert(ReturnRole, "return");
    names.insert(BusyRole, "busy");
    names.insert(NearRole, "near");
    names.insert(RowRole, "row");
    return names;
}

int DriverStudentsModel::rowOf(const QString &studentId) const
{
    return int(m_shownIds.indexOf(studentId));
}

// The two running flags belong to the day and not to the student, so a trip that starts or ends
// changes the state of every shown row at once.
DriverStudentsModel::CardState DriverStudentsModel::cardState(int row) const
{
    const QString id = m_shownIds.value(row);
    return {m_day.outboundOf(id), m_day.returnOf(id), m_busy.contains(id), m_near.contains(id), m_day.outboundRunning(),
            m_day.returnRunning()};
}

QList<DriverStudentsModel::CardState> DriverStudentsModel::states() const
{
    QList<CardState> out;
    out.reserve(m_shown.size());
    for (int i = 0; i < m_shown.size(); ++i)
        out << cardState(i);
    return out;
}

void DriverStudentsModel::settle(const QList<CardState> &before)
{
    const TransportRows shown = m_day.shown(m_roster, m_search, m_filter);
    QStringList ids;
    ids.reserve(shown.size());
    for (const QJsonObject &row : shown)
        ids << idOf(row);
    // Whole rows are compared as well as ids: a student whose name or grade changed in the roster
    // keeps the id, yet the card needs other text, so this too is a reset.
    if (ids != m_shownIds || shown != m_shown) {
        beginResetModel();
        m_shown = shown;
        m_shownIds = ids;
        endResetModel();
        return;
    }
    // The same rows: the runs of rows whose card changed, each said once.
    int first = -1;
    // Runs one step past the last row, where changed is false, so a run that reaches the end is
    // still told. With five rows of which 1, 2 and 4 changed, it emits 1 to 2 at i = 3 and 4 to 4
    // at i = 5.
    for (int i = 0; i <= m_shown.size(); ++i) {
        const bool changed = i < m_shown.size() && !(cardState(i) == before.value(i));
        if (changed && first < 0)
            first = i;
        if (!changed && first >= 0) {
            emit dataChanged(index(first), index(i - 1));
            first = -1;
        }
    }
}

void DriverStudentsModel::setRoster(const TransportRows &rows)
{
    const QList<CardState> before = states();
    m_roster = rows;
    settle(before);
}

// Needs no test for an equal day: settle then finds the same rows and states and emits nothing.
void DriverStudentsModel::setDay(const DriverTripDay &day)
{
    const QList<CardState> before = states();
    m_day = day;
    settle(before);
}

void DriverStudentsModel::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    const QList<CardState> before = states();
    m_search = text;
    settle(before);
}

void DriverStudentsModel::setFilter(const QString &key)
{
    if (key == m_filter)
        return;
    const QList<CardState> before = states();
    m_filter = key;
    settle(before);
}

void DriverStudentsModel::setBusy(const QSet<QString> &studentIds)
{
    if (studentIds == m_busy)
        return;
    const QList<CardState> before = states();
    m_busy = studentIds;
    settle(before);
}

void DriverStudentsModel::setNear(const QSet<QString> &studentIds)
{
    if (studentIds == m_near)
        return;
    const QList<CardState> before = states();
    m_near = studentIds;
    settle(before);
}

#include "moc_driver_students_model.cpp"
