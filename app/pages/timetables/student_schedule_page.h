#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class StudentExamSchedulePanel;
class SeftaStateView;

// The student's weekly timetable ("جدولي الدراسي"): one school day at a time of the section's timetable, followed
// live, with a switch to the exam and quiz timetables. Built with the student's profile (read from the signed-in
// user when empty) and, from an exam-timetable notice, the exam timetable to show.
class SEFTA_APP_EXPORT StudentSchedulePage : public QWidget
{
    Q_OBJECT
public:
    explicit StudentSchedulePage(QJsonObject profile, QString examScheduleId = {}, QWidget *parent = nullptr);

    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    int selectedDay() const { return m_day; }
    void selectDay(int day);
    bool hasList() const { return m_hasList; }
    std::optional<QJsonObject> shownDocument() const { return m_document; }
    QPushButton *dayChip(int day) const { return m_dayChips.value(day); }
    QPushButton *modeButton(int index) const { return m_modeButtons.value(index); }
    // The texts of the shown lesson cards ("n|lesson|time"), the rest card's title, or the message's title.
    QStringList shownLessons() const;
    QString restTitle() const;
    QString messageTitle() const;
    // The exam or quiz timetables while one of those modes is chosen (none before the profile is known).
    StudentExamSchedulePanel *examPanel() const { return m_examPanel; }
    // The header card, its icon, the shown day's content and the message card (for the motion tests).
    QWidget *headerCard() const { return m_header; }
    QWidget *headerIcon() const { return m_headerIcon; }
    QWidget *dayContent() const { return m_contentBox; }

private:
    QCoro::Task<> start();
    void follow();
    void render();

    QJsonObject m_profile;
    QString m_examScheduleId;
    QString m_mode = QStringLiteral("weekly");
    int m_day = 0;
    bool m_hasList = false;
    QString m_error;
    bool m_profileReady = false;
    bool m_animateNext = true;
    int m_slideFrom = 0;
    QList<QJsonObject> m_documents;
    std::optional<QJsonObject> m_document;
    StreamSubscription m_sub;
    QList<QPushButton *> m_modeButtons;
    QList<QPushButton *> m_dayChips;
    QWidget *m_header = nullptr;
    QWidget *m_headerIcon = nullptr;
    QWidget *m_contentBox = nullptr;
    QWidget *m_examBox = nullptr;
    StudentExamSchedulePanel *m_examPanel = nullptr;
    QString m_examPanelType;
    QLabel *m_headerClass = nullptr;
    QWidget *m_chipsBox = nullptr;
    QVBoxLayout *m_content = nullptr;
    SeftaStateView *m_state = nullptr;
    QStringList m_lessonTexts;
    QString m_restTitle;
    QString m_messageTitle;
};

// The manager's look at a saved section's week ("جدولي الأسبوعي"): every school day of the section's timetable,
// followed live, as its students will see it (without the teachers' names).
class SEFTA_APP_EXPORT StudentSchedulePreviewPage : public QWidget
{
    Q_OBJECT
public:
    StudentSchedulePreviewPage(QString schoolId, QString gradeName, QString sectionId, QWidget *parent = nullptr);

    bool hasList() const { return m_hasList; }
    // One line per day: the day name, then its lines ("n|title|subtitle" or the rest line).
    QStringList shownWeek() const { return m_week; }

private:
    void render();

    QString m_schoolId, m_gradeName, m_sectionId;
    bool m_hasList = false;
    QList<QJsonObject> m_documents;
    StreamSubscription m_sub;
    QVBoxLayout *m_content = nullptr;
    QStringList m_week;
};
