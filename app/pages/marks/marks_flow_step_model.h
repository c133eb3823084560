#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/documents/sefta_document_store.h"
#include "services/marks/teacher_marks_flow.h"

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// The steps of the teacher's road to a marks sheet after the kind of marks.
enum class MarksFlowStep { Schools, Grades, Subjects, Sections };

// The cards of one step of the teacher's marks flow, one row a card: the teacher's schools and a school's grades
// follow their documents live, the subjects and sections come from the assignments handed on. A row with a count
// (schools, grades, sections) follows the number of live students behind it. An answer that keeps the rows (the
// same keys in the same order) says which rows changed (dataChanged; a new count only with `CountRole`); rows that
// came, went or moved reset the model. A failure keeps the rows and says so through `stateChanged`.
class SEFTA_APP_EXPORT MarksFlowStepModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,  // the school id, the grade name, the subject, the section name and id
        LineRole,                    // the grey line under the title (the title is Qt::DisplayRole)
        CountRole,                   // the live students behind the row; none for a row without a count
    };

    struct Row
    {
        QString key;
        QString title;
        QString line;
        bool counted = false;
        QString countSchool, countGrade, countSection;  // the students counted: the school, and grade and section when set
        int count = 0;
        QString schoolId, schoolName;                   // where a tap goes (the schools step names the school)
        QList<QJsonObject> assignments;                 // handed on to the next step
        QJsonObject assignment;                         // the section's assignment (sections step)

        bool sameCard(const Row &o) const;
    };

    // Starts following a count and calls back with each new number (0 after a failure); the context bounds it.
    using CountFollower = std::function<StreamSubscription(QObject *context, const SeftaStreamFilters &filters,
                                                           std::function<void(int)> onCount)>;

    MarksFlowStepModel(MarksFlowStep step, TeacherMarksFlow::Mode mode, QString schoolId, QString schoolName,
                       QString gradeName, QList<QJsonObject> assignments, QObject *parent = nullptr);

    // The counts of the live students on the server (the default), or another source.
    static CountFollower liveStudentCounts();
    void setCountFollower(CountFollower follower) { m_counts = std::move(follower); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Loads the step: the schools and grades follow their documents on the server, the other steps are set at once.
    void follow();
    // One answer of the followed documents (the school documents of the teacher, the grade documents of the school).
    void setDocuments(const QList<QJsonObject> &documents);
    void setError(const QString &message);
    // A new count of the row with this key.
    void setCount(const QString &key, int count);

    MarksFlowStep step() const { return m_step; }
    bool isLoaded() const { return m_loaded; }
    QString error() const { return m_error; }
    // What the page says when the step has no row.
    QString emptyText() const;
    const Row &rowAt(int row) const { return m_rows.at(row); }
    const QList<Row> &rows() const { return m_rows; }

    // The filter of the live students behind a count: the school, and the grade and section each only when not empty.
    static SeftaStreamFilters countFilters(const QString &schoolId, const QString &gradeName, const QString &sectionName);

signals:
    void stateChanged();

private:
    QList<Row> schoolRows(QList<QJsonObject> schools) const;
    QList<Row> gradeRows(const QList<QJsonObject> &grades) const;
    QList<Row> fixedRows() const;
    void apply(QList<Row> next);
    void followCounts();

    MarksFlowStep m_step;
    TeacherMarksFlow::Mode m_mode;
    QString m_schoolId, m_schoolName, m_gradeName;
    QList<QJsonObject> m_assignments;
    QList<Row> m_rows;
    bool m_loaded = false;
    QString m_error;
    StreamSubscription m_sub;
    CountFollower m_counts;
    struct CountSub
    {
        QString what;  // the students it counts
        StreamSubscription subscription;
    };
    QHash<QString, CountSub> m_countSubs;
};
