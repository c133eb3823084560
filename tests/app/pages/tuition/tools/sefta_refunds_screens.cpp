// Renders the payment corrections' screens offscreen to PNG files at 1280x720, 480x400 and 1920x1080:
// sefta_refunds_screens <folder>. Run through scripts/screenshots. The data are fed by hand (no backend): a student's
// payment history (a partly refunded, a fully refunded, a live and a deleted payment), its edit and refund dialogs,
// the refund register of a day, its empty state, the refunds per school, and a pending student's card with its delete
// action.

#include "screen_sizes.h"
#include "screen_frame.h"

#include "pages/tuition/payment_actions.h"
#include "pages/tuition/payment_history_page.h"
#include "pages/tuition/refund_registry_page.h"
#include "pages/tuition/student_account_card.h"
#include "sefta_app_routes.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QScrollArea>
#include <QVBoxLayout>

using Rows = QList<QJsonObject>;

namespace {

// Turns a local day and time into a UTC string. With a UTC+3 clock, 8:15 becomes 05:15:00.000Z,
// which reads as 8:15 again in local time.
QString at(const QDate &day, int hour, int minute)
{
    return QDateTime(day, QTime(hour, minute)).toUTC().toString(Qt::ISODateWithMs);
}

// The ids tie these rows to refunds(): p1 gets 50000 of its 150000 back, p2 its whole 100000, and
// p3 nothing. The rows run from newest to oldest, and main picks p3 by its index, so keep the
// order or change that index too.
Rows payments()
{
    return {{{"_documentId", "p1"}, {"studentId", "s1"}, {"amount", 150000}, {"paymentDate", "2025-11-02T09:00:00.000Z"}},
            {{"_documentId", "p2"}, {"studentId", "s1"}, {"amount", 100000}, {"paymentDate", "2025-10-05T09:00:00.000Z"}},
            {{"_documentId", "p3"}, {"studentId", "s1"}, {"amount", 250000}, {"paymentDate", "2025-09-15T09:00:00.000Z"},
             {"paymentMethod", "mixed"}, {"cashAmount", 200000}, {"cardAmount", 50000}}};
}

// Matched to the payments by paymentId. A refund must not exceed its payment if the history is to
// make sense; the one for p2 equals it, which gives the fully refunded case.
Rows refunds()
{
    return {{{"paymentId", "p1"}, {"studentId", "s1"}, {"amount", 50000}, {"refundedAt", "2025-12-01T09:00:00.000Z"}},
            {{"paymentId", "p2"}, {"studentId", "s1"}, {"amount", 100000}, {"refundedAt", "2025-10-20T09:00:00.000Z"}}};
}

// The id "gone" is deliberately absent from payments(), since a deleted payment has no live row
// left. The entry therefore carries its own amount and original date.
Rows deletions()
{
    return {{{"studentId", "s1"}, {"paymentId", "gone"}, {"amount", 70000}, {"originalPaymentDate", "2025-09-20T09:00:00.000Z"},
             {"deletedAt", "2025-11-15T08:30:00.000Z"}, {"deletedByName", "مدير المدرسة"}}};
}

// Five refunds of today, a quarter past each hour from 8:15 to 12:15. Amounts grow by 25000: i = 1
// gives 50000 with receipt 54322, no benefit amount and benefitCleared true, while i = 4 gives
// 125000 with a benefit amount of 10000. School A has four rows worth 250000 and school B one of
// 125000.
Rows registerRows()
{
    // Read once, so the five rows share one date even if the run passes midnight.
    const QDate today = QDate::currentDate();
    Rows out;
    const QStringList names{QStringLiteral("سارة علي حسين"), QStringLiteral("علي كريم"), QStringLiteral("مريم عبد الله"),
                            QStringLiteral("حسن جاسم"), QStringLiteral("زينب محمد")};
    for (int i = 0; i < names.size(); ++i)
        out << QJsonObject{{"_documentId", QString::number(i)}, {"schoolId", i == 4 ? "B" : "A"}, {"studentName", names[i]},
                           {"schoolName", i == 4 ? "مدرسة الفجر" : "مدرسة النور الأهلية"}, {"receiptNumber", QString::number(54321 + i)},
                           {"amount", 25000 * (i + 1)}, {"benefitAmount", i % 2 ? 0 : 10000}, {"benefitCleared", i % 2 == 1},
                           {"refundedByName", i % 2 ? "أحمد" : "سعاد"}, {"refundedAt", at(today, 8 + i, 15)}};
    return out;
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
    for (const QSize size : screens::sizes()) {
        const QString tag = screens::sizeTag(size);
        {
            // One stream each for the payments, the deletions and the refunds, so the page can be
            // shown first without data and then with it.
            auto p = std::make_shared<LiveStreamCore<Rows>>(), d = std::make_shared<LiveStreamCore<Rows>>(),
                 r = std::make_shared<LiveStreamCore<Rows>>();
            // Chooses the stream by collection name; a name other than the two tested gets the
            // refunds. The cores are captured by value, so they live as long as a copy of this
            // source does.
            auto source = [p, d, r](QString collection, QString) {
                return LiveStream<Rows>(collection == QLatin1String("tuition_payments")            ? p
                                        : collection == QLatin1String("tuition_payment_deletions") ? d
                                                                                                    : r);
            };
            auto *page = new StudentPaymentHistoryPage({QStringLiteral("s1"), QStringLiteral("سارة علي حسين"), QStringLiteral("A"), false, {}}, source);
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            // Nothing has been added to the three streams yet, which is what makes this the
            // loading picture. It has to be taken before the first add.
            ok &= screens::save(frame.root, folder, QStringLiteral("history-loading-") + tag);
            p->add(payments());
            d->add(deletions());
            r->add(refunds());
            ok &= screens::save(frame.root, folder, QStringLiteral("history-") + tag);
            // Index 2 is p3, the mixed payment, so the dialog opens on an amount split into 200000
            // cash and 50000 by card.
            SeftaModal *edit = TuitionPaymentActions::openEditDialog(page, payments()[2]);
            ok &= screens::save(frame.root, folder, QStringLiteral("history-edit-") + tag);
            // Closes this dialog before the refund dialog opens on the same page, so the next
            // picture doesn't show both.
            edit->done();
            SeftaModal *refund = TuitionPaymentActions::openRefundDialog(page, 150000);
            ok &= screens::save(frame.root, folder, QStringLiteral("history-refund-") + tag);
            refund->done();
        }
        {
            // Collects a new stream for each time the page asks for one, so last() belongs to the
            // latest range. The source holds this list by reference, so the list is declared
            // before the page and its frame and outlives the frame.
            QList<std::shared_ptr<LiveStreamCore<Rows>>> cores;
            auto *page = new RefundRegistryPage({"A", "B"}, QStringLiteral("المبالغ المسترجعة للطلاب"), true,
                                                [&cores](QStringList, TuitionCorrectionService::Range) {
                                                    cores << std::make_shared<LiveStreamCore<Rows>>();
                                                    return LiveStream<Rows>(cores.last());
                                                });
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            // Needs the page to have asked for its first stream by now, because last() must not be
            // called on an empty list.
            cores.last()->add(registerRows());
            ok &= screens::save(frame.root, folder, QStringLiteral("refund-register-") + tag);
            // The range runs from three days ago at 0:00 to two days ago at 23:59. The rows are
            // dated today, so none of them falls inside it.
            page->setCustom(QDate::currentDate().addDays(-3), QTime(0, 0), QDate::currentDate().addDays(-2), QTime(23, 59));
            // Goes to the stream of the new range. The same rows are added again, so the empty
            // picture comes from their dates and not from missing data.
            cores.last()->add(registerRows());
            ok &= screens::save(frame.root, folder, QStringLiteral("refund-register-empty-") + tag);
        }
        {
            // This page gets its totals as one JSON value instead of a list of refunds, and the
            // school names from a separate task.
            auto core = std::make_shared<LiveStreamCore<QJsonValue>>();
            auto *page = new MonitorRefundSchoolsPage({"A", "B"}, [core](QStringList) { return LiveStream<QJsonValue>(core); },
                                                      [](QStringList) -> QCoro::Task<Rows> {
                                                          co_return Rows{{{"_documentId", "A"}, {"name", "مدرسة النور الأهلية"}},
                                                                         {{"_documentId", "B"}, {"name", "مدرسة الفجر"}}};
                                                      });
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            // Lets events run for a moment, so the page can settle before the totals reach it.
            screens::wait(50);
            // The server's totals of the shown refunds.
            QJsonObject totals;
            // Builds an object keyed by school id, each value holding a count and an amount. The
            // figures are computed from registerRows(), so they follow any change to those rows.
            for (const QString &school : {QStringLiteral("A"), QStringLiteral("B")}) {
                const TuitionCorrectionService::SchoolRefunds n = TuitionCorrectionService::countFor(registerRows(), {school});
                totals.insert(school, QJsonObject{{"count", n.count}, {"amount", n.sum}});
            }
            core->add(totals);
            ok &= screens::save(frame.root, folder, QStringLiteral("refund-schools-") + tag);
        }
        {
            auto *holder = new QWidget;
            auto *column = new QVBoxLayout(holder);
            column->setContentsMargins(16, 16, 16, 16);
            // The pending student, whose card offers the delete action.
            column->addWidget(new StudentAccountCard({{"_documentId", "s9"}, {"fullName", "سعيد كاظم"}, {"registrationStatus", "pending_manager"},
                                                      {"pendingManagerAssignment", true}, {"gradeName", "الأول المتوسط"}, {"tuitionFee", 1000000}},
                                                     false, QStringLiteral("owner-1"), holder));
            // The deleted student, the counterpart to the card above: the picture's name pairs
            // delete with restore. Some tuition is already paid, 300000 of 900000.
            column->addWidget(new StudentAccountCard({{"_documentId", "s8"}, {"fullName", "ليلى أحمد"}, {"isDeleted", true},
                                                      {"gradeName", "الثاني المتوسط"}, {"tuitionFee", 900000}, {"tuitionPaid", 300000}},
                                                     false, QStringLiteral("owner-1"), holder));
            // Takes up the spare height, so the cards stay at the top at their own height on the
            // tall screens.
            column->addStretch(1);
            // In a scroll area, as the accounts page shows its cards.
            auto *scroll = new QScrollArea;
            // Lets the holder follow the width of the view. With the horizontal bar switched off,
            // the cards have to fit even the 480 pixel screen, as nothing can be scrolled
            // sideways.
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidget(holder);
            screens::Frame frame(size, scroll);
            ok &= screens::save(frame.root, folder, QStringLiteral("account-cards-delete-restore-") + tag);
        }
    }
    // A failure at any size makes the exit code 1, though the remaining pictures are still tried.
    return ok ? 0 : 1;
}
