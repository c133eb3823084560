#pragma once

#include "core/sefta_export.h"

#include "services/results/exam_results.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// The decision settings of one school and year as read back (absent values leave the page's own).
struct SEFTA_APP_EXPORT ExamDecisionSettings
{
    std::optional<int> points;
    std::optional<int> maxSubjects;
    bool enabled = false;
};

// The outcome of applying the decision to every eligible student of a school.
struct SEFTA_APP_EXPORT ExamDecisionApplied
{
    int students = 0;
    int subjects = 0;
};

// The reads and writes of the students' results and the committee's decision. The school's students come from the
// server's results list (sefta_exam_results_students_v1: the readers of results see only what a card shows), marks
// under the marks rules; every decision write is a server procedure that checks the committee and the school and
// takes the numbers from the stored record (backend/sql/definitions/98_results).
class SEFTA_APP_EXPORT ExamResultsService
{
public:
    static inline const QString settingsCollection = QStringLiteral("exam_committee_messages");

    // Grade names of the school, in the academic order.
    static QCoro::Task<QStringList> gradeNames(QString schoolId);
    // The sections of the school offered for a grade.
    static QCoro::Task<QList<QJsonObject>> sections(QString schoolId, QString gradeName);
    // The students of one section (or of the whole school when the grade is empty): rows {id, fullName, name,
    // gradeName, sectionId, sectionName, studentNumber, schoolName}, by name.
    static QCoro::Task<QList<QJsonObject>> students(QString schoolId, QString gradeName, QString sectionId, QString sectionName);
    // A student's marks records, by subject name.
    static QCoro::Task<QList<QJsonObject>> marksOfStudent(QString studentId);
    // The school's marks records grouped by the given students (each list in the order read).
    static QCoro::Task<QList<QList<QJsonObject>>> marksOfStudents(QString schoolId, QList<QJsonObject> students);

    static QCoro::Task<ExamDecisionSettings> readSettings(QString schoolId, QString academicYear);
    // Merges the allowed settings fields (see the procedure); the server adds the school, the year and the sender.
    static QCoro::Task<> writeSettings(QString schoolId, QString academicYear, QJsonObject fields);

    // Raises one subject (enable) or takes the decision off it. Answers whether this call changed the record (false:
    // it was so already, e.g. another run of the decision got there first).
    static QCoro::Task<bool> writeDecisionMark(QString schoolId, QString academicYear, bool enable, QString markDocumentId,
                                           QString studentId, std::optional<int> originalFinal = std::nullopt,
                                           std::optional<int> decisionFinal = std::nullopt, int points = 0);
    // The student's notification and push; never fails (a failure is logged only). Nothing when nothing was raised.
    static QCoro::Task<> notifyStudent(QString schoolId, QString academicYear, QString studentId, QStringList raised,
                                       QStringList left);

    // Applies the decision to every eligible student of the school, then stores the settings with the counts. A student
    // is told only when this run changed one of their subjects (a second run at once, or a repeated one, tells nobody
    // again; the server also keeps one notice per school, year and student).
    static QCoro::Task<ExamDecisionApplied> applyToAll(QString schoolId, QString academicYear, int points, int maxSubjects);
    // The counts of applying the settings afresh; writes nothing.
    static QCoro::Task<ExamDecision::PreviewCounts> preview(QString schoolId, int points, int maxSubjects);
    // Takes the decision off every decided subject of the school's students, then stores the settings switched
    // off. Answers the number of records taken off.
    static QCoro::Task<int> removeFromAll(QString schoolId, QString academicYear, int points, int maxSubjects);
    // The per-student save: the decided subjects not chosen any more are taken off, the chosen ones raised in order
    // while the budget lasts (those already raised and still covered stay as they are), then the student is told.
    // Answers the budget left.
    static QCoro::Task<int> saveStudentDistribution(QString schoolId, QString academicYear, QString studentId,
                                                    QList<ExamDecision::Subject> entries, QStringList chosen, int points);

    // The settings fields each action stores.
    static QJsonObject settingsFields(int points, int maxSubjects);
    static QJsonObject switchedOffKeepFields(int points, int maxSubjects);
    static QJsonObject switchedOffClearFields(int points, int maxSubjects);
    static QJsonObject appliedFields(int points, int maxSubjects, int students, int subjects);
};
