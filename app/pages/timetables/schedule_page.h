#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The signed-in teacher's own week ("جدول المدرس"): their timetable rows, followed live, by day and start time under
// a summary, and the same week as the PDF "teacher_schedule.pdf". Read-only: the rows come from the managers' saves.
class SEFTA_APP_EXPORT SchedulePage : public QWidget
{
    Q_OBJECT
public:
    explicit SchedulePage(QWidget *parent = nullptr);

    bool hasResult() const { return m_hasResult; }
    bool isExporting() const { return m_exporting; }
    QPushButton *exportButton() const { return m_export; }
    const QList<QJsonObject> &rows() const { return m_rows; }
    // The three figures: lessons, days, schools.
    QStringList figures() const;
    QString summaryText() const;
    // Per day of the seven: the day name and its tiles' texts ("subject|school|class|start|end").
    QStringList shownWeek() const { return m_week; }
    QString errorText() const;

    QCoro::Task<> exportPdf();

private:
    void render();

    QString m_ownerId;
    bool m_hasResult = false;
    bool m_exporting = false;
    QString m_error;
    QList<QJsonObject> m_rows;
    StreamSubscription m_sub;
    QPushButton *m_export = nullptr;
    QLabel *m_summary = nullptr;
    QList<QLabel *> m_figures;
    SeftaStateView *m_state = nullptr;
    QWidget *m_board = nullptr;
    QVBoxLayout *m_days = nullptr;
    QStringList m_week;
};
