#pragma once

#include "core/keyed_rows_model.h"
#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/teacher_workspace/behavior_note_service.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

// The behaviour notes of one student in one subject as the teacher's page lists them, live and newest first. Each
// answer of the server is compared with the rows shown, by note id (SeftaKeyedRowsModel): a note whose fields changed
// says so (dataChanged of its row), notes that came or went are inserted or removed where they stand, and only a
// change of order (or a note without an id, or an id twice) resets the model. The first answer, the first after a
// failure and a failure change the state (`stateChanged`); a failure keeps the rows. Adding and deleting go through
// the model; the list then follows the server.
class SEFTA_APP_EXPORT BehaviorNotesModel : public SeftaKeyedRowsModel<QAbstractListModel>
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NoteRole,      // the note's text (Qt::DisplayRole too)
        DateRole,
        DocumentRole,  // the note as stored
    };

    explicit BehaviorNotesModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Follows the student's notes of the subject (its `subjectKey`) on the server.
    void follow(const QString &studentId, const QString &subjectKey);
    // The subject whose notes are shown (follow() sets it too).
    void setSubjectKey(const QString &subjectKey) { m_subjectKey = subjectKey; }
    // One answer: the student's notes as stored (only the subject's are shown).
    void setStored(const QList<QJsonObject> &documents);
    void setError(const QString &message);

    // Stores a new note of the target (the list shows it when the server does).
    static QCoro::Task<> add(BehaviorNoteService::Target target, QString text);
    static QCoro::Task<> remove(QString noteId);

    bool isLoaded() const { return m_loaded; }
    QString error() const { return m_error; }
    const QList<QJsonObject> &notes() const { return m_rows; }

signals:
    void stateChanged();

private:
    QString m_subjectKey;
    QList<QJsonObject> m_rows;
    bool m_loaded = false;
    QString m_error;
    StreamSubscription m_sub;
};
