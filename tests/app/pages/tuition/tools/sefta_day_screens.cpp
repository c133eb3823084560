// Renders the accounts department's day pages offscreen to PNG files at 1280x720, 480x400 and 1920x1080:
// sefta_day_screens <folder>. Run through scripts/screenshots. The data are fed by hand (no backend): the day register
// (with an open amount, and read-only), the daily summary, the student's payments page, and the first page of the day
// report and of the daily summary PDF.
#include "screen_sizes.h"
#include "screen_frame.h"

#include "shell/sefta_root_frame.h"

#include "pages/tuition/daily_summary_page.h"
#include "pages/tuition/day_register_page.h"
#include "pages/tuition/student_payments_page.h"
#include "platform/sefta_pdf_platform.h"
#include "sefta_app_routes.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/tuition/daily_summary_pdf.h"
#include "services/tuition/day_register_reports.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QPdfDocument>
#include <QBuffer>
#include <QPainter>

namespace {

// The hand-fed payments, refund and closing carry this id, and both register pages get it as their
// school. The second school in schools() has no records of its own here.
const QString kSchool = QStringLiteral("school-noor");

// Takes an hour of today in local time and writes it as UTC. With a UTC+3 clock, at(9) ends in
// T06:00:00.000Z. Converting back to local time gives today again, so the rows stay on the current
// day whenever the program runs.
QString at(int hour) { return QDateTime(QDate::currentDate(), QTime(hour, 0)).toUTC().toString(Qt::ISODateWithMs); }

QList<QJsonObject> schools()
{
    return {{{"_documentId", kSchool}, {"name", "مدرسة النور الأهلية"}}, {{"_documentId", "school-fajr"}, {"name", "مدرسة الفجر"}}};
}

// Feeds both register pages, the summary and the day report, so a changed amount shows in each of
// them. The payments sum to 800000 and are not listed in order of time. One is dated by
// paymentDate and the others by createdAt, and the last has no paymentMethod, so these variants
// get drawn too.
SeftaDayRegister::Records records()
{
    SeftaDayRegister::Records r;
    // For a mixed payment the two parts must add up to the amount: 100000 in cash and 50000 by
    // card make 150000.
    r.payments = {{{"schoolId", kSchool}, {"amount", 150000}, {"paymentMethod", "mixed"}, {"cashAmount", 100000}, {"cardAmount", 50000},
                   {"studentName", "مريم حسن علي"}, {"paymentDate", at(12)}},
                  {{"schoolId", kSchool}, {"amount", 400000}, {"paymentMethod", "card"}, {"studentName", "علي كريم"}, {"createdAt", at(9)}},
                  {{"schoolId", kSchool}, {"amount", 250000}, {"studentName", "زيد عبد الله"}, {"createdAt", at(10)}}};
    r.refunds = {{{"schoolId", kSchool}, {"amount", 75000}, {"benefitAmount", 25000}, {"studentName", "زينب جاسم"}, {"refundedAt", at(11)}}};
    // A closing is keyed by the plain local date, without the UTC conversion of at(), so it names
    // the same local day as the rows above.
    r.closings = {{{"schoolId", kSchool}, {"date", QDate::currentDate().toString("yyyy-MM-dd")}, {"delivered", true}, {"deliveredAmount", 300000}}};
    return r;
}

// The coroutines await nothing, so their results are ready as soon as they are called. They
// capture nothing either, so no coroutine can be left holding a dead capture. The arguments are
// ignored: whatever is asked for, the same records come back.
SeftaDailyAccountantPage::Sources registerSources()
{
    SeftaDailyAccountantPage::Sources s;
    s.profile = []() -> QCoro::Task<QJsonObject> { co_return QJsonObject{}; };
    s.records = [](QString) -> QCoro::Task<SeftaDayRegister::Records> { co_return records(); };
    s.accountant = [](QString) -> QCoro::Task<QString> { co_return QStringLiteral("سعاد محمود"); };
    return s;
}

// Takes its payments, refunds and closings from records(), so the summary and the register tell
// the same story of the day. New students and deletions are added here because the register's
// records, as filled above, have neither.
SeftaDailySummary::Data summary()
{
    SeftaDailySummary::Data d;
    d.day = QDate::currentDate();
    const SeftaDayRegister::Records r = records();
    d.payments = r.payments;
    d.refunds = r.refunds;
    d.closings = r.closings;
    d.newStudents = {{{"fullName", "حسن علي"}, {"gradeName", "الأول المتوسط"}, {"registrationStatus", "pending_manager"}, {"createdAt", at(8)}}};
    // The payment was made three days ago but deleted today at 13:00, so it belongs to this day by
    // deletedAt and not by originalPaymentDate.
    d.deletions = {{{"studentName", "سارة"}, {"amount", 50000}, {"deletedByName", "الحسابات"}, {"deletedAt", at(13)},
                    {"originalPaymentDate", QDateTime(QDate::currentDate().addDays(-3), QTime(12, 0)).toUTC().toString(Qt::ISODate)}}};
    return d;
}

StudentPaymentsPage::Sources studentSources()
{
    StudentPaymentsPage::Sources s;
    s.student = [](QString) -> QCoro::Task<QJsonObject> {
        // tuitionPaid is the sum of the two live payments in the timeline below, 350000 + 250000 =
        // 600000; the deleted 100000 is left out. Change them together, or the page's figures
        // contradict each other. The discount is 10 percent of 1500000, which is 150000.
        co_return QJsonObject{{"tuitionFee", 1500000}, {"tuitionPaid", 600000}, {"tuitionDiscountEnabled", true},
                              {"tuitionDiscountType", "percent"}, {"tuitionDiscountValue", 10}, {"tuitionDiscountNote", "خصم الأخوة"}};
    };
    s.timeline = [](QString) -> QCoro::Task<QList<SeftaStudentPayments::Entry>> {
        // The first list holds the live payments and the second the deleted ones. The dates are
        // fixed, unlike those of the day pages, so these rows don't move with the day of the run.
        co_return SeftaStudentPayments::timeline(
            {{{"amount", 350000}, {"paymentDate", "2024-11-10T09:00:00Z"}}, {{"amount", 250000}, {"paymentDate", "2024-09-15T09:00:00Z"}}},
            {{{"amount", 100000}, {"originalPaymentDate", "2024-10-01T09:00:00Z"}, {"deletedAt", "2024-10-02T09:00:00Z"},
              {"deletedByName", "الحسابات"}}});
    };
    // 21:00 UTC on the 14th is already the 15th in zones three or more hours ahead, so the local
    // day of this date depends on the machine's time zone.
    s.reminder = [](QString) -> QCoro::Task<std::optional<QJsonObject>> { co_return QJsonObject{{"dueDate", "2024-12-14T21:00:00.000Z"}}; };
    s.dueDates = []() -> QCoro::Task<QList<QDateTime>> {
        co_return SeftaStudentPayments::dueDates({"2024-09-01T09:00:00Z", "2024-12-01T09:00:00Z", "2025-03-01T09:00:00Z"});
    };
    return s;
}

// The first page of a PDF as a picture.
bool savePdf(const QByteArray &bytes, const QString &folder, const QString &name)
{
    // The document reads from this buffer, so it has to be open before the load and live as long
    // as the document. Being declared first, it is destroyed last.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    // Page index 0 is the first page. The picture has one fixed size, whatever the screen sizes
    // used in main.
    const QImage page = doc.render(0, QSize(1190, 1684));
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    // The rendered page can have a transparent background. Painting it over opaque white keeps the
    // empty paper white in the PNG.
    QImage out(page.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, page);
    // The painter has to let go of the image before it is saved.
    p.end();
    // A page that failed to render is null, and then the save isn't even tried. The result is
    // printed either way, so the log names the picture that failed.
    const bool ok = !page.isNull() && out.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin while it is constructed. It
    // also replaces a value already set in the environment, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    // A nonzero result ends the run before any page is built and becomes the exit code.
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    seftaRegisterAllRoutes();
    // Gathered with &=, which still evaluates the right side when ok is already false. One failed
    // picture therefore doesn't stop the others, and the failure shows in the exit code at the
    // end.
    bool ok = true;
    for (const QSize size : screens::sizes()) {
        const QString tag = screens::sizeTag(size);
        {
            // Each page has its own block, so its frame is destroyed before the next page is
            // built.
            auto *page = new SeftaDailyAccountantPage({schools(), kSchool, "owner-1", false}, registerSources());
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("day-register-") + tag, 300);
        }
        {
            // The same sources as above; the user id and the last flag differ, and true gives the
            // read-only register.
            auto *page = new SeftaDailyAccountantPage({schools(), kSchool, "founder-1", true}, registerSources());
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("day-register-read-only-") + tag, 300);
        }
        {
            SeftaDailySummaryPage::Sources s;
            // Ignores the schools and the day it is asked for and returns today's summary.
            s.load = [](QStringList, QString, QDate) -> QCoro::Task<SeftaDailySummary::Data> { co_return summary(); };
            auto *page = new SeftaDailySummaryPage({schools(), ""}, s);
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("daily-summary-") + tag, 300);
        }
        {
            auto *page = new StudentPaymentsPage({{"role", "student"}, {"studentId", "st-1"}, {"fullName", "مريم حسن علي"}}, studentSources());
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("student-payments-") + tag, 300);
        }
    }
    // The PDFs don't depend on the screen size, so they are made once, after the loop.
    SeftaDayRegisterReports::Input in;
    in.accountantName = QStringLiteral("سعاد محمود");
    // The first and last day are equal, which makes the report cover one day.
    in.first = in.last = QDate::currentDate();
    const SeftaDayRegister::Records r = records();
    in.payments = r.payments;
    in.refunds = r.refunds;
    in.closings = r.closings;
    ok &= savePdf(SeftaDayRegisterReports::dailyPdf(in, SeftaPdfBackground::builtin()), folder, QStringLiteral("day-report-pdf"));
    ok &= savePdf(SeftaDailySummaryPdf::build(summary(), QStringLiteral("كل المدارس المرتبطة")), folder, QStringLiteral("daily-summary-pdf"));
    return ok ? 0 : 1;
}
