#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The plans of one school of the teacher: annual, monthly and, while a committee has opened them for the teacher
// in that school, daily (the entry shows and hides live).
class SEFTA_APP_EXPORT TeacherPlansMenuPage : public QWidget
{
    Q_OBJECT
public:
    TeacherPlansMenuPage(QJsonObject profile, QString schoolId, QString schoolName, QList<QJsonObject> assignments,
                         QWidget *parent = nullptr);

private:
    QJsonObject m_profile;
    QString m_schoolId, m_schoolName;
    QList<QJsonObject> m_assignments;
    QPushButton *m_daily = nullptr;
    StreamSubscription m_access;
};

// What the annual plan dialog hands back.
struct SEFTA_APP_EXPORT SimplePlanResult
{
    QString academicYear;
    int fromPage = 0;
    int toPage = 0;
    QString details;
};

// The teacher's annual plans of one school: one card per assignment with the plan last sent for it (any year) and a
// button that sends or updates it.
class SEFTA_APP_EXPORT TeacherAnnualPlansPage : public QWidget
{
    Q_OBJECT
public:
    TeacherAnnualPlansPage(QJsonObject profile, QString schoolId, QString schoolName, QList<QJsonObject> assignments,
                           QWidget *parent = nullptr);

    // The dialog's check: the pages (Arabic-Indic digits read too) or the message that keeps the dialog open.
    static std::optional<SimplePlanResult> checkDialog(const QString &year, const QString &fromText, const QString &toText,
                                                       const QString &details, QString *error);
    // The default academic year: this year, "-", next year.
    static QString defaultYear(QDate today);
    // The teacher's plans of the school (in stored order) by assignment key; a later plan replaces an earlier one.
    static QHash<QString, QJsonObject> plansByKey(const QList<QJsonObject> &plans, const QString &teacherUid, const QString &schoolId);

    QCoro::Task<> reload();
    // Sends the plan of the assignment at `index` (what the dialog's result leads to).
    QCoro::Task<> send(int index, SimplePlanResult result);

private:
    void draw();
    QCoro::Task<> openForm(int index);

    QJsonObject m_profile;
    QString m_schoolId, m_schoolName;
    QList<QJsonObject> m_assignments;
    QHash<QString, QJsonObject> m_plans;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};

// The teacher's daily plan of one day for one of its classes in one school, sent to the school's committee; below
// it the teacher's earlier daily plans of the school, live.
class SEFTA_APP_EXPORT TeacherDailyPlanPage : public QWidget
{
    Q_OBJECT
public:
    TeacherDailyPlanPage(QJsonObject profile, QString schoolId, QString schoolName, QList<QJsonObject> assignments,
                         QWidget *parent = nullptr);

    // The label of an assignment in the drop-down.
    static QString assignmentChoiceLabel(const QJsonObject &assignment);
    QCoro::Task<> submit();
    void setPlanDay(QDate day);

private:
    void showHistory(const QList<QJsonObject> &plans);
    QCoro::Task<> pickDay();

    QJsonObject m_profile;
    QString m_schoolId, m_schoolName;
    QList<QJsonObject> m_assignments;
    QDateTime m_planDate = QDateTime::currentDateTime();
    bool m_sending = false;
    QComboBox *m_choice = nullptr;
    QPushButton *m_dayButton = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_details = nullptr;
    QPushButton *m_send = nullptr;
    QVBoxLayout *m_history = nullptr;
    StreamSubscription m_historySubscription;
};
