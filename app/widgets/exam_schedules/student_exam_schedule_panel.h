#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class SeftaStateView;

// One timetable as a student reads it: its title and class, then one card per exam in date order (subject, day and
// date, and the lesson and material covered when given). With a back link ("كل الجداول") unless it stands on a
// page of its own.
class SEFTA_APP_EXPORT ExamScheduleDetailsView : public QWidget
{
    Q_OBJECT
public:
    ExamScheduleDetailsView(const QJsonObject &schedule, std::function<void()> back, bool hideBack, QWidget *parent = nullptr);

    // One line per exam card, in order: "subject|day|date|lesson|note".
    QStringList lines() const { return m_lines; }

private:
    QStringList m_lines;
};

// The exam timetables or quiz timetables (one type per panel) that the school has published for the student's grade
// and section, followed live, newest first: the list of timetables and the exams of the one open. The first list
// that holds one opens a timetable by itself: the requested one when it is there, else the newest.
class SEFTA_APP_EXPORT StudentExamSchedulePanel : public QWidget
{
    Q_OBJECT
public:
    enum class View { Loading, Error, Empty, List, Details };

    static inline const QString loadFailedPrefix = QStringLiteral("تعذر تحميل جدول الامتحانات: ");

    // profile: the student's schoolId, gradeName, sectionId and sectionName; scheduleId: the timetable to open
    // first (none or blank: the newest).
    StudentExamSchedulePanel(QJsonObject profile, QString scheduleId, QString scheduleType, QWidget *parent = nullptr);

    QString scheduleType() const { return m_type; }
    View view() const { return m_view; }
    std::optional<QString> selectedId() const { return m_selected; }
    // The student's timetables of this type, newest first.
    QList<QJsonObject> timetables() const { return m_kept; }
    QString errorText() const { return m_error; }
    // The list view's cards (newest first) and their lines ("title|count line"); the open details.
    QList<QWidget *> listCards() const;
    QStringList listLines() const { return m_listLines; }
    ExamScheduleDetailsView *details() const { return m_details; }

    // Tapping a card: opens the timetable in place (or on a page of its own when it has no id).
    void openTimetable(const QJsonObject &schedule);
    // "كل الجداول": back to the list.
    void showAll();

private:
    void take(const QList<QJsonObject> &docs);
    void render();

    QJsonObject m_profile;
    QString m_type;
    std::optional<QString> m_selected;
    bool m_firstList = false;
    bool m_hasList = false;
    QString m_error;
    QList<QJsonObject> m_kept;
    View m_view = View::Loading;
    QStringList m_listLines;
    StreamSubscription m_sub;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_content = nullptr;
    ExamScheduleDetailsView *m_details = nullptr;
};
