#pragma once

#include "core/sefta_export.h"

#include "shell/routes/teacher_workspace_routes.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QVBoxLayout;
class SeftaStateView;

// The reads of the quick flows; by default the document store. Tests hand in their own.
struct SEFTA_APP_EXPORT TeacherQuickFlowSources
{
    // The documents of these ids (the teacher's schools: the page never reads the whole collection).
    std::function<QCoro::Task<QList<QJsonObject>>(QString, QStringList)> byIds;
    std::function<QCoro::Task<QList<QJsonObject>>(QString, QJsonObject)> where;
    static TeacherQuickFlowSources documents();
};

// The rules of the quick flows, apart from their pages.
namespace TeacherQuickFlow {

SEFTA_APP_EXPORT QString modeTitle(SeftaTeacherWorkspaceRoutes::QuickFlowMode mode);
// The map entries of the profile's assignments whose trimmed schoolId is not empty.
SEFTA_APP_EXPORT QList<QJsonObject> assignments(const QJsonObject &profile);
// The distinct trimmed school ids of those entries, in first-seen order.
SEFTA_APP_EXPORT QStringList schoolIds(const QList<QJsonObject> &assignments);
// The schools among `schools` whose id is one of the ids, by name.
SEFTA_APP_EXPORT QList<QJsonObject> teacherSchools(const QList<QJsonObject> &schools, const QStringList &ids);
SEFTA_APP_EXPORT QString schoolName(const QJsonObject &school);
// Each binding with _gradeName and _subjectName from itself and its grade document (by gradeId); bindings without a
// subject are dropped.
SEFTA_APP_EXPORT QList<QJsonObject> prepare(const QList<QJsonObject> &bindings, const QList<QJsonObject> &grades);
// The subjects of the prepared bindings, in text order.
SEFTA_APP_EXPORT QStringList subjects(const QList<QJsonObject> &prepared);
// The prepared bindings of attendance, by grade name then section name.
SEFTA_APP_EXPORT QList<QJsonObject> attendanceBindings(QList<QJsonObject> prepared);
// The heading of a binding's lesson sheet: grade, section (when there is one) and subject joined by " - ".
SEFTA_APP_EXPORT QString lessonTitle(const QJsonObject &prepared);

// One student row of the behaviour list: the student's record and the section id of the binding that found them.
struct SEFTA_APP_EXPORT StudentRow
{
    QJsonObject student;
    QString sectionId;
};
// The students of a binding's grade (and section, when the binding names one) among the school's students of that
// grade; one row per student and binding section; by name.
SEFTA_APP_EXPORT QList<StudentRow> behaviorRows(const QList<QPair<QJsonObject, QList<QJsonObject>>> &bindingStudents);

} // namespace TeacherQuickFlow

// The school list of a quick flow: the schools of the teacher's bindings; a tap opens the school's selection.
class SEFTA_APP_EXPORT TeacherQuickFlowPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString noSchools = QStringLiteral("لا توجد مدارس مرتبطة بك حالياً");
    static inline const QString loadFailed = QStringLiteral("تعذر تحميل المدارس: ");

    TeacherQuickFlowPage(const QJsonObject &profile, SeftaTeacherWorkspaceRoutes::QuickFlowMode mode,
                         TeacherQuickFlowSources sources = TeacherQuickFlowSources::documents(), QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    QList<QJsonObject> shownSchools() const { return m_schools; }
    QList<QWidget *> cards() const { return m_cards; }
    void openSchool(int index);

private:
    QCoro::Task<> load();

    QJsonObject m_profile;
    SeftaTeacherWorkspaceRoutes::QuickFlowMode m_mode;
    TeacherQuickFlowSources m_sources;
    QList<QJsonObject> m_bindings;
    QList<QJsonObject> m_schools;
    QList<QWidget *> m_cards;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
};

// One school of a quick flow: its subjects (behaviour) or its classes (attendance).
class SEFTA_APP_EXPORT TeacherAssignmentSelectionPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString noStudents = QStringLiteral("لا توجد قائمة طلاب لهذه الشعبة");
    static inline const QString loadFailed = QStringLiteral("تعذر تحميل صفوف المدرسة: ");
    static inline const QString studentsFailed = QStringLiteral("تعذر تحميل طلاب الشعبة: ");

    TeacherAssignmentSelectionPage(SeftaTeacherWorkspaceRoutes::QuickFlowMode mode, QString schoolId, QString schoolName,
                                   QList<QJsonObject> bindings, TeacherQuickFlowSources sources, QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    QList<QJsonObject> prepared() const { return m_prepared; }
    QList<QWidget *> cards() const { return m_cards; }
    // Behaviour: the subject of the card; attendance: the class.
    void activate(int index);
    QCoro::Task<> openSection(QJsonObject binding);

private:
    QCoro::Task<> load();

    SeftaTeacherWorkspaceRoutes::QuickFlowMode m_mode;
    QString m_schoolId;
    QString m_schoolName;
    QList<QJsonObject> m_bindings;
    TeacherQuickFlowSources m_sources;
    QList<QJsonObject> m_prepared;
    QStringList m_subjects;
    QList<QWidget *> m_cards;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    bool m_opening = false;
};

// The students of one subject over the teacher's sections of it; a tap opens the student's behaviour notes.
class SEFTA_APP_EXPORT BehaviorStudentsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString noStudents = QStringLiteral("لا يوجد طلاب لهذه المادة");
    static inline const QString loadFailed = QStringLiteral("تعذر تحميل الطلاب: ");

    BehaviorStudentsPage(QString schoolId, QString subject, QList<QJsonObject> prepared, TeacherQuickFlowSources sources,
                         QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    QList<TeacherQuickFlow::StudentRow> rows() const { return m_rows; }
    QList<QWidget *> cards() const { return m_cards; }
    void openStudent(int index);

private:
    QCoro::Task<> load();

    QString m_schoolId;
    QString m_subject;
    QList<QJsonObject> m_prepared;
    TeacherQuickFlowSources m_sources;
    QList<TeacherQuickFlow::StudentRow> m_rows;
    QList<QWidget *> m_cards;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
};
