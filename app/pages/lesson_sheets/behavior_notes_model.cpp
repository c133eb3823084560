/*
 * Keeps a flat list of behaviour notes in step with a live query. follow() starts the stream,
 * whose answers go to setStored() and whose failures go to setError(); setStored() has
 * BehaviorNoteService::teacherList turn the stored notes into rows for m_subjectKey, then resets
 * or updates the model. add() and remove() touch no rows: they hand over to the service, and the
 * list moves with a later answer.
 */
#include "pages/lesson_sheets/behavior_notes_model.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"

namespace {

QString noteText(const QJsonObject &map, const char *key)
{
    return json::text(map.value(QLatin1String(key)));
}

} // namespace

BehaviorNotesModel::BehaviorNotesModel(QObject *parent) : SeftaKeyedRowsModel(parent) {}

int BehaviorNotesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BehaviorNotesModel::data(const QModelIndex &index, int role) const
{
    // Refuses an index outside the list, so at() below stays in range.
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
    // The old stream is cancelled before the key changes, so its answers are not filtered with the
    // new subject's key.
    m_sub.cancel();
    m_subjectKey = subjectKey;
    const QJsonObject filter{{QStringLiteral("studentId"), studentId}, {QStringLiteral("subjectKey"), subjectKey}};
    try {
        m_sub = SeftaDocumentStore::streamCollection(QStringLiteral("behavior_notes"), SeftaStreamFilters{filter, {}, {}, {}})
                    .listen(
                        this, [this](const QList<QJsonObject> &rows) { setStored(rows); },
                        [this](const std::exception_ptr &e) { setError(QStringLiteral("حدث خطأ:\n") + seftaErrorMessage(e)); });
    } catch (...) {
        // Covers an exception thrown while the stream is being set up, which does not come through
        // the error handler above.
        setError(QStringLiteral("حدث خطأ:\n") + seftaErrorMessage(std::current_exception()));
    }
}

void BehaviorNotesModel::setStored(const QList<QJsonObject> &documents)
{
    // Taken before m_loaded and m_error change below; afterwards both tests would be false.
    const bool stateMoves = !m_loaded || !m_error.isEmpty();
    QList<QJsonObject> next = BehaviorNoteService::teacherList(documents, m_subjectKey);
    if (!m_loaded) {
        beginResetModel();
        m_rows = std::move(next);
        m_loaded = true;
        endResetModel();
    } else {
        updateRows(m_rows, std::move(next), [](const QJsonObject &n) { return noteText(n, "_documentId"); },
                   [](const QJsonObject &a, const QJsonObject &b) { return a == b; });
    }
    m_error.clear();
    // After a failure the same rows can come back without any row signal, so this signal, sent
    // once the error is cleared, is what lets a view drop the error.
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
