#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

// What the school manager's register of all students reads and writes, without widgets: the grades and sections of
// the manager's schools, the students of a section once they are asked for, the last time each student of a grade
// was seen, the intake requests waiting for the manager (live), and the register's saves. The page draws it and
// starts its tasks; each change is told by a signal.
//
// A task of the state may outlive it (its page closes while a read is on the way): on waking, a task touches the
// state only after checking that it still exists, and it works on copies of what it needs meanwhile.
class SEFTA_APP_EXPORT ManagerAllStudentsState : public QObject
{
    Q_OBJECT
public:
    struct SectionStudents
    {
        bool done = false;
        bool failed = false;
        QString error;
        QList<QJsonObject> rows;
        int version = 0;   // new for every read that lands, so a view knows when its cards are old
    };

    // The schools of the register (all schools the user may read when empty).
    explicit ManagerAllStudentsState(QStringList schoolIds, QObject *parent = nullptr);

    QStringList schoolIds() const { return m_schoolIds; }
    // "school|grade|section id": one section of one grade.
    static QString sectionKey(const QJsonObject &section, const QString &grade);

    // --- Grades and sections ---

    // Reads the grades and the sections (both at once, filtered on the server when the register has one school) and
    // forgets the section students and last-seen values read before. A failed read is kept as its error, not thrown.
    QCoro::Task<> load();
    bool gradesDone() const { return m_gradesDone; }
    bool sectionsDone() const { return m_sectionsDone; }
    bool structureLoaded() const { return m_gradesDone && m_sectionsDone; }
    QString gradesError() const { return m_gradesError; }
    QString sectionsError() const { return m_sectionsError; }
    // The grade names of the register's schools, in academic order (known once both reads have answered).
    QStringList gradeNames() const { return m_gradeNames; }
    // The named, real sections of a grade, by name.
    QList<QJsonObject> sectionsOf(const QString &grade) const { return m_groups.value(grade); }

    // --- The students of a section ---

    // Reads the section's students unless they are read or on the way. A failed read is kept in the section's entry.
    QCoro::Task<> loadSection(QJsonObject section, QString grade);
    bool sectionRequested(const QString &key) const { return m_sections.contains(key); }
    bool sectionLoaded(const QString &key) const;
    SectionStudents sectionStudents(const QString &key) const { return m_sections.value(key); }
    // The students read so far are read again when next asked for: of the student's section, or of all sections.
    void forgetSectionOf(const QJsonObject &student);
    void forgetSections();

    // --- Last seen ---

    // Reads when each student of the grade was last seen: the student's own value, else that of the student's
    // account (found by student id, uid or username; the accounts of the grade, else those of the register's
    // schools). Throws the read's error; the values of the grade stay unknown then. lastSeenChanged is told when
    // the read ends either way.
    QCoro::Task<> loadGradeLastSeen(QString grade);
    bool lastSeenLoaded(const QString &grade) const { return m_lastSeenLoaded.contains(grade); }
    bool lastSeenLoading(const QString &grade) const { return m_lastSeenLoading.contains(grade); }
    std::optional<QDateTime> lastSeen(const QString &studentId) const { return m_lastSeen.value(studentId); }

    // --- Intake requests (live) ---

    // The students the accounts department added who wait for the manager's section.
    QList<QJsonObject> pendingStudents() const;
    bool pendingFailed() const { return m_pendingFailed; }
    QString pendingError() const { return m_pendingError; }
    // The sections of the student's school and grade it may be approved into.
    QList<QJsonObject> approvalCandidates(const QJsonObject &student) const;

    // --- Saves: each throws its failure (with the Arabic message) and changes nothing of the state then ---

    // Approves the student into the section; that section's students and the grade's last-seen values are read again.
    QCoro::Task<> approveIntake(QJsonObject student, QString sectionId, QString sectionName);
    QCoro::Task<> returnIntake(QJsonObject student, QString reason);
    // Hides the student from the register (the card stays until the register is read again).
    QCoro::Task<> hideStudent(QJsonObject student);
    // The contact edits; the student's section is read again.
    QCoro::Task<> saveAddress(QJsonObject student, QString address);
    QCoro::Task<> saveGuardianPhone(QJsonObject student, QString phone);

    // --- Search ---

    // The students the search offers: those of each school (of all schools when none is named), each with its id
    // and its document kept beside its fields (`_searchStudentId`, `_searchDocument`).
    static QCoro::Task<QList<QJsonObject>> searchRows(QStringList schoolIds);

    // --- App accounts being made (their "add to the platform" entry stays disabled meanwhile) ---
    void setAccountBeingCreated(const QString &studentId, bool running);
    bool accountBeingCreated(const QString &studentId) const { return m_accountsBeingCreated.contains(studentId); }

signals:
    void structureChanged();
    void sectionChanged(const QString &key);
    void lastSeenChanged(const QString &grade);
    void pendingChanged();

private:
    QCoro::Task<> loadStructure(QString collection, quint64 generation);
    void regroup();

    QStringList m_schoolIds;
    quint64 m_generation = 0;
    bool m_gradesDone = false, m_sectionsDone = false;
    QString m_gradesError, m_sectionsError;
    QList<QJsonObject> m_gradeRows, m_sectionRows;
    QStringList m_gradeNames;
    QHash<QString, QList<QJsonObject>> m_groups;

    QHash<QString, SectionStudents> m_sections;
    QHash<QString, quint64> m_sectionRequests;   // the request each section's entry waits for
    quint64 m_lastRequest = 0;
    int m_version = 0;

    QSet<QString> m_lastSeenLoading, m_lastSeenLoaded;
    QHash<QString, std::optional<QDateTime>> m_lastSeen;

    QList<QJsonObject> m_intakeRows;   // the live students that may be intake requests (the server's narrowing)
    bool m_pendingFailed = false;
    QString m_pendingError;
    StreamSubscription m_pendingSub;

    QSet<QString> m_accountsBeingCreated;
};
