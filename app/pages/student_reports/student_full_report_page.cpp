/*
 * Shows a text summary of the student's full report and exports the report as a PDF.
 * loadReportData() fills m_data, summaryLines() turns it into plain strings and showSummary() puts
 * one label per string into the scroll area. m_loading and m_exporting each admit one run at a
 * time and are mirrored by a disabled button. Loading and exporting are independent of each other;
 * both work on m_data.
 */
#include "pages/student_reports/student_full_report_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "core/coro_copy.h"

#include "pages/student_reports/student_report_marks.h"
#include "pages/student_reports/student_report_parts.h"
#include "services/pdf/sefta_pdf_output.h"
#include "core/clock.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_state_view.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

StudentFullReportPage::StudentFullReportPage(QString studentId, QString studentName, QWidget *parent)
    : QWidget(parent), m_studentId(std::move(studentId)), m_studentName(std::move(studentName))
{
    setObjectName(QStringLiteral("StudentFullReportPage"));
    const StudentReportParts::Chrome chrome = StudentReportParts::addChrome(this, QStringLiteral("تقرير الطالب الشامل"));
    m_refresh = chrome.refresh;
    m_scroll = chrome.scroll;
    m_state = chrome.state;
    connect(m_refresh, &QToolButton::clicked, this, [this] { loadReportData(); });
    m_export = new QPushButton(QStringLiteral("تصدير تقرير الطالب PDF"), this);
    m_export->setObjectName(QStringLiteral("export"));
    connect(m_export, &QPushButton::clicked, this, [this] { exportPdf(); });
    chrome.layout->addWidget(m_export);
    // Must stay last: the load runs at once up to its first suspension and uses m_refresh, m_state
    // and m_scroll on the way.
    loadReportData();
}

QStringList StudentFullReportPage::summaryLines() const
{
    const auto text = [&](const char *key) { return json::text(m_data.student.value(QString::fromLatin1(key))); };
    QStringList lines{m_studentName};
    // Empty fields are left out here, unlike in the PDF, which prints a dash for them. Each label
    // already ends with its colon and space.
    for (const auto &[label, value] : QList<QPair<QString, QString>>{{QStringLiteral("المدرسة: "), text("schoolName")},
                                                                   {QStringLiteral("الصف: "), text("gradeName")},
                                                                   {QStringLiteral("الشعبة: "), text("sectionName")}})
        if (!value.isEmpty())
            lines.append(label + value);
    lines.append(QStringLiteral("عدد سجلات الحضور: ") + QString::number(m_data.attendance.size()));
    lines.append(QStringLiteral("عدد ملاحظات السلوك: ") + QString::number(m_data.behaviour.size()));
    if (m_data.marks.isEmpty()) {
        lines.append(QStringLiteral("لا توجد درجات محفوظة بعد"));
    } else {
        lines.append(QStringLiteral("ملخص الدرجات"));
        for (const QJsonObject &m : m_data.marks) {
            const QString subject = json::text(m.value(QStringLiteral("subjectName"))).trimmed();
            // Without a subject name the two averages follow directly under the previous lines,
            // with no heading of their own.
            if (!subject.isEmpty())
                lines.append(subject);
            const StudentReportMarks::Averages a = StudentReportMarks::averages(m);
            lines.append(QStringLiteral("السعي السنوي: ") + StudentReportMarks::formatMark(double(a.annual)));
            lines.append(QStringLiteral("المعدل النهائي: ") + StudentReportMarks::formatMark(double(a.finalAverage)));
        }
    }
    lines.append(QStringLiteral("ملخص الحضور"));
    // The words must equal the stored status exactly, since countAttendance() compares whole
    // strings. A status outside these four is counted in the attendance total above but in none of
    // these lines.
    for (const char *status : {"حاضر", "غائب", "بعذر", "متأخر"}) {
        const QString word = QString::fromUtf8(status);
        lines.append(word + QStringLiteral(": ") + QString::number(m_data.countAttendance(word)));
    }
    lines.append(QStringLiteral("ملاحظات السلوك"));
    lines.append(QStringLiteral("عدد الملاحظات: ") + QString::number(m_data.behaviour.size()));
    return lines;
}

void StudentFullReportPage::showSummary()
{
    // The loading state takes precedence over the data, so callers must set m_loading before
    // calling this.
    if (m_loading) {
        m_state->showLoading();
        return;
    }
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    auto *frame = new QFrame(content);
    SeftaLook::set(frame, SeftaSheet()
        .rule(QStringLiteral("QFrame"), SeftaBox().ground(SeftaTone::white).radius(SeftaRadius::tile)));
    auto *l = new QVBoxLayout(frame);
    for (const QString &line : summaryLines()) {
        auto *label = new QLabel(line, frame);
        label->setWordWrap(true);
        l->addWidget(label);
    }
    column->addWidget(frame);
    column->addStretch(1);
    // The scroll area takes ownership of the new content and deletes the old one.
    m_scroll->setWidget(content);
    m_state->showContent();
}

QCoro::Task<> StudentFullReportPage::loadReportData()
{
    // A refresh during a load is dropped; the running load delivers the result. With no overlap
    // possible, no generation counter is needed.
    if (m_loading)
        co_return;
    QPointer<StudentFullReportPage> self(this);
    m_loading = true;
    m_refresh->setEnabled(false);
    // With m_loading just set, this call switches to the loading state and builds no summary.
    showSummary();
    QString error;
    std::optional<StudentFullReportData> read;
    try {
        read = co_await StudentFullReportData::load(m_studentId);
    } catch (const SeftaError &e) {
        error = e.message();
    }
    if (!self)
        co_return;
    // All of one load or nothing: a failed load keeps what the page showed before.
    if (read)
        m_data = *read;
    // Cleared before showSummary(), which would otherwise go back to the loading state. After a
    // failed first load m_data is still empty, so the summary shows the name, zero counts and the
    // line saying there are no marks.
    m_loading = false;
    m_refresh->setEnabled(true);
    showSummary();
    if (!error.isEmpty())
        SeftaMessageBar::show(this, QStringLiteral("حدث خطأ أثناء جلب التقرير: ") + error);
    emit loaded();
}

QCoro::Task<> StudentFullReportPage::exportPdf()
{
    // The disabled button stops clicks; the flag also stops a direct call while an export is
    // running.
    if (m_exporting)
        co_return;
    QPointer<StudentFullReportPage> self(this);
    m_exporting = true;
    m_export->setEnabled(false);
    m_export->setText(QStringLiteral("جاري إنشاء التقرير..."));
    QString error;
    try {
        // The bytes are complete before the first suspension, so a load that ends during the
        // output does not change the file. The date is the local one: 22:30 UTC at UTC+3 is
        // already 01:30, and the report carries the next day.
        const QByteArray bytes = StudentFullReportData::buildPdf(m_data, m_studentName, Clock::currentDateTimeUtc().toLocalTime().date());
        // The finished bytes are captured by value, and the requested page format is ignored
        // because the layout is already fixed as A4.
        SeftaPdfOutput::LayoutOperation producer = [bytes](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return seftaCopy(bytes); };
        co_await SeftaPdfOutput::layoutPdf(StudentFullReportData::pdfFileName(m_studentId), std::move(producer));
    } catch (const SeftaError &e) {
        error = e.message();
    }
    // The output may take longer than the page lives; past this check the button and the flag can
    // be touched again.
    if (!self)
        co_return;
    m_exporting = false;
    m_export->setEnabled(true);
    // Repeats the caption set in the constructor, so a change of wording has to be made in both
    // places.
    m_export->setText(QStringLiteral("تصدير تقرير الطالب PDF"));
    if (!error.isEmpty())
        SeftaMessageBar::show(this, QStringLiteral("فشل تصدير التقرير: ") + error);
}

#include "moc_student_full_report_page.cpp"
