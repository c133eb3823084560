/*
 * Draws a student's own tuition account read-only: figures, reminder and due dates in one area,
 * the timeline of payments in another. refresh() starts a new generation and launches four
 * independent loads, which can finish in any order. Each load stores its result and redraws its
 * area from the members; three of them share showAccount(), which draws only a spinner or the
 * error until the account itself is ready. A load whose page is gone or whose generation is old
 * leaves without touching anything. The show methods also record the texts they draw, which the
 * getters at the end hand out.
 */
#include "pages/tuition/student_payments_page.h"

#include "style/sefta_text_sizes.h"
#include "style/sefta_tuition_palettes.h"
#include "widgets/common/sefta_status_chip.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_page_frame.h"

#include "widgets/common/sefta_layout_kit.h"
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kCurrency = QStringLiteral(" د.ع");

QWidget *spinner(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // A range of 0 to 0 makes Qt show a moving busy bar instead of a percentage, since the loads
    // report no progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(220);
    return bar;
}

QLabel *iconLabel(SeftaIcon icon, const QColor &colour, QWidget *parent, int size = 22)
{
    auto *l = new QLabel(parent);
    l->setPixmap(SeftaIcons::pixmap(icon, size, colour));
    l->setFixedSize(size + 4, size + 4);
    return l;
}

} // namespace

StudentPaymentsPage::StudentPaymentsPage(const QJsonObject &profile, QWidget *parent) : StudentPaymentsPage(profile, Sources{}, parent) {}

// The student's id is derived once from the profile and never changes afterwards. An empty one
// leaves the page as a plain message without controls.
StudentPaymentsPage::StudentPaymentsPage(const QJsonObject &profile, Sources sources, QWidget *parent)
    : QWidget(parent), m_profile(profile), m_studentId(SeftaStudentPayments::studentIdOf(profile)), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("StudentPaymentsPage"));
    setLayoutDirection(Qt::RightToLeft);
    // Each source is replaced only when it was left empty, so a caller can supply one loader and
    // keep the defaults for the others. All four must be callable before refresh() runs, because
    // calling an empty std::function throws.
    if (!m_sources.student)
        m_sources.student = [](QString id) { return SeftaStudentPayments::loadStudent(id); };
    if (!m_sources.timeline)
        m_sources.timeline = [](QString id) { return SeftaStudentPayments::loadTimeline(id); };
    if (!m_sources.reminder)
        m_sources.reminder = [](QString id) { return SeftaStudentPayments::loadReminder(id); };
    if (!m_sources.dueDates)
        m_sources.dueDates = [] { return SeftaStudentPayments::loadDueDates(); };

    const SeftaPageFrame frame = SeftaPageFrame::build(this, SeftaStudentPayments::title);
    auto *body = new QWidget;
    body->setMaximumWidth(900);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);
    auto *centre = new QHBoxLayout;
    centre->addWidget(body, 1);
    frame.column->addLayout(centre);

    // Without a student there is nothing to load, so the constructor stops here. The refresh
    // button and both columns stay null, which is why refresh() has the same check.
    if (m_studentId.isEmpty()) {
        m_accountState = QStringLiteral("error: ") + SeftaStudentPayments::notLinkedText;
        m_timelineState = m_accountState;
        column->addStretch(1);
        QLabel *none = seftaTextLabel(SeftaStudentPayments::notLinkedText, body, SeftaTextSize::title, QFont::DemiBold);
        none->setObjectName(QStringLiteral("notLinked"));
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
        column->addStretch(1);
        return;
    }

    auto *top = new QHBoxLayout;
    top->addStretch(1);
    m_refresh = new QToolButton(body);
    m_refresh->setObjectName(QStringLiteral("refreshPayments"));
    m_refresh->setToolTip(QStringLiteral("تحديث سجل المدفوعات"));
    m_refresh->setIcon(SeftaIcons::icon(SeftaIcon::Refresh, QColor(SeftaTuitionPalette::toolInk)));
    m_refresh->setIconSize(QSize(22, 22));
    m_refresh->setAutoRaise(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    connect(m_refresh, &QToolButton::clicked, this, &StudentPaymentsPage::refresh);
    top->addWidget(m_refresh);
    column->addLayout(top);

    m_accountArea = new QWidget(body);
    m_accountColumn = new QVBoxLayout(m_accountArea);
    m_accountColumn->setContentsMargins(0, 0, 0, 0);
    m_accountColumn->setSpacing(12);
    column->addWidget(m_accountArea);

    column->addWidget(seftaTextLabel(QStringLiteral("سجل المدفوعات"), body, SeftaTextSize::heading, QFont::Bold));
    m_timelineArea = new QWidget(body);
    m_timelineColumn = new QVBoxLayout(m_timelineArea);
    m_timelineColumn->setContentsMargins(0, 0, 0, 0);
    m_timelineColumn->setSpacing(8);
    column->addWidget(m_timelineArea);

    QVBoxLayout *infoColumn = nullptr;
    QWidget *info = seftaCard(body, &infoColumn, QStringLiteral("paymentsCard"), SeftaTheme::css(SeftaTuitionPalette::infoGround),
                             SeftaTheme::css(SeftaTuitionPalette::infoBorder));
    auto *infoRow = new QHBoxLayout;
    infoRow->addWidget(iconLabel(SeftaIcon::Info, QColor(SeftaTuitionPalette::infoInk), info));
    infoRow->addWidget(seftaTextLabel(SeftaStudentPayments::readOnlyText, info, SeftaTextSize::body), 1);
    infoColumn->addLayout(infoRow);
    column->addWidget(info);
    column->addStretch(1);
    // Comes last because the show methods write into both columns at once, before any load has
    // answered.
    refresh();
}

// Restarts everything: a new generation, cleared reminder and dates, both areas back to a spinner,
// then four loads side by side. The tasks returned are dropped; a QCoro coroutine starts running
// when called and goes on without its task object.
void StudentPaymentsPage::refresh()
{
    if (m_studentId.isEmpty())
        return;
    // Raising the number makes loads still running from an earlier refresh stale. If the button is
    // pressed while the page's first loads are running, those four carry 1 and the new ones 2, so
    // only the new ones pass the check against m_generation.
    const int generation = ++m_generation;
    // One count for each load started below, set before them because a load may finish within its
    // own call. Stale loads leave without counting down, so the value reaches 0 when the four
    // current ones are done and isLoading() turns false.
    m_pending = 4;
    m_accountState = QStringLiteral("loading");
    m_timelineState = QStringLiteral("loading");
    // m_student and m_entries keep their old values here; the loading states hide them until the
    // new ones arrive.
    m_reminder.reset();
    m_dueDates.clear();
    showAccount();
    showTimeline();
    loadAccount(generation);
    loadTimeline(generation);
    loadReminder(generation);
    loadDueDates(generation);
}

// Fetches the student and settles the state that showAccount() branches on. On failure the student
// stored is an empty object, and the state text holds the message.
QCoro::Task<> StudentPaymentsPage::loadAccount(int generation)
{
    // The page can be destroyed while the coroutine waits. The guarded pointer is null then, and
    // the coroutine must not touch a member.
    QPointer<StudentPaymentsPage> self(this);
    QString state = QStringLiteral("ready");
    QJsonObject student;
    try {
        auto task = m_sources.student(m_studentId);
        QJsonObject loaded = co_await task;
        student = std::move(loaded);
    } catch (...) {
        state = QStringLiteral("error: ") + SeftaStudentPayments::studentErrorPrefix + seftaErrorMessage(std::current_exception());
    }
    // The order matters: m_generation is itself a member, so it may be read only once self is
    // known to be alive.
    if (!self || generation != m_generation)
        co_return;
    --m_pending;
    m_student = student;
    m_accountState = state;
    showAccount();
}

// Works like loadAccount(), with one more outcome: a read that succeeds without entries becomes
// "empty", which showTimeline() words differently from an error.
QCoro::Task<> StudentPaymentsPage::loadTimeline(int generation)
{
    QPointer<StudentPaymentsPage> self(this);
    QString state = QStringLiteral("ready");
    QList<SeftaStudentPayments::Entry> entries;
    try {
        auto task = m_sources.timeline(m_studentId);
        QList<SeftaStudentPayments::Entry> loaded = co_await task;
        entries = std::move(loaded);
        if (entries.isEmpty())
            state = QStringLiteral("empty");
    } catch (...) {
        state = QStringLiteral("error: ") + SeftaStudentPayments::timelineErrorPrefix + seftaErrorMessage(std::current_exception());
    }
    if (!self || generation != m_generation)
        co_return;
    --m_pending;
    m_entries = entries;
    m_timelineState = state;
    showTimeline();
}

// An empty optional stands for both no reminder and a failed read. When this finishes before the
// account, showAccount() only draws its spinner again; the reminder stays in m_reminder and can
// appear once the account is ready.
QCoro::Task<> StudentPaymentsPage::loadReminder(int generation)
{
    QPointer<StudentPaymentsPage> self(this);
    std::optional<QJsonObject> reminder;
    try {
        auto task = m_sources.reminder(m_studentId);
        std::optional<QJsonObject> loaded = co_await task;
        reminder = std::move(loaded);
    } catch (...) {
        // A reminder that cannot be read shows nothing in its place; the figures still say what is owed.
        qDebug().noquote() << QStringLiteral("Payment reminder read error: ") + seftaErrorMessage(std::current_exception());
    }
    if (!self || generation != m_generation)
        co_return;
    --m_pending;
    m_reminder = reminder;
    showAccount();
}

// A failed read leaves the list empty, which showAccount() treats like a school without dates: the
// card is left out, with only a log line to tell.
QCoro::Task<> StudentPaymentsPage::loadDueDates(int generation)
{
    QPointer<StudentPaymentsPage> self(this);
    QList<QDateTime> dates;
    try {
        auto task = m_sources.dueDates();
        QList<QDateTime> loaded = co_await task;
        dates = std::move(loaded);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Due dates read error: ") + seftaErrorMessage(std::current_exception());
    }
    if (!self || generation != m_generation)
        co_return;
    --m_pending;
    m_dueDates = dates;
    showAccount();
}

// Rebuilds the whole account area from the members. It runs from refresh() and again after each of
// three loads, so it has to work with any mix of answers in hand and must not depend on what an
// earlier run drew.
void StudentPaymentsPage::showAccount()
{
    seftaClearLayout(m_accountColumn);
    m_tileTexts.clear();
    m_tileColour.clear();
    m_discountLine.clear();
    m_notice.clear();
    m_dueLines.clear();
    if (m_accountState == QLatin1String("loading")) {
        m_accountColumn->addWidget(spinner(m_accountArea), 0, Qt::AlignHCenter);
        return;
    }
    // The prefix "error: " is 7 characters long, so mid(7) leaves the bare message. An account
    // that failed to load also hides the reminder and the due dates, even when those were read.
    if (m_accountState.startsWith(QLatin1String("error: "))) {
        QLabel *error = seftaTextLabel(m_accountState.mid(7), m_accountArea, SeftaTextSize::text, QFont::DemiBold, SeftaTheme::css(SeftaTuitionPalette::errorInk));
        error->setObjectName(QStringLiteral("accountError"));
        m_accountColumn->addWidget(error);
        return;
    }
    const double net = SeftaTuitionUtils::netFee(m_student);
    const double discount = SeftaTuitionUtils::discountAmount(m_student);
    const double remaining = SeftaTuitionUtils::remaining(m_student);
    const double gross = SeftaTuitionUtils::grossFee(m_student);
    const double paid = SeftaTuitionUtils::paid(m_student);

    QVBoxLayout *blockColumn = nullptr;
    QWidget *block = seftaCard(m_accountArea, &blockColumn, QStringLiteral("paymentsCard"));
    auto *head = new QHBoxLayout;
    head->addWidget(iconLabel(SeftaIcon::Wallet, QColor(SeftaTuitionPalette::accent), block, 26));
    QString name;
    // The name comes from the profile, not from the loaded student. "fullName" is tried before
    // "name", and a value of spaces counts as missing, so the next key or the general word for a
    // student takes its place.
    for (const char *key : {"fullName", "name"}) {
        name = json::text(m_profile.value(QLatin1String(key))).trimmed();
        if (!name.isEmpty())
            break;
    }
    head->addWidget(seftaTextLabel(name.isEmpty() ? QStringLiteral("طالب") : name, block, SeftaTextSize::heading, QFont::Bold), 1);
    blockColumn->addLayout(head);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    // Green means a discount was given or a fee above 0 is fully paid; all else is amber. Without
    // a discount, a net fee of 500,000 with nothing remaining is green, with 100,000 remaining it
    // is amber, and a net fee of 0 is amber too. A discount gives green even while money is owed.
    const bool green = discount > 0 || (net > 0 && remaining <= 0);
    m_tileColour = green ? QStringLiteral("green") : QStringLiteral("amber");
    // Draws one tile and records the same text, so tileTexts() follows the page. The lambda
    // captures by reference, which holds because it is called only inside this method. A non-empty
    // struck text is drawn crossed out above the value and recorded after " / ".
    auto tile = [&](const QString &label, double value, QRgb tone, const QString &struck) {
        const QString colour = SeftaTheme::css(tone);
        QVBoxLayout *c = nullptr;
        QWidget *t = seftaCard(block, &c, QStringLiteral("paymentsCard"), SeftaTheme::css(SeftaTuitionPalette::tileGround), colour);
        c->addWidget(seftaTextLabel(label, t, SeftaTextSize::body, QFont::DemiBold, SeftaTheme::css(SeftaTuitionPalette::secondaryInk)));
        if (!struck.isEmpty()) {
            QLabel *s = seftaTextLabel(struck, t, SeftaTextSize::small, QFont::Normal, SeftaTheme::css(SeftaTuitionPalette::deletedInk));
            QFont f = s->font();
            f.setStrikeOut(true);
            s->setFont(f);
            c->addWidget(s);
        }
        c->addWidget(seftaTextLabel(SeftaTuitionUtils::money(value) + kCurrency, t, SeftaTextSize::title, QFont::Bold, colour));
        tiles->addWidget(t, 1);
        m_tileTexts << label + QStringLiteral(": ") + SeftaTuitionUtils::money(value) + kCurrency
                           + (struck.isEmpty() ? QString() : QStringLiteral(" / ") + struck);
    };
    tile(QStringLiteral("قيمة القسط"), net, SeftaTuitionPalette::feeInk, {});
    tile(QStringLiteral("المدفوع"), paid, SeftaTuitionPalette::infoInk, {});
    // The struck amount is what would remain without the discount. With a gross fee of 1,000,000,
    // a discount and 300,000 paid it is 700,000; having paid more than the gross fee gives 0
    // rather than a negative amount.
    tile(QStringLiteral("المتبقي"), remaining, green ? SeftaTuitionPalette::paidInk : SeftaTuitionPalette::pendingInk,
         discount > 0 ? SeftaTuitionUtils::money(std::max(0.0, gross - paid)) + kCurrency : QString());
    blockColumn->addLayout(tiles);
    if (discount > 0) {
        m_discountLine = QStringLiteral("القسط قبل الخصم: ") + SeftaTuitionUtils::money(gross) + QStringLiteral(" د.ع • مقدار الخصم: ")
                         + SeftaTuitionUtils::money(discount) + QStringLiteral(" د.ع • القسط بعد الخصم: ") + SeftaTuitionUtils::money(net)
                         + kCurrency;
        const QString note = json::text(m_student.value(QLatin1String("tuitionDiscountNote"))).trimmed();
        if (!note.isEmpty())
            m_discountLine += QStringLiteral(" • ") + note;
        blockColumn->addWidget(seftaTextLabel(m_discountLine, block, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTuitionPalette::secondaryInk)));
    }
    m_accountColumn->addWidget(block);

    // A reminder still stored for a student who owes nothing is not shown.
    if (remaining > 0 && m_reminder) {
        m_notice = SeftaStudentPayments::reminderText(*m_reminder);
        QVBoxLayout *nc = nullptr;
        QWidget *notice = seftaCard(m_accountArea, &nc, QStringLiteral("paymentsCard"), SeftaTheme::css(SeftaTuitionPalette::reminderGround),
                                    SeftaTheme::css(SeftaTuitionPalette::reminderBorder));
        notice->setObjectName(QStringLiteral("paymentsCard"));
        auto *row = new QHBoxLayout;
        row->addWidget(iconLabel(SeftaIcon::NotificationAdd, QColor(SeftaTuitionPalette::reminderIcon), notice));
        QLabel *l = seftaTextLabel(m_notice, notice, SeftaTextSize::field, QFont::Bold, SeftaTheme::css(SeftaTuitionPalette::reminderInk));
        l->setObjectName(QStringLiteral("reminderNotice"));
        row->addWidget(l, 1);
        nc->addLayout(row);
        m_accountColumn->addWidget(notice);
    }

    if (!m_dueDates.isEmpty()) {
        QVBoxLayout *dc = nullptr;
        QWidget *dates = seftaCard(m_accountArea, &dc, QStringLiteral("paymentsCard"));
        m_datesToggle = new QToolButton(dates);
        m_datesToggle->setObjectName(QStringLiteral("dueDatesToggle"));
        m_datesToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_datesToggle->setIcon(SeftaIcons::icon(SeftaIcon::Calendar, QColor(SeftaTuitionPalette::infoInk)));
        m_datesToggle->setText(QStringLiteral("مواعيد التسديد\n") + QString::number(m_dueDates.size()) + QStringLiteral(" دفعات محددة من الحسابات"));
        m_datesToggle->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
        m_datesToggle->setAutoRaise(true);
        m_datesToggle->setCursor(Qt::PointingHandCursor);
        dc->addWidget(m_datesToggle, 0, Qt::AlignLeading);
        auto *list = new QWidget(dates);
        auto *lc = new QVBoxLayout(list);
        lc->setContentsMargins(8, 0, 8, 0);
        // The number is the position in the list plus one, so the first date reads as payment 1;
        // the dates stay in the order the source gave. They are turned into local time before
        // formatting.
        for (int i = 0; i < m_dueDates.size(); ++i) {
            const QString line = QStringLiteral("الدفعة ") + QString::number(i + 1) + QStringLiteral("    ")
                                 + SeftaStudentPayments::dateText(m_dueDates.at(i).toLocalTime());
            m_dueLines << line;
            lc->addWidget(seftaTextLabel(line, list, SeftaTextSize::text));
        }
        // Whether the list is open is kept in the page and not in the widget, because each redraw
        // replaces the widget; otherwise a refresh would fold an opened list.
        list->setVisible(m_datesOpen);
        dc->addWidget(list);
        connect(m_datesToggle, &QToolButton::clicked, list, [this, list] {
            m_datesOpen = !m_datesOpen;
            list->setVisible(m_datesOpen);
        });
        m_accountColumn->addWidget(dates);
    } else {
        m_datesToggle = nullptr;
    }
}

void StudentPaymentsPage::showTimeline()
{
    seftaClearLayout(m_timelineColumn);
    m_timelineLines.clear();
    if (m_timelineState == QLatin1String("loading")) {
        m_timelineColumn->addWidget(spinner(m_timelineArea), 0, Qt::AlignHCenter);
        return;
    }
    if (m_timelineState.startsWith(QLatin1String("error: ")) || m_timelineState == QLatin1String("empty")) {
        QVBoxLayout *c = nullptr;
        QWidget *box = seftaCard(m_timelineArea, &c, QStringLiteral("paymentsCard"));
        const bool error = m_timelineState != QLatin1String("empty");
        QLabel *l = seftaTextLabel(error ? m_timelineState.mid(7) : SeftaStudentPayments::noPaymentsText, box, SeftaTextSize::text, QFont::DemiBold,
                         error ? SeftaTheme::css(SeftaTuitionPalette::errorInk) : SeftaTheme::css(SeftaTuitionPalette::secondaryInk));
        l->setObjectName(QStringLiteral("timelineMessage"));
        c->addWidget(l);
        m_timelineColumn->addWidget(box);
        return;
    }
    for (const SeftaStudentPayments::Entry &e : std::as_const(m_entries)) {
        QVBoxLayout *c = nullptr;
        QWidget *item = seftaCard(m_timelineArea, &c, QStringLiteral("paymentsCard"));
        auto *row = new QHBoxLayout;
        row->addWidget(iconLabel(e.deleted ? SeftaIcon::Delete : SeftaIcon::CheckCircle,
                                 QColor(e.deleted ? SeftaTuitionPalette::deletedInk : SeftaTuitionPalette::paidInk), item));
        const QString amount = SeftaStudentPayments::money(e.record.value(QLatin1String("amount"))) + QStringLiteral(" دينار");
        QLabel *amountLabel = seftaTextLabel(amount, item, SeftaTextSize::title, QFont::Bold, e.deleted ? SeftaTheme::css(SeftaTuitionPalette::deletedInk) : SeftaTheme::css(SeftaTuitionPalette::ink));
        if (e.deleted) {
            QFont f = amountLabel->font();
            f.setStrikeOut(true);
            amountLabel->setFont(f);
        }
        row->addWidget(amountLabel, 1);
        if (e.deleted) {
            QLabel *badge = seftaStatusChip(QStringLiteral("محذوفة"), item, SeftaStatus::Danger);
            row->addWidget(badge);
        }
        // A payment given back in part or whole says so, with what was given back.
        const QString refund = SeftaStudentPayments::refundMark(e);
        if (!refund.isEmpty()) {
            QLabel *badge = seftaStatusChip(refund, item, SeftaStatus::Warning);
            badge->setObjectName(QStringLiteral("refundMark"));
            row->addWidget(badge);
        }
        c->addLayout(row);
        const QString date = QStringLiteral("تاريخ التسديد: ") + SeftaStudentPayments::dateText(SeftaStudentPayments::paymentDate(e.record));
        c->addWidget(seftaTextLabel(date, item, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTuitionPalette::secondaryInk)));
        // This text is built beside the widgets and becomes the entry's line in timelineLines(),
        // so a detail added to one has to be added to the other. A deleted payment that was partly
        // given back reads as amount, date, refund, deletion date, then who deleted it.
        QString line = amount + QStringLiteral(" | ") + date;
        if (!refund.isEmpty())
            line += QStringLiteral(" | ") + refund;
        if (e.deleted) {
            const QDateTime at = SeftaStudentPayments::readDate(e.record.value(QLatin1String("deletedAt")));
            // A deletion date that is not known leaves its line out. The name below is handled on
            // its own, so either can appear without the other.
            if (SeftaStudentPayments::known(at)) {
                const QString t = QStringLiteral("تاريخ الحذف: ") + SeftaStudentPayments::dateText(at);
                c->addWidget(seftaTextLabel(t, item, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTuitionPalette::errorInk)));
                line += QStringLiteral(" | ") + t;
            }
            const QString by = json::text(e.record.value(QLatin1String("deletedByName"))).trimmed();
            if (!by.isEmpty()) {
                c->addWidget(seftaTextLabel(QStringLiteral("حذفها: ") + by, item, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTuitionPalette::errorInk)));
                line += QStringLiteral(" | حذفها: ") + by;
            }
        }
        m_timelineLines << line;
        m_timelineColumn->addWidget(item);
    }
}

QString StudentPaymentsPage::accountState() const { return m_accountState; }
QStringList StudentPaymentsPage::tileTexts() const { return m_tileTexts; }
QString StudentPaymentsPage::tileColour() const { return m_tileColour; }
QString StudentPaymentsPage::discountLine() const { return m_discountLine; }
QString StudentPaymentsPage::noticeText() const { return m_notice; }
QStringList StudentPaymentsPage::dueDateLines() const { return m_dueLines; }
QString StudentPaymentsPage::timelineState() const { return m_timelineState; }
QStringList StudentPaymentsPage::timelineLines() const { return m_timelineLines; }

#include "moc_student_payments_page.cpp"
