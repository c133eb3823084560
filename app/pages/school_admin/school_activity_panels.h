#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SeftaCardList;
class SeftaStateView;
class LessonFeedView;

// One school's day of teachers, a page body: a date, refresh and notes-report row over one card per teacher with
// lessons that day (activity mark, lessons, preparations and the day's notes). A card opens the day's four activity
// marks and the teacher's preparation history; its edit button the day's notes and hand-set arrival and leaving.
class SEFTA_APP_EXPORT SchoolDailyPanel : public QWidget
{
    Q_OBJECT
public:
    explicit SchoolDailyPanel(QString schoolId, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> chooseDate();
    QCoro::Task<> showDailyActivity(QJsonObject row);
    QCoro::Task<> edit(QJsonObject row);
    QCoro::Task<> printNotes();
    void setDate(const QDate &date);

    const QDate &date() const { return m_date; }
    const QList<QJsonObject> &rows() const { return m_rows; }
    SeftaStateView *stateView() const;
    QPushButton *dateButton() const { return m_dateButton; }
    QList<QWidget *> cards() const;

signals:
    void loaded();

private:
    void render();

    QString m_schoolId;
    QDate m_date;
    QList<QJsonObject> m_rows;
    SeftaCardList *m_list = nullptr;
    QPushButton *m_dateButton = nullptr;
};

// Every teacher's subjects of one school with the quizzes and preparations sent, a page body; the preparations
// button of a row opens that teacher's preparations of the subject and grade. Loaded once for the panel's life.
class SEFTA_APP_EXPORT SchoolSubjectPanel : public QWidget
{
    Q_OBJECT
public:
    explicit SchoolSubjectPanel(QString schoolId, QWidget *parent = nullptr);

    static inline const QString emptyText = QStringLiteral("لا توجد مواد مسندة إلى مدرسي هذه المدرسة");

    QCoro::Task<> load();
    SeftaStateView *stateView() const;
    QList<QWidget *> cards() const;

signals:
    void loaded();

private:
    QString m_schoolId;
    SeftaCardList *m_list = nullptr;
};

// The preparations one teacher sent in one school, newest first; narrowed to a subject and a grade when given.
class SEFTA_APP_EXPORT TeacherPreparationHistoryPage : public QWidget
{
    Q_OBJECT
public:
    TeacherPreparationHistoryPage(QString schoolId, QString teacherId, QString subject = {}, QString gradeName = {},
                                  QWidget *parent = nullptr);
    static QString titleFor(const QString &subject);
    // The feed's equality filters.
    static QJsonObject filtersFor(const QString &schoolId, const QString &teacherId, const QString &subject, const QString &gradeName);
    LessonFeedView *feed() const { return m_feed; }

private:
    LessonFeedView *m_feed = nullptr;
};

// "متابعة المدرسين الغائبين": the school's day of teachers on a page of its own.
class SEFTA_APP_EXPORT AbsentTeachersPage : public QWidget
{
    Q_OBJECT
public:
    explicit AbsentTeachersPage(QString schoolId, QWidget *parent = nullptr);
    SchoolDailyPanel *panel() const { return m_panel; }

private:
    SchoolDailyPanel *m_panel = nullptr;
};
