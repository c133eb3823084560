#include "pages/student_reports/student_full_report_page.h"

#include "pages/student_reports/student_report_marks.h"
#include "pages/student_reports/student_report_parts.h"
#include "services/pdf/sefta_pdf_output.h"
#include "core/clock.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

StudentFullReportPage::StudentFullReportPage(QString studentId, QString studentName, QWidget *parent)
    : QWidget(parent), _studentId(std::move(studentId)), _studentName(std::move(studentName))
{
    setObjectName(QStringLiteral("StudentFullReportPage"));
    const StudentReportParts::Chrome chrome = StudentReportParts::addChrome(this, QStringLiteral("تقرير الطالب الشامل"));
    _refresh = chrome.refresh;
    _scroll = chrome.scroll;
    connect(_refresh, &QToolButton::clicked, this, [this] { _loadReportData(); });
    _export = new QPushButton(QStringLiteral("تصدير تقرير الطالب PDF"), this);
    _export->setObjectName(QStringLiteral("export"));
    connect(_export, &QPushButton::clicked, this, [this] { exportPdf(); });
    chrome.layout->addWidget(_export);
    _loadReportData();
}

QStringList StudentFullReportPage::summaryLines() const
{
    const auto text = [&](const char *key) { return json::text(_data.student.value(QString::fromLatin1(key))); };
    QStringList lines{_studentName};
    for (const auto &[label, value] : QList<QPair<QString, QString>>{{QStringLiteral("المدرسة: "), text("schoolName")},
                                                                   {QStringLiteral("الصف: "), text("gradeName")},
                                                                   {QStringLiteral("الشعبة: "), text("sectionName")}})
        if (!value.isEmpty())
            lines.append(label + value);
    lines.append(QStringLiteral("عدد سجلات الحضور: ") + QString::number(_data.attendance.size()));
    lines.append(QStringLiteral("عدد ملاحظات السلوك: ") + QString::number(_data.behaviour.size()));
    if (_data.marks.isEmpty()) {
        lines.append(QStringLiteral("لا توجد درجات محفوظة بعد"));
    } else {
        lines.append(QStringLiteral("ملخص الدرجات"));
        for (const QJsonObject &m : _data.marks) {
            const QString subject = json::text(m.value(QStringLiteral("subjectName"))).trimmed();
            if (!subject.isEmpty())
                lines.append(subject);
            const StudentReportMarks::Averages a = StudentReportMarks::averages(m);
            lines.append(QStringLiteral("السعي السنوي: ") + StudentReportMarks::formatMark(double(a.annual)));
            lines.append(QStringLiteral("المعدل النهائي: ") + StudentReportMarks::formatMark(double(a.finalAverage)));
        }
    }
    lines.append(QStringLiteral("ملخص الحضور"));
    for (const char *status : {"حاضر", "غائب", "بعذر", "متأخر"}) {
        const QString word = QString::fromUtf8(status);
        lines.append(word + QStringLiteral(": ") + QString::number(_data.countAttendance(word)));
    }
    lines.append(QStringLiteral("ملاحظات السلوك"));
    lines.append(QStringLiteral("عدد الملاحظات: ") + QString::number(_data.behaviour.size()));
    return lines;
}

void StudentFullReportPage::showSummary()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    if (_loading) {
        auto *l = new QLabel(QStringLiteral("جاري التحميل..."), content);
        l->setAlignment(Qt::AlignCenter);
        column->addWidget(l);
    } else {
        auto *frame = new QFrame(content);
        frame->setStyleSheet(QStringLiteral("QFrame { background: white; border-radius: 14px; }"));
        auto *l = new QVBoxLayout(frame);
        for (const QString &line : summaryLines()) {
            auto *label = new QLabel(line, frame);
            label->setWordWrap(true);
            l->addWidget(label);
        }
        column->addWidget(frame);
    }
    column->addStretch(1);
    _scroll->setWidget(content);
}

QCoro::Task<> StudentFullReportPage::_loadReportData()
{
    if (_loading)
        co_return;
    QPointer<StudentFullReportPage> self(this);
    _loading = true;
    _refresh->setEnabled(false);
    showSummary();
    QString error;
    std::optional<StudentFullReportData> read;
    try {
        read = co_await StudentFullReportData::load(_studentId);
    } catch (const SeftaError &e) {
        error = e.message();
    }
    if (!self)
        co_return;
    // All of one load or nothing: a failed load keeps what the page showed before.
    if (read)
        _data = *read;
    _loading = false;
    _refresh->setEnabled(true);
    showSummary();
    if (!error.isEmpty())
        SeftaMessageBar::show(this, QStringLiteral("حدث خطأ أثناء جلب التقرير: ") + error);
    emit loaded();
}

QCoro::Task<> StudentFullReportPage::exportPdf()
{
    if (_exporting)
        co_return;
    QPointer<StudentFullReportPage> self(this);
    _exporting = true;
    _export->setEnabled(false);
    _export->setText(QStringLiteral("جاري إنشاء التقرير..."));
    QString error;
    try {
        const QByteArray bytes = StudentFullReportData::buildPdf(_data, _studentName, Clock::currentDateTimeUtc().toLocalTime().date());
        SeftaPdfOutput::LayoutOperation producer = [bytes](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return bytes; };
        co_await SeftaPdfOutput::layoutPdf(StudentFullReportData::pdfFileName(_studentId), std::move(producer));
    } catch (const SeftaError &e) {
        error = e.message();
    }
    if (!self)
        co_return;
    _exporting = false;
    _export->setEnabled(true);
    _export->setText(QStringLiteral("تصدير تقرير الطالب PDF"));
    if (!error.isEmpty())
        SeftaMessageBar::show(this, QStringLiteral("فشل تصدير التقرير: ") + error);
}
