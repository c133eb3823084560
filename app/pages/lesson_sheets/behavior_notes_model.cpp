#include "pages/lesson_sheets/behavior_notes_model.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"

#include <QSet>
#include <QStringList>

namespace {

QString noteText(const QJsonObject &map, const char *key)
{
    return json::text(map.value(QLatin1String(key)));
}

QStringList noteIds(const QList<QJsonObject> &notes)
{
    QStringList out;
    for (const QJsonObject &n : notes)
        out.append(noteText(n, "_documentId"));
    return out;
}

} // namespace

BehaviorNotesModel::BehaviorNotesModel(QObject *parent) : QAbstractListModel(parent) {}

int BehaviorNotesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BehaviorNotesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QJsonObject &n = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NoteRole: return noteText(n, "note");
    case IdRole: return noteText(n, "_documentId");
    case DateRole: return noteText(n, "date");
    case DocumentRole: return n;
    default: return {};
    }
}

QHash<int, QByteArray> BehaviorNotesModel::roleNames() const
{
    return {{IdRole, "id"}, {NoteRole, "note"}, {DateRole, "date"}, {DocumentRole, "document"}};
}

void BehaviorNotesModel::follow(const QString &studentId, const QString &subjectKey)
{
    m_sub.cancel();
    m_subjectKey = subjectKey;
    const QJsonObject filter{{QStringLiteral("studentId"), studentId}, {QStringLiteral("subjectKey"), subjectKey}};
    try {
        m_sub = SeftaDocumentStore::streamCollection(QStringLiteral("behavior_notes"), SeftaStreamFilters{filter, {}, {}, {}})
                    .listen(
                        this, [this](const QList<QJsonObject> &rows) { setStored(rows); },
                        [this](const std::exception_ptr &e) { setError(QStringLiteral("حدث خطأ:\n") + seftaErrorMessage(e)); });
    } catch (...) {
        setError(QStringLiteral("حدث خطأ:\n") + seftaErrorMessage(std::current_exception()));
    }
}

void BehaviorNotesModel::setStored(const QList<QJsonObject> &documents)
{
    const bool stateMoves = !m_loaded || !m_error.isEmpty();
    const QList<QJsonObject> next = BehaviorNoteService::teacherList(documents, m_subjectKey);
    if (!m_loaded) {
        beginResetModel();
        m_rows = next;
        m_loaded = true;
        endResetModel();
    } else {
        apply(next);
    }
    m_error.clear();
    if (stateMoves)
        emit stateChanged();
}

void BehaviorNotesModel::setError(const QString &message)
{
    m_error = message;
    emit stateChanged();
}

QCoro::Task<> BehaviorNotesModel::add(BehaviorNoteService::Target target, QString text)
{
    co_await BehaviorNoteService::add(std::move(target), std::move(text));
}

QCoro::Task<> BehaviorNotesModel::remove(QString noteId)
{
    co_await BehaviorNoteService::remove(std::move(noteId));
}

// The rows become `next`: the notes whose ids are gone are removed, the kept ones updated where their fields changed,
// the new ones inserted where they stand; kept notes in another order (or ids twice) reset the model.
void BehaviorNotesModel::apply(const QList<QJsonObject> &next)
{
    const QStringList nextIds = noteIds(next), nowIds = noteIds(m_rows);
    const QSet<QString> nextSet(nextIds.begin(), nextIds.end()), nowSet(nowIds.begin(), nowIds.end());
    QStringList keptNow, keptNext;
    for (const QString &id : nowIds)
        if (nextSet.contains(id))
            keptNow.append(id);
    for (const QString &id : nextIds)
        if (nowSet.contains(id))
            keptNext.append(id);
    if (nextSet.size() != nextIds.size() || nowSet.size() != nowIds.size() || keptNow != keptNext) {
        beginResetModel();
        m_rows = next;
        endResetModel();
        return;
    }
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (!nextSet.contains(nowIds.at(i))) {
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < next.size(); ++i) {
        if (i < m_rows.size() && noteText(m_rows.at(i), "_documentId") == nextIds.at(i)) {
            if (m_rows.at(i) != next.at(i)) {
                m_rows[i] = next.at(i);
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        beginInsertRows({}, i, i);
        m_rows.insert(i, next.at(i));
        endInsertRows();
    }
}
