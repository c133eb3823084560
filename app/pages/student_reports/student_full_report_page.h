#pragma once

#include "pages/student_reports/student_full_report_data.h"
#include "core/sefta_export.h"

#include <QWidget>

class QPushButton;
class QScrollArea;
class QToolButton;

// The teacher's report of one student ("تقرير الطالب الشامل"): a short summary on screen (information, marks,
// attendance and behaviour cards) and the whole report as a PDF. It only reads.
class SEFTA_APP_EXPORT StudentFullReportPage : public QWidget
{
    Q_OBJECT
public:
    StudentFullReportPage(QString studentId, QString studentName, QWidget *parent = nullptr);

    const StudentFullReportData &data() const { return _data; }
    bool isLoading() const { return _loading; }
    bool isExporting() const { return _exporting; }
    // The lines of the four cards as shown (tests and screenshots read them).
    QStringList summaryLines() const;

    QCoro::Task<> _loadReportData();
    QCoro::Task<> exportPdf();

signals:
    void loaded();

private:
    void showSummary();

    QString _studentId;
    QString _studentName;
    StudentFullReportData _data;
    bool _loading = false;
    bool _exporting = false;
    QToolButton *_refresh = nullptr;
    QPushButton *_export = nullptr;
    QScrollArea *_scroll = nullptr;
};
