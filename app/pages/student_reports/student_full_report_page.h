#pragma once

#include "pages/student_reports/student_full_report_data.h"
#include "core/sefta_export.h"

#include <QWidget>

class QPushButton;
class QScrollArea;
class QToolButton;
class SeftaStateView;

// The teacher's report of one student ("تقرير الطالب الشامل"): a short summary on screen (information, marks,
// attendance and behaviour cards) and the whole report as a PDF. It only reads.
class SEFTA_APP_EXPORT StudentFullReportPage : public QWidget
{
    Q_OBJECT
public:
    StudentFullReportPage(QString studentId, QString studentName, QWidget *parent = nullptr);

    const StudentFullReportData &data() const { return m_data; }
    bool isLoading() const { return m_loading; }
    bool isExporting() const { return m_exporting; }
    // The lines of the four cards as shown (tests and screenshots read them).
    QStringList summaryLines() const;

    QCoro::Task<> loadReportData();
    QCoro::Task<> exportPdf();

signals:
    void loaded();

private:
    void showSummary();

    QString m_studentId;
    QString m_studentName;
    StudentFullReportData m_data;
    bool m_loading = false;
    bool m_exporting = false;
    QToolButton *m_refresh = nullptr;
    QPushButton *m_export = nullptr;
    QScrollArea *m_scroll = nullptr;
    SeftaStateView *m_state = nullptr;
};
