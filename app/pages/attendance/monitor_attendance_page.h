#pragma once

#include "core/sefta_export.h"
#include "services/attendance/attendance_pdf.h"
#include "services/documents/live_stream.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

class QComboBox;
class QDateEdit;
class QLabel;
class SeftaStateView;
class QPushButton;
class QVBoxLayout;

// "الحضور والغياب": the monitor's read-only view of the daily records managers kept for one day, over the schools of
// the monitor's scope or one of them, with the names of the present, the absent or both and their PDF. The records
// follow live, one stream per school of the scope narrowed to the chosen day.
class SEFTA_APP_EXPORT MonitorAttendancePage : public QWidget
{
    Q_OBJECT
public:
    explicit MonitorAttendancePage(QStringList schoolIds, QWidget *parent = nullptr);

    void chooseDate(const QDate &date);
    void chooseSchool(const QString &schoolId);
    // The kept records of the chosen day and school choice.
    QList<QJsonObject> kept() const;
    int presentCount() const;
    int absentCount() const;
    bool isLoaded() const;
    QPushButton *choiceButton(const QString &choice) const { return m_choices.value(choice); }
    QCoro::Task<> openList(QString choice);

private:
    void followSchools();
    void followRecords();
    void render();

    QStringList m_schoolIds;
    QDate m_date = QDate::currentDate();
    QString m_school;
    QList<QJsonObject> m_schools;
    QHash<QString, QString> m_schoolNames;
    bool m_schoolsLoaded = false;
    QString m_schoolsError;
    QHash<QString, QList<QJsonObject>> m_records;  // per school
    QString m_recordsError;
    StreamSubscription m_schoolsSub;
    QList<StreamSubscription> m_recordSubs;

    QLabel *m_dateLabel = nullptr;
    QDateEdit *m_dateEdit = nullptr;
    QComboBox *m_schoolCombo = nullptr;
    SeftaStateView *m_state = nullptr;
    QLabel *m_noRecords = nullptr;
    QHash<QString, QPushButton *> m_choices;
};

// The names of one choice (present, absent or both), grouped by school, grade and section, with its PDF. A snapshot of
// the records handed to it.
class SEFTA_APP_EXPORT MonitorAttendanceNamesPage : public QWidget
{
    Q_OBJECT
public:
    MonitorAttendanceNamesPage(QString choice, QString dateLabel, QList<QJsonObject> records, QHash<QString, QString> schoolNames,
                               QString schoolId, QWidget *parent = nullptr);
    QList<MonitorAttendanceGroup> groups() const;
    QByteArray buildPdf() const;
    QCoro::Task<> previewPdf();

private:
    QString m_choice, m_dateLabel, m_schoolId;
    QList<QJsonObject> m_records;
    QHash<QString, QString> m_schoolNames;
};
