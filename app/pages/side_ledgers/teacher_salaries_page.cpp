/*
 * Shows one owner's teacher salaries through a ledger page, a page with one teacher's payments,
 * and a yes/no page asked before a delete. The first two listen to live document streams: a
 * delivery replaces the page's cached rows, a failure sets its error text, and rebuild() then
 * draws the column again from that state. Adding, editing and deleting go through editor pages or
 * TeacherSalaryLedger calls and leave the cached rows alone, so a change appears when a stream
 * delivers again. The payments page has no edit or delete of its own and calls back into the
 * ledger page. Code that touches a page after a wait reaches it through a QPointer, because the
 * page may have closed meanwhile.
 */
#include "pages/side_ledgers/teacher_salaries_page.h"

#include "style/sefta_look.h"

#include "core/sefta_error.h"
#include "widgets/side_ledgers/owner_ledger_widgets.h"
#include "pages/side_ledgers/salary_editors.h"
#include "services/documents/sefta_document_store.h"
#include "services/side_ledgers/teacher_salary_ledger.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace OwnerLedgerWidgets;
using TSL = TeacherSalaryLedger;

namespace {

// The leading space belongs to the suffix, since callers append it straight to the text from
// TSL::money().
const QString kDinar = QStringLiteral(" د.ع");

// Both pages open their streams here and still pass the delivered rows through TSL::owned() with
// the same key before keeping them.
LiveStream<QList<QJsonObject>> ownerStream(const QString &collection, const QString &investorKey)
{
    // The server keeps every owner's records to their owner; the filter only spares reading the rows it would hide.
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("investorKey"), investorKey}};
    return SeftaDocumentStore::streamCollection(collection, filters);
}

// Takes the place of a page's content when a stream has failed. Both pages use the same object
// name, so a lookup for "streamError" works on either.
QLabel *errorLine(const QString &text, QWidget *parent)
{
    QLabel *label = seftaTextLabel(text, parent, SeftaTextSize::field, QFont::DemiBold, SeftaTheme::css(SeftaTheme::danger()));
    label->setObjectName(QStringLiteral("streamError"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The total card: the label and the total in large figures on the accent.
QWidget *totalCard(const QString &label, const QString &value, QWidget *parent)
{
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    QVBoxLayout *column = nullptr;
    // The card hands back its layout through the pointer, so column is null until this call
    // returns and the rows can be added only afterwards.
    QWidget *card = seftaCard(parent, &column, QStringLiteral("salaryTotal"), SeftaTheme::css(scheme.primary),
                              SeftaTheme::css(scheme.primary));
    column->setContentsMargins(18, 16, 18, 16);
    column->addWidget(seftaTextLabel(label, card, SeftaTextSize::text, QFont::DemiBold, SeftaTheme::css(scheme.onPrimary)));
    QLabel *figure = seftaTextLabel(value, card, SeftaTextSize::hero, QFont::ExtraBold, SeftaTheme::css(scheme.onPrimary));
    figure->setObjectName(QStringLiteral("totalValue"));
    column->addWidget(figure);
    return card;
}

} // namespace

// --- the salary page ---

TeacherSalariesPage::TeacherSalariesPage(QString investorKey, bool readOnly, QList<QJsonObject> schools, QWidget *parent)
    : QWidget(parent), m_investorKey(std::move(investorKey)), m_readOnly(readOnly), m_schools(std::move(schools))
{
    setObjectName(QStringLiteral("teacherSalariesPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("رواتب المدرسين"));
    // A read-only page gets neither the refresh action nor the floating button. m_addPayment then
    // stays unset, which is why rebuild() tests it before use.
    if (!m_readOnly) {
        QToolButton *refresh = frame.appBar->addEndAction(SeftaIcon::Refresh, QStringLiteral("تحديث قائمة المدرسين"),
                                                          QStringLiteral("refresh"));
        connect(refresh, &QToolButton::clicked, this, [this] { syncTeachersFromAccounts(); });
    }
    m_column = centredColumn(frame.column, this, 88);
    if (!m_readOnly) {
        m_addPayment = new FloatingButton(SeftaIcon::Add, QStringLiteral("إضافة راتب"), QStringLiteral("addPayment"), this);
        // The lambda reads m_payments and m_teachers at the moment of the click, so the form gets
        // the rows delivered last and not those from construction. The nullopt asks for a new
        // payment.
        connect(m_addPayment, &QPushButton::clicked, this, [this] { openPaymentForm(m_payments, m_teachers, std::nullopt); });
    }

    // A delivery is taken as the full list: m_teachers is replaced, not merged. The teacher and
    // payment streams are independent and may deliver in either order, so each handler redraws the
    // page from whatever has arrived by then.
    m_teacherStream = ownerStream(TSL::teachersCollection, m_investorKey)
                          .listen(this,
                                  [this](const QList<QJsonObject> &rows) {
                                      // Without this reset, rebuild() would keep stopping at the
                                      // error line even after good rows had come in.
                                      m_teachersError.reset();
                                      m_teachers = TSL::sortedTeachers(TSL::owned(rows, m_investorKey));
                                      rebuild();
                                  },
                                  [this](const std::exception_ptr &e) {
                                      // The rows from the last good delivery stay in m_teachers.
                                      // They are only hidden while the error is set.
                                      m_teachersError = seftaErrorMessage(e);
                                      rebuild();
                                  });
    // Payments keep an error of their own, so a good teacher delivery can't wipe out a payment
    // failure, or the other way round.
    m_paymentStream = ownerStream(TSL::paymentsCollection, m_investorKey)
                          .listen(this,
                                  [this](const QList<QJsonObject> &rows) {
                                      m_paymentsError.reset();
                                      m_payments = TSL::owned(rows, m_investorKey);
                                      rebuild();
                                  },
                                  [this](const std::exception_ptr &e) {
                                      m_paymentsError = seftaErrorMessage(e);
                                      rebuild();
                                  });
    // Gives the page its content without waiting for the streams. While both lists are still
    // empty, this shows the two empty boxes and the total of no payments.
    rebuild();
    // The zero timer holds the sync back until the event loop runs, when the constructor has
    // returned. With this page as its context, the call is dropped if the page is destroyed first.
    if (!m_readOnly)
        QTimer::singleShot(0, this, [this] { syncTeachersFromAccounts(); });
}

// Takes the first school whose id matches exactly. An unknown id and a blank name both give the
// general word: a name of two spaces trims to empty and comes out as "مدرسة".
QString TeacherSalariesPage::schoolName(const QString &schoolId) const
{
    for (const QJsonObject &s : m_schools) {
        if (TSL::text(s.value(QLatin1String("id"))) != schoolId)
            continue;
        const QString name = TSL::text(s.value(QLatin1String("name"))).trimmed();
        return name.isEmpty() ? QStringLiteral("مدرسة") : name;
    }
    return QStringLiteral("مدرسة");
}

// Draws everything again from the cached lists, so a pointer to a card or button in the column
// must not be kept from one call to the next. The teachers' error is tested first; if both streams
// failed, only that one shows.
void TeacherSalariesPage::rebuild()
{
    // Clearing comes before the error checks, so an early return leaves the error line alone in
    // the column.
    seftaClearLayout(m_column);
    // Set before the early returns, so the button follows the teacher list even while an error is
    // showing. It matches openPaymentForm(), which does nothing without a teacher.
    if (m_addPayment)
        m_addPayment->setEnabled(!m_teachers.isEmpty());
    if (m_teachersError) {
        m_column->addWidget(errorLine(QStringLiteral("تعذر تحميل المدرسين: ") + *m_teachersError, this));
        return;
    }
    if (m_paymentsError) {
        m_column->addWidget(errorLine(QStringLiteral("تعذر تحميل الرواتب: ") + *m_paymentsError, this));
        return;
    }
    // The click handlers below copy this pointer and test it before they call the page.
    QPointer<TeacherSalariesPage> self(this);
    // The sum runs over the payments, not over the teachers listed below, so payments to a teacher
    // who has been removed from the list still count.
    m_column->addWidget(totalCard(QStringLiteral("مجموع الرواتب المدفوعة"),
                                  TSL::money(TSL::total(m_payments)) + kDinar, this));

    auto *head = new QHBoxLayout;
    head->addWidget(heading(QStringLiteral("المدرسون"), this), 1);
    if (!m_readOnly) {
        auto *add = new QPushButton(QStringLiteral("إضافة مدرس"), this);
        add->setObjectName(QStringLiteral("addTeacher"));
        add->setProperty("seftaVariant", QStringLiteral("outlined"));
        add->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::PersonAdd, 18, SeftaTheme::colorScheme().primary)));
        add->setCursor(Qt::PointingHandCursor);
        connect(add, &QPushButton::clicked, this, [self] { if (self) self->openTeacherForm(std::nullopt); });
        head->addWidget(add);
    }
    m_column->addLayout(head);
    if (m_teachers.isEmpty())
        m_column->addWidget(emptyBox(SeftaIcon::People, QStringLiteral("أضف المدرسين يدوياً حتى تبدأ بتسجيل الرواتب"), this));
    // std::as_const keeps the loop from detaching, and so copying, the shared Qt list.
    for (const QJsonObject &teacher : std::as_const(m_teachers)) {
        const QJsonValue nameValue = teacher.value(QLatin1String("name"));
        // Only a missing or null name gets the general word; other values are shown as TSL::text()
        // gives them.
        const QString name = nameValue.isUndefined() || nameValue.isNull() ? QStringLiteral("مدرس") : TSL::text(nameValue);
        const QString schoolId = TSL::text(teacher.value(QLatin1String("schoolId")));
        // A teacher without a school id gets no second line, while an id that matches none of the
        // schools still shows the word from schoolName().
        auto *card = new RowCard(SeftaIcon::Person, name, schoolId.isEmpty() ? QString() : schoolName(schoolId), this);
        card->setObjectName(QStringLiteral("teacherCard"));
        if (!m_readOnly) {
            QToolButton *notify = iconButton(SeftaIcon::NotificationAdd, QStringLiteral("إبلاغ المدرس باستلام الراتب"),
                                             QStringLiteral("notify"), card);
            // The teacher is copied into the handler, so the button keeps acting on the row it was
            // drawn for. notifySalaryPickup() catches nothing itself, which is why the task is
            // given the opening words for a failure message.
            connect(notify, &QToolButton::clicked, this, [self, teacher, notify] {
                if (self)
                    SeftaPageTask::run(self, notify, [self, teacher]() -> QCoro::Task<> {
                        if (self)
                            co_await self->notifySalaryPickup(teacher);
                    }, QStringLiteral("تعذر إرسال الإشعار: "));
            });
            card->addTrailing(notify);
            QToolButton *edit = iconButton(SeftaIcon::Edit, QStringLiteral("تعديل الاسم"), QStringLiteral("edit"), card);
            // Passing the teacher opens the form for that record; the add button above passes
            // nullopt for a new one.
            connect(edit, &QToolButton::clicked, this, [self, teacher] { if (self) self->openTeacherForm(teacher); });
            card->addTrailing(edit);
            QToolButton *remove = iconButton(SeftaIcon::Delete, QStringLiteral("حذف المدرس"), QStringLiteral("delete"), card);
            connect(remove, &QToolButton::clicked, this, [self, teacher] { if (self) self->deleteTeacher(teacher); });
            card->addTrailing(remove);
        }
        m_column->addWidget(card);
    }

    m_column->addWidget(heading(QStringLiteral("سجل الرواتب"), this));
    m_column->addWidget(seftaTextLabel(QStringLiteral("اضغط على اسم المدرس لعرض دفعاته الشهرية"), this, SeftaTextSize::body, QFont::Normal,
                                       SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
    // The summaries come from the payments alone, so this section doesn't depend on who is in the
    // teacher list.
    const QList<TSL::Summary> summaries = TSL::summaries(m_payments);
    if (summaries.isEmpty())
        m_column->addWidget(emptyBox(SeftaIcon::Wallet, QStringLiteral("لا توجد رواتب مدفوعة بعد"), this));
    for (const TSL::Summary &s : summaries) {
        // Three payments, for example, give a line that starts with "3 دفعة" and goes on with
        // their total.
        const QString subtitle = QString::number(s.payments.size()) + QStringLiteral(" دفعة • المجموع ") +
                                 TSL::money(s.total) + kDinar;
        auto *card = new RowCard(SeftaIcon::Wallet, s.teacherName, subtitle, this);
        card->setObjectName(QStringLiteral("summaryCard"));
        auto *chevron = new QLabel(card);
        chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, SeftaTheme::colorScheme().onSurfaceVariant));
        card->addTrailing(chevron);
        // s refers into a list that ends with this function, so the tap handler needs its own
        // copies of the three values.
        const QString teacherId = s.teacherId, teacherName = s.teacherName, schoolId = s.schoolId;
        card->setTap([self, teacherId, teacherName, schoolId] {
            if (self)
                self->openPaymentsOf(teacherId, teacherName, schoolId);
        });
        m_column->addWidget(card);
    }
}

// The payments page receives two callbacks that lead back here, so the forms and the delete
// question are handled in one place for both pages.
void TeacherSalariesPage::openPaymentsOf(const QString &teacherId, const QString &teacherName, const QString &schoolId)
{
    QPointer<TeacherSalariesPage> self(this);
    // The edit action works on the lists as they are now, when the payments page opens.
    const QList<QJsonObject> payments = m_payments, teachers = m_teachers;
    auto edit = [self, payments, teachers](const QJsonObject &payment) {
        if (self)
            self->openPaymentForm(payments, teachers, payment);
    };
    // Deleting needs only the payment's id, so unlike the edit action it carries no lists along.
    auto remove = [self](const QJsonObject &payment) {
        if (self)
            self->deletePayment(payment);
    };
    // Without a navigator nothing opens. m_readOnly is passed on, and the payments page then
    // leaves out its edit and delete buttons.
    if (SeftaAppNavigator *nav = SeftaAppNavigator::of(this))
        nav->push(new TeacherPaymentsPage(m_investorKey, teacherId, teacherName, schoolId.isEmpty() ? QString() : schoolName(schoolId),
                                          edit, remove, m_readOnly));
}

// Runs once after construction and again on each press of refresh. Its result isn't used here:
// m_teachers changes only when the teacher stream delivers.
QCoro::Task<> TeacherSalariesPage::syncTeachersFromAccounts()
{
    if (m_syncing || m_readOnly)
        co_return;
    // Set before the first wait, so a refresh pressed while a sync is running returns at the check
    // above and doesn't start a second one.
    m_syncing = true;
    QPointer<TeacherSalariesPage> self(this);
    QStringList ids;
    for (const QJsonObject &s : std::as_const(m_schools))
        ids << TSL::text(s.value(QLatin1String("id"))).trimmed();
    // A failed sync is only logged and the list on screen stays as it is. Catching it here also
    // lets the code go on to clear m_syncing.
    try {
        co_await TSL::syncTeachers(m_investorKey, ids);
    } catch (...) {
        qDebug().noquote() << TSL::syncErrorPrefix + seftaErrorMessage(std::current_exception());
    }
    // The page may have closed during the wait. While it exists, the flag has to be cleared after
    // success and failure alike, or later refreshes would all stop at the first check.
    if (self)
        m_syncing = false;
}

// Works in two waits: find the teacher's account, then send the notice. The teacher is taken by
// value because the coroutine may run on after the caller's copy is gone. Errors pass through to
// the page task that started it.
QCoro::Task<> TeacherSalariesPage::notifySalaryPickup(QJsonObject teacher)
{
    QPointer<TeacherSalariesPage> self(this);
    const QJsonValue nameValue = teacher.value(QLatin1String("name"));
    const QString name = nameValue.isUndefined() || nameValue.isNull() ? QStringLiteral("المدرس") : TSL::text(nameValue).trimmed();
    const std::optional<QString> account = co_await TSL::findTeacherAccount(teacher);
    // This test must stay ahead of the lines below, which use m_investorKey and show messages on
    // the page.
    if (!self)
        co_return;
    // Having no account is an ordinary outcome and not an exception: the user gets a message and
    // nothing is sent.
    if (!account) {
        SeftaMessageBar::show(self, TSL::noAccountMessage);
        co_return;
    }
    co_await TSL::notifyPickup(m_investorKey, TSL::idOf(teacher), *account);
    // Reached only if the sending didn't throw, so the confirmation can't appear after a failure.
    if (self)
        SeftaMessageBar::show(self, QStringLiteral("تم إرسال إشعار استلام الراتب إلى ") + name);
}

// One form serves both cases. With a teacher it gets that record's id and fields; without one it
// gets no id and an empty object.
QCoro::Task<> TeacherSalariesPage::openTeacherForm(std::optional<QJsonObject> teacher)
{
    SeftaAppNavigator *nav = SeftaAppNavigator::of(this);
    if (!nav)
        co_return;
    std::optional<QString> id;
    if (teacher)
        id = TSL::idOf(*teacher);
    // The form's result isn't needed, because a saved change comes back through the teacher
    // stream. Nothing after this wait touches the page, so no QPointer is held.
    const QVariant closed = co_await nav->pushForResult(new TeacherEditorPage(m_investorKey, m_schools, id, teacher.value_or(QJsonObject())));
    Q_UNUSED(closed)
}

// The lists are parameters by value, so the coroutine has its own copies and a stream delivery
// can't alter them while the form is being set up.
QCoro::Task<> TeacherSalariesPage::openPaymentForm(QList<QJsonObject> payments, QList<QJsonObject> teachers,
                                                   std::optional<QJsonObject> payment)
{
    SeftaAppNavigator *nav = SeftaAppNavigator::of(this);
    // The button is already disabled without teachers, but the edit action of the payments page
    // also arrives here, so the check is needed on this path too.
    if (!nav || teachers.isEmpty())
        co_return;
    std::optional<QString> id;
    if (payment)
        id = TSL::idOf(*payment);
    const QVariant closed = co_await nav->pushForResult(
        new SalaryPaymentEditorPage(m_investorKey, teachers, payments, id, payment.value_or(QJsonObject())));
    Q_UNUSED(closed)
}

// Asks first, then deletes the teacher's record. As the question tells the user, earlier payments
// remain in the log.
QCoro::Task<> TeacherSalariesPage::deleteTeacher(QJsonObject teacher)
{
    QPointer<TeacherSalariesPage> self(this);
    const bool yes = co_await LedgerDeleteConfirmPage::ask(
        this, QStringLiteral("حذف المدرس"),
        QStringLiteral("سيتم حذف المدرس من قائمة الرواتب فقط. الدفعات السابقة ستبقى محفوظة في السجل."));
    // Stops on a "no" as well as when the page has gone while the question was open; the lines
    // below read its members.
    if (!yes || !self)
        co_return;
    // The task captures the key and id as plain copies and so doesn't need the page while the
    // delete runs. The card disappears when the stream delivers the list without this teacher.
    const QString key = m_investorKey, id = TSL::idOf(teacher);
    SeftaPageTask::run(self, nullptr, [key, id]() -> QCoro::Task<> { co_await TSL::deleteTeacher(key, id); },
                       QStringLiteral("تعذر حذف المدرس: "));
}

// Called from the payments page through the callback made in openPaymentsOf(). The page asking is
// then the ledger underneath, which serves here to find the navigator.
QCoro::Task<> TeacherSalariesPage::deletePayment(QJsonObject payment)
{
    QPointer<TeacherSalariesPage> self(this);
    const bool yes = co_await LedgerDeleteConfirmPage::ask(this, QStringLiteral("حذف دفعة راتب"),
                                                           QStringLiteral("هل تريد حذف هذه الدفعة من سجل الرواتب؟"));
    if (!yes || !self)
        co_return;
    const QString key = m_investorKey, id = TSL::idOf(payment);
    // The failure shows on the page on top (the payments page, when the delete came from there).
    QWidget *shown = SeftaAppNavigator::of(self) ? SeftaAppNavigator::of(self)->currentPage() : self.data();
    // Falls back to the ledger page when there is no navigator or it has no current page, so the
    // task still has a widget to work with.
    SeftaPageTask::run(shown ? shown : self.data(), nullptr, [key, id]() -> QCoro::Task<> { co_await TSL::deletePayment(key, id); },
                       QStringLiteral("تعذر حذف الدفعة: "));
}

// --- one teacher's payments ---

TeacherPaymentsPage::TeacherPaymentsPage(QString investorKey, QString teacherId, QString teacherName, QString schoolName,
                                         PaymentAction edit, PaymentAction remove, bool readOnly, QWidget *parent)
    : QWidget(parent), m_investorKey(std::move(investorKey)), m_teacherId(std::move(teacherId)),
      m_teacherName(std::move(teacherName)), m_schoolName(std::move(schoolName)), m_edit(std::move(edit)),
      m_remove(std::move(remove)), m_readOnly(readOnly)
{
    setObjectName(QStringLiteral("teacherPaymentsPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_teacherName);
    m_column = centredColumn(frame.column, this, 24);
    // The page listens for itself and doesn't borrow the ledger's list, so an edit or delete made
    // from here shows while it is open. The stream carries all the owner's payments; paymentsOf()
    // then keeps those of this teacher.
    m_stream = ownerStream(TSL::paymentsCollection, m_investorKey)
                   .listen(this,
                           [this](const QList<QJsonObject> &rows) {
                               m_error.reset();
                               m_payments = TSL::paymentsOf(TSL::owned(rows, m_investorKey), m_teacherId);
                               rebuild();
                           },
                           [this](const std::exception_ptr &e) {
                               m_error = seftaErrorMessage(e);
                               rebuild();
                           });
    rebuild();
}

void TeacherPaymentsPage::rebuild()
{
    seftaClearLayout(m_column);
    // On an error the header is left out too, so no total is shown beside a list that failed to
    // load.
    if (m_error) {
        m_column->addWidget(errorLine(QStringLiteral("تعذر تحميل الدفعات: ") + *m_error, this));
        return;
    }
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    QVBoxLayout *box = nullptr;
    QWidget *header = seftaCard(this, &box, QStringLiteral("paymentsHeader"), SeftaTheme::css(scheme.primaryContainer),
                                SeftaTheme::css(scheme.primaryContainer));
    box->addWidget(seftaTextLabel(m_teacherName, header, SeftaTextSize::emphasis, QFont::Bold, SeftaTheme::css(scheme.onPrimaryContainer)));
    // openPaymentsOf() passes an empty name when the payments carry no school id, and the header
    // then has no line for it.
    if (!m_schoolName.isEmpty())
        box->addWidget(seftaTextLabel(m_schoolName, header, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(scheme.onPrimaryContainer)));
    // The total and the cards below are both made from m_payments in the same pass, so they agree.
    QLabel *sum = seftaTextLabel(QStringLiteral("مجموع المدفوع: ") + TSL::money(TSL::total(m_payments)) + kDinar, header, SeftaTextSize::field,
                                 QFont::DemiBold, SeftaTheme::css(scheme.onPrimaryContainer));
    sum->setObjectName(QStringLiteral("paymentsTotal"));
    box->addWidget(sum);
    m_column->addWidget(header);

    if (m_payments.isEmpty())
        m_column->addWidget(emptyBox(SeftaIcon::Wallet, QStringLiteral("لا توجد دفعات لهذا المدرس"), this));
    QPointer<TeacherPaymentsPage> self(this);
    for (const QJsonObject &payment : std::as_const(m_payments)) {
        const int month = TSL::readMonth(payment.value(QLatin1String("month")));
        // The month appears as its number, so a stored month read as 3 gives "الشهر 3".
        auto *card = new RowCard(SeftaIcon::Calendar, QStringLiteral("الشهر ") + QString::number(month),
                                 TSL::money(payment.value(QLatin1String("amount"))) + kDinar, this);
        card->setObjectName(QStringLiteral("paymentCard"));
        if (!m_readOnly) {
            QToolButton *edit = iconButton(SeftaIcon::Edit, QStringLiteral("تعديل الدفعة"), QStringLiteral("edit"), card);
            // The callback is tested as well as the page, so a page built with an empty action
            // ignores the click. The payment is copied because a later delivery replaces
            // m_payments.
            connect(edit, &QToolButton::clicked, this, [self, payment] { if (self && self->m_edit) self->m_edit(payment); });
            card->addTrailing(edit);
            QToolButton *remove = iconButton(SeftaIcon::Delete, QStringLiteral("حذف الدفعة"), QStringLiteral("delete"), card);
            connect(remove, &QToolButton::clicked, this, [self, payment] { if (self && self->m_remove) self->m_remove(payment); });
            card->addTrailing(remove);
        }
        m_column->addWidget(card);
    }
}

// --- the delete confirmation ---

LedgerDeleteConfirmPage::LedgerDeleteConfirmPage(const QString &title, const QString &message, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ledgerDeleteConfirmPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    QVBoxLayout *column = centredColumn(frame.column, this, 24);
    auto *icon = new QLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Error, 84, SeftaTheme::danger()));
    column->addWidget(icon);
    QLabel *text = seftaTextLabel(message, this, SeftaTextSize::heading, QFont::DemiBold);
    text->setObjectName(QStringLiteral("message"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addSpacing(12);
    auto *confirm = new QPushButton(QStringLiteral("تأكيد الحذف"), this);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setProperty("seftaVariant", QStringLiteral("filled"));
    SeftaLook::set(confirm, SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox().ground(SeftaTheme::status(SeftaStatus::Danger).color)
            .ink(SeftaTone::white)));
    confirm->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Delete, 18, QColor::fromRgba(SeftaTone::white))));
    confirm->setMinimumHeight(48);
    column->addWidget(confirm);
    auto *cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setProperty("seftaVariant", QStringLiteral("outlined"));
    cancel->setMinimumHeight(48);
    column->addWidget(cancel);
    // Pops only while this page is on top. A second click after it has been answered therefore
    // can't close the page underneath or hand that page a false answer.
    auto close = [this](bool answer) {
        if (SeftaAppNavigator *nav = SeftaAppNavigator::of(this); nav && nav->currentPage() == this)
            nav->pop(answer);
    };
    connect(confirm, &QPushButton::clicked, this, [close] { close(true); });
    connect(cancel, &QPushButton::clicked, this, [close] { close(false); });
}

// Shows the question and waits for it to close. Without a navigator nobody can be asked, and the
// answer is then "no", so the callers delete nothing.
QCoro::Task<bool> LedgerDeleteConfirmPage::ask(QWidget *context, QString title, QString message)
{
    SeftaAppNavigator *nav = SeftaAppNavigator::of(context);
    if (!nav)
        co_return false;
    const QVariant answer = co_await nav->pushForResult(new LedgerDeleteConfirmPage(title, message));
    // Only a real "yes" passes. If the page closes without giving an answer, the empty variant
    // counts as "no".
    co_return answer.isValid() && answer.toBool();
}

#include "moc_teacher_salaries_page.cpp"
