// Renders the accounts desk's screens offscreen to PNG files at 1280x720, 480x400 and 1920x1080:
// sefta_tuition_screens <folder>. Run through scripts/screenshots. The data are fed by hand (no backend): the investor
// home, the accounts explorer in a tab, a school's folder (grades, sections, the accounts of a section, the quick
// selection), the fee and discount dialogs, the intake form and the payment settings.
#include "screen_sizes.h"
#include "screen_frame.h"
#include "tuition_screen_data.h"

#include "pages/investor_home/accounts_desktop_tabs.h"
#include "pages/investor_home/investor_home_page.h"
#include "pages/tuition/paid_installment_badges.h"
#include "pages/tuition/payment_dialog.h"
#include "pages/tuition/payment_schedule_page.h"
#include "pages/tuition/statement_dialog.h"
#include "services/pdf/school_pdf_template_service.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "services/tuition/paid_installment_counts.h"
#include "services/tuition/tuition_pdf_service.h"
#include "shell/sefta_modal.h"
#include "pages/tuition/school_accounts_page.h"
#include "widgets/tuition/tuition_widgets.h"
#include "sefta_app_routes.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"
#include "widgets/home/sefta_home_tile.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QDir>
#include <QJsonArray>
#include <QPushButton>

#include <cstdio>

using namespace tuition_screens;
using Rows = QList<QJsonObject>;

namespace {

// Gives the pictures in this program the same last argument, so it is changed in one place.
bool save(QWidget *widget, const QString &folder, const QString &name)
{
    return screens::save(widget, folder, name, 700);
}

// Builds a page whose students arrive through the given stream, so the caller decides when they
// appear. The lambda keeps its own share of the stream. The memory is passed in so that a caller
// can give each page a fresh one, and no grade or view choice carries over from an earlier page.
SchoolAccountsPage *accountsPage(std::shared_ptr<LiveStreamCore<Rows>> core, std::shared_ptr<SeftaAccountsViewMemory> memory)
{
    SeftaSchoolAccountsArgs args;
    args.schoolId = QStringLiteral("school-noor");
    args.schoolName = QStringLiteral("مدرسة النور الأهلية");
    // The same id as the uid of the investor's profile in main.
    args.investorKey = QStringLiteral("owner-1");
    args.desktopSchools = schools();
    args.memory = std::move(memory);
    SchoolAccountsPage::Sources sources;
    sources.students = [core](QString) { return LiveStream<Rows>(core); };
    sources.grades = [](QString) -> QCoro::Task<QStringList> { co_return QStringList{"الأول المتوسط", "الثاني المتوسط", "الثالث المتوسط"}; };
    return new SchoolAccountsPage(args, sources);
}

// The receipts and the statement as pictures of their first page.
bool savePdf(const QByteArray &pdf, const QString &folder, const QString &name)
{
    // The rasterized bytes are written as they come. An unopened file or an empty raster makes the
    // result false, because write must report more than zero bytes.
    QFile f(QDir(folder).filePath(name + QStringLiteral(".png")));
    return f.open(QIODevice::WriteOnly) && f.write(SchoolPdfTemplateService::rasterizeFirstPage(pdf, 110)) > 0;
}

// Renders three receipts and one statement from fixed data, so amounts and dates stay the same
// between runs. A failed document doesn't keep the next ones from being written.
bool tuitionPdfs(const QString &folder)
{
    // Loaded once and shared by the four documents.
    const QByteArray background = SeftaPdfFonts::assetBytes(SeftaPdfBackground::builtinAsset);
    // tuitionPaid matches the two payments below, 350000 + 250000 = 600000. Keep them equal, or
    // the receipt contradicts itself.
    const QJsonObject student{{"fullName", "مريم حسن علي"}, {"schoolName", "مدرسة النور الأهلية"}, {"schoolId", "school-noor"},
                              {"tuitionFee", 1500000}, {"tuitionPaid", 600000}, {"tuitionDiscountEnabled", true},
                              {"tuitionDiscountType", "amount"}, {"tuitionDiscountValue", 100000}, {"tuitionDiscountNote", "خصم أخوة"}};
    // Newest first. The mixed payment's parts, 250000 in cash and 100000 by card, add up to its
    // 350000.
    const QList<QJsonObject> payments{
        {{"_documentId", "1757000000000002"}, {"amount", 350000}, {"paymentMethod", "mixed"}, {"cashAmount", 250000}, {"cardAmount", 100000},
         {"paymentDate", "2025-09-15T09:00:00.000Z"}, {"receiptNumber", "48213"}, {"accountantName", "سعاد"}},
        {{"_documentId", "1757000000000001"}, {"amount", 250000}, {"paymentMethod", "cash"}, {"paymentDate", "2025-09-01T09:00:00.000Z"},
         {"receiptNumber", "10562"}, {"accountantName", "أحمد"}}};
    // Hides the schedule() function of the shared data inside this function. Unlike that one it
    // names no receipt orientation, so the first receipt shows what the service does without the
    // setting.
    const QJsonObject schedule{{"dates", QJsonArray{"2025-10-01T09:00:00.000Z", "2025-12-01T09:00:00.000Z", "2026-02-01T09:00:00.000Z"}}};
    bool ok = true;
    // The flag is passed twice, once to build the receipt and once to draw it, and both must
    // agree: true for A5, false for A4.
    ok &= savePdf(TuitionPdfService::receiptPdf(TuitionPdfService::receipt(true, student, payments, {}, schedule), true, background),
                  folder, QStringLiteral("receipt-a5-landscape"));
    // Works on a copy, so the A4 receipt further down still gets the schedule without an
    // orientation.
    QJsonObject portrait = schedule;
    portrait.insert("receiptA5Orientation", "portrait");
    // mid(1) drops the newest payment and leaves the cash one of 250000, which gives the receipt
    // with a single payment.
    ok &= savePdf(TuitionPdfService::receiptPdf(TuitionPdfService::receipt(true, student, payments.mid(1), {}, portrait), true, background),
                  folder, QStringLiteral("receipt-a5-portrait-one-payment"));
    ok &= savePdf(TuitionPdfService::receiptPdf(TuitionPdfService::receipt(false, student, payments, {}, schedule), false, background),
                  folder, QStringLiteral("receipt-a4"));
    QList<TuitionPdfService::StatementLine> lines;
    const QStringList names{"علي كريم", "زينب حسين", "حسن جاسم", "نور محمد", "سارة أحمد"};
    // In each line the first amount less the third gives the fifth: 1400000 - 600000 = 800000 for
    // i = 0, and 1000000 - 600000 = 400000 for i = 4. Only the first line has a nonzero second
    // amount. The first three students are in one grade and the last two in another, so the
    // statement covers both.
    for (int i = 0; i < names.size(); ++i)
        lines << TuitionPdfService::StatementLine{names[i], i < 3 ? QStringLiteral("الأول المتوسط") : QStringLiteral("الثاني المتوسط"),
                                                  1400000.0 - i * 100000, i == 0 ? 100000.0 : 0.0, 600000.0, 250000.0, 800000.0 - i * 100000, 1};
    // The time of issue is fixed to the same day as the period in the title, so the picture
    // doesn't change with the clock.
    ok &= savePdf(TuitionPdfService::statementPdf(lines, true, QStringLiteral("كل المراحل"), QStringLiteral("يوم 2025/09/15"),
                                                  QStringLiteral("مدرسة النور الأهلية"), QDateTime(QDate(2025, 9, 15), QTime(13, 5)), background),
                  folder, QStringLiteral("statement-day"));
    return ok;
}

// Answers for s3 and s6 only, whatever it is asked. The third badge in main uses s0, which is
// missing here, so the picture also covers a student without a count.
QCoro::Task<QJsonValue> screenCounts(QString)
{
    co_return QJsonValue(QJsonArray{QJsonObject{{"student_id", "s3"}, {"paid_count", 3}}, QJsonObject{{"student_id", "s6"}, {"paid_count", 6}}});
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    seftaRegisterAllRoutes();
    bool ok = true;
    // Every block below makes its own streams and page, so one size starts without the data of the
    // last; the shared settings that outlive a page are put back by hand.
    for (const QSize size : screens::sizes()) {
        const QString tag = screens::sizeTag(size);
        {
            auto core = std::make_shared<LiveStreamCore<Rows>>();
            InvestorHomePage::Sources sources;
            sources.schools = [core] { return LiveStream<Rows>(core); };
            // The two school ids are those returned by schools(), which reach the page through the
            // stream after the frame is built.
            const QJsonObject profile{{"fullName", "حسابات مجموعة النور"}, {"uid", "owner-1"},
                                      {"schoolIds", QJsonArray{"school-noor", "school-fajr"}}};
            auto *home = new InvestorHomePage(SeftaHomeContext{profile, {}}, sources);
            screens::Frame frame(size, home);
            core->add(schools());
            ok &= save(frame.root, folder, QStringLiteral("investor-home-") + tag);
            // Opens the accounts tab through the third card on the home page. The index depends on
            // the order of the cards, so it has to follow if that order changes.
            home->cards().at(2)->activate();
            ok &= save(frame.root, folder, QStringLiteral("investor-accounts-tab-") + tag);
            // The school's folder inside the tab.
            AccountsDesktopTabsController *c = home->workspace()->controller();
            // Relies on the tab opened just above: without it there is no first tab to take the
            // navigator from.
            SeftaAppNavigator *nav = home->workspace()->navigatorOf(c->tabs().first().id);
            // Without this the folder would slide in, and the picture could catch it halfway.
            nav->setTransitionsEnabled(false);
            auto students = std::make_shared<LiveStreamCore<Rows>>();
            auto memory = std::make_shared<SeftaAccountsViewMemory>();
            SchoolAccountsPage *page = accountsPage(students, memory);
            nav->push(page);
            students->add(schoolStudents());
            // The cards are built piece by piece while events run, so events are processed until
            // the page says it is done. A picture taken earlier could show half a list.
            while (page->buildingCards())
                QCoreApplication::processEvents();
            ok &= save(frame.root, folder, QStringLiteral("accounts-grades-") + tag);
            page->setGrade(QStringLiteral("الأول المتوسط"));
            ok &= save(frame.root, folder, QStringLiteral("accounts-sections-") + tag);
            // In this grade the section holds two of the sample students, st-1 and st-2. Its cards
            // are built anew, hence the second wait.
            page->setSection(QStringLiteral("أ"));
            while (page->buildingCards())
                QCoreApplication::processEvents();
            ok &= save(frame.root, folder, QStringLiteral("accounts-section-cards-") + tag);
            // Switches from the cards to the quick selection, which again builds its rows over
            // several events.
            page->toggleView();
            while (page->buildingCards())
                QCoreApplication::processEvents();
            ok &= save(frame.root, folder, QStringLiteral("accounts-quick-") + tag);
            page->toggleView();
            // The last view is remembered outside the page. Resetting it makes the next size, and
            // the pages built after this one, start with the cards.
            seftaAccountsLastCompactView() = false;
        }
        {
            auto students = std::make_shared<LiveStreamCore<Rows>>();
            SchoolAccountsPage *page = accountsPage(students, std::make_shared<SeftaAccountsViewMemory>());
            screens::Frame frame(size, page);
            students->add(schoolStudents());
            page->setGrade(QStringLiteral("الأول المتوسط"));
            // Queued, so the call starts when events are next processed and not inside this line.
            // Main can go on to the save even if the call waits for the form. With the page as
            // context, the call is dropped if the page is gone.
            QMetaObject::invokeMethod(page, [page] { page->addPendingStudent(QStringLiteral("الأول المتوسط")); }, Qt::QueuedConnection);
            ok &= save(frame.root, folder, QStringLiteral("accounts-intake-form-") + tag);
        }
        {
            SeftaPaymentSchedulePage::Sources sources;
            // schedule() and gradeDocuments() come from the shared data, so the fees per grade
            // match the sample students.
            sources.schedule = [](QString) -> QCoro::Task<QJsonObject> { co_return schedule(); };
            sources.grades = [](QString) -> QCoro::Task<QList<QJsonObject>> { co_return gradeDocuments(); };
            sources.preferences = [](QString) -> QCoro::Task<SeftaFileFeeService::Read> { co_return SeftaFileFeeService::Read{}; };
            auto *page = new SeftaPaymentSchedulePage(schools(), sources);
            screens::Frame frame(size, page);
            // Taken before a school is chosen, which is what makes the page empty; the order of
            // these steps matters.
            ok &= save(frame.root, folder, QStringLiteral("settings-empty-") + tag);
            page->chooseSchool(QStringLiteral("school-noor"));
            ok &= save(frame.root, folder, QStringLiteral("settings-") + tag);
        }
        {
            auto students = std::make_shared<LiveStreamCore<Rows>>();
            SchoolAccountsPage *page = accountsPage(students, std::make_shared<SeftaAccountsViewMemory>());
            screens::Frame frame(size, page);
            students->add(schoolStudents());
            // The name, amounts, accountants and date are given directly, so the dialog doesn't
            // depend on the students loaded behind it. The fixed date keeps the picture the same
            // from day to day.
            SeftaModal *payment = TuitionPaymentDialog::open(page, QStringLiteral("مريم حسن علي"), 650000, {50000, 100000, 250000},
                                                             {{QStringLiteral("a1"), QStringLiteral("سعاد")}, {QStringLiteral("a2"), QStringLiteral("أحمد")}},
                                                             QDate(2025, 9, 15));
            ok &= save(frame.root, folder, QStringLiteral("payment-dialog-") + tag);
            // Found by object name. findChild gives null when no child has that name and type, so
            // the name in the dialog must stay the same as here.
            auto *method = payment->content()->findChild<QComboBox *>(QStringLiteral("paymentMethod"));
            // Index 2 is the mixed method, so the order of the entries matters as well.
            method->setCurrentIndex(2);
            ok &= save(frame.root, folder, QStringLiteral("payment-dialog-mixed-") + tag);
            // Closed before the statement dialog opens on the same page, so that one is pictured
            // alone.
            payment->done();
            SeftaModal *statement = TuitionStatementDialog::open(page, {QStringLiteral("الأول المتوسط"), QStringLiteral("الثاني المتوسط")},
                                                                 QDate(2025, 9, 15));
            statement->content()->findChild<QComboBox *>(QStringLiteral("statementPeriod"))->setCurrentIndex(2);
            ok &= save(frame.root, folder, QStringLiteral("statement-dialog-") + tag);
            statement->done();
        }
        {
            // The fetch function is shared by the whole program, so it has to be in place before
            // the badges are built and ask for their counts.
            PaidInstallmentCounts::setFetch(screenCounts);
            auto *holder = new QWidget;
            auto *column = new QVBoxLayout(holder);
            for (const char *sid : {"s3", "s6", "s0"})
                column->addWidget(new PaidInstallmentBadges(QStringLiteral("school-noor"), QString::fromLatin1(sid), holder));
            column->addStretch(1);
            screens::Frame frame(size, holder);
            // Runs events for 80 ms, so the counts can arrive and the badges can draw them before
            // the picture is taken.
            QEventLoop wait;
            QTimer::singleShot(80, &wait, &QEventLoop::quit);
            wait.exec();
            ok &= save(frame.root, folder, QStringLiteral("paid-chips-") + tag);
            // Clears the shared function again, so the pages of the next size don't get these
            // counts.
            PaidInstallmentCounts::setFetch({});
        }
    }
    // The documents have their own page sizes, so they are made once and not per screen.
    ok &= tuitionPdfs(folder);
    return ok ? 0 : 1;
}
