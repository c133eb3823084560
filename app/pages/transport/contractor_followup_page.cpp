/*
 * Shows the ride records of a contractor's students for one day, as expandable cards for each pair
 * of driver and school. The rows go from the service into m_rows, then through baseRows(), which
 * applies the limits set in the constructor, shownRows(), which applies the chosen filter, and
 * groups(), which forms the cards. reload() keeps m_loaded and m_failed, and rebuild() reads them
 * to decide between loading, error and list. A new day needs a reload, while a new filter only
 * redraws the rows already held.
 */
#include "pages/transport/contractor_followup_page.h"

#include "widgets/transport/transport_kit.h"
#include "services/transport/transport_profile.h"
#include "widgets/common/sefta_day_picker.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString txt(const QJsonObject &row, const char *key)
{
    return TransportProfile::text(row, QString::fromLatin1(key));
}

} // namespace

ContractorFollowupPage::ContractorFollowupPage(QString contractorId, bool absenceRegister, QString driverId, QWidget *parent)
    : QWidget(parent), m_contractorId(std::move(contractorId)), m_absence(absenceRegister), m_driverId(std::move(driverId))
{
    setObjectName(QStringLiteral("ContractorFollowupPage"));
    TransportTheme::apply(this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_absence ? QStringLiteral("سجل الغياب") : QStringLiteral("متابعة الطلاب"),
                                                       SeftaPageFrame::Body::Scrolling, SeftaPageFrame::Ground::Plain);
    // rebuild() adds its content widget to this column, so it has to be set before the calls
    // below.
    m_column = frame.column;
    rebuild();
    reload();
}

TransportRows ContractorFollowupPage::baseRows(const TransportRows &rows, const QString &driverId, bool absenceRegister)
{
    TransportRows out;
    for (const QJsonObject &row : rows) {
        // An empty driver id means no limit, so the rows of all drivers pass.
        if (!driverId.isEmpty() && txt(row, "driverId") != driverId)
            continue;
        // The absence register goes by the outbound ride alone. A row with no recorded status is
        // not "absent" and stays out, in line with the note on the page that an unrecorded status
        // is no absence.
        if (absenceRegister && txt(row, "outbound") != QLatin1String("absent"))
            continue;
        out << row;
    }
    return out;
}

TransportRows ContractorFollowupPage::shownRows(const TransportRows &base, const QString &filter)
{
    // "all" is a filter key and not a status, so it must be caught before the comparison; any
    // other key has to equal the outbound status exactly.
    if (filter == QLatin1String("all"))
        return base;
    TransportRows out;
    for (const QJsonObject &row : base) {
        if (txt(row, "outbound") == filter)
            out << row;
    }
    return out;
}

// Groups keep the order in which they first appear, and rows keep their order inside a group. The
// rows (D1,S1), (D2,S1), (D1,S1), (D1,S2) give three groups with 2, 1 and 1 rows. Both lists grow
// together, so a key's index is also the index of its group.
QList<TransportRows> ContractorFollowupPage::groups(const TransportRows &rows)
{
    QList<TransportRows> out;
    QStringList keys;
    for (const QJsonObject &row : rows) {
        // The control character between the ids keeps different pairs apart: without it "a" with
        // "bc" and "ab" with "c" would give the same key.
        const QString key = txt(row, "driverId") + QChar(0x1F) + txt(row, "schoolId");
        qsizetype at = keys.indexOf(key);
        if (at < 0) {
            keys << key;
            out << TransportRows{};
            at = keys.size() - 1;
        }
        out[at] << row;
    }
    return out;
}

QCoro::Task<> ContractorFollowupPage::reload()
{
    QPointer<ContractorFollowupPage> self(this);
    // Both flags are reset and drawn before the request, so a retry replaces the error, and the
    // old rows are not shown under a newly chosen day.
    m_loaded = false;
    m_failed = false;
    rebuild();
    // The day is copied because m_day can change during the wait. If the 4th is chosen while the
    // 3rd is still loading, the rows of the 3rd no longer match m_day and are dropped.
    const QDate day = m_day;
    try {
        const TransportRows rows = co_await ContractorFollowupService::students(m_contractorId, day);
        if (!self)
            co_return;
        if (day != m_day)
            co_return;  // another day was chosen meanwhile; its own load shows it
        m_rows = rows;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning() << "Contractor follow-up not loaded:" << e.what();
        m_failed = true;
    }
    // Set after a failure as well: rebuild() tests m_loaded first, and the page would otherwise
    // stay in the loading state and never reach the error.
    m_loaded = true;
    rebuild();
}

void ContractorFollowupPage::setDay(const QDate &day)
{
    m_day = day;
    reload();
}

void ContractorFollowupPage::setFilter(const QString &key)
{
    m_filter = key;
    rebuild();
}

// The choice ends at the service's current trip day, so no later day is offered. Closing the
// picker without a date leaves the day and the rows as they are.
QCoro::Task<> ContractorFollowupPage::chooseDate()
{
    QPointer<ContractorFollowupPage> self(this);
    SeftaDayPicker::Options options;
    options.title = QStringLiteral("اختر التاريخ");
    options.first = QDate(2020, 1, 1);
    options.last = ContractorFollowupService::tripToday();
    const std::optional<QDate> picked = co_await SeftaDayPicker::pick(this, m_day, options);
    if (self && picked)
        setDay(*picked);
}

void ContractorFollowupPage::rebuild()
{
    // deleteLater() is needed because rebuild() is often called from a button inside this very
    // widget, such as a filter button. Deleting it at once would destroy the sender while its
    // click is still being handled.
    if (m_content)
        m_content->deleteLater();
    m_groupTitles.clear();
    m_summaryTexts.clear();
    m_content = new QWidget;
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    m_column->addWidget(m_content);

    auto *top = new QHBoxLayout;
    QPushButton *date = TransportTheme::button(ContractorFollowupService::day(m_day), SeftaTransportPalette::primary, false, m_content);
    date->setObjectName(QStringLiteral("chooseDate"));
    date->setIcon(SeftaIcons::icon(SeftaIcon::Calendar, QColor::fromRgba(SeftaTransportPalette::primary)));
    connect(date, &QPushButton::clicked, this, [this] { chooseDate(); });
    top->addWidget(date, 1);
    QPushButton *refresh = TransportTheme::button(QStringLiteral("تحديث"), SeftaTransportPalette::ink, false, m_content);
    refresh->setObjectName(QStringLiteral("refresh"));
    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    top->addWidget(refresh);
    col->addLayout(top);
    col->addWidget(TransportTheme::label(QStringLiteral("الحالات حسب تسجيل السائق. عدم تسجيل الحالة لا يعني أن الطالب غائب."), SeftaTextSize::body,
                                         QFont::Normal, SeftaTransportPalette::muted, m_content));
    // The list under what is above it: loading, a failed read with its retry, no matching rows, or the cards.
    QVBoxLayout *cards = nullptr;
    // A lambda, because the list must be added at a different point in each case: directly under
    // the note while loading or after an error, but below the summary and the filters otherwise.
    // Each path calls it exactly once, and "cards" may be used only after that.
    auto addList = [&] {
        m_state = transportStateList(col, &cards);
        m_state->setRetry([this] { reload(); });
    };
    if (!m_loaded) {
        addList();
        return;
    }
    if (m_failed) {
        addList();
        m_state->showError(loadFailed);
        return;
    }
    const TransportRows base = baseRows(m_rows, m_driverId, m_absence);
    int boarded = 0, absent = 0;
    for (const QJsonObject &row : base) {
        // Each comparison adds 0 or 1. The counts come from the rows before the filter, so they
        // stay the same when a filter is chosen. One boarded, one absent and one unrecorded row
        // give 3, 1 and 1, so the last two need not add up to the first.
        boarded += txt(row, "outbound") == QLatin1String("boarded");
        absent += txt(row, "outbound") == QLatin1String("absent");
    }
    auto *summary = new TransportSummary({{SeftaTransportPalette::primary, int(base.size()), QStringLiteral("السجلات")},
                                          {SeftaTransportPalette::secondary, boarded, QStringLiteral("ركبوا")},
                                          {SeftaTransportPalette::danger, absent, QStringLiteral("غياب النقل")}},
                                         m_content);
    m_summaryTexts = summary->texts();
    col->addWidget(summary);
    // In the absence register baseRows() has already kept only absent rows, so these filters would
    // have nothing left to separate.
    if (!m_absence) {
        auto *chips = new QHBoxLayout;
        for (const auto &chip : {QPair<QString, QString>{QStringLiteral("all"), QStringLiteral("الكل")},
                                 QPair<QString, QString>{QStringLiteral("boarded"), QStringLiteral("ركبوا")},
                                 QPair<QString, QString>{QStringLiteral("absent"), QStringLiteral("غائبون")}}) {
            QPushButton *b = TransportTheme::button(chip.second, SeftaTransportPalette::primary, chip.first == m_filter, m_content);
            b->setObjectName(QStringLiteral("filter_") + chip.first);
            b->setMinimumHeight(36);
            // The key is copied for the handler, since the pair it comes from is gone once the
            // loop has ended.
            const QString key = chip.first;
            connect(b, &QPushButton::clicked, this, [this, key] { setFilter(key); });
            chips->addWidget(b);
        }
        chips->addStretch(1);
        col->addLayout(chips);
    }
    const TransportRows shown = shownRows(base, m_filter);
    addList();
    if (shown.isEmpty()) {
        m_state->showEmpty(noRows);
        return;
    }
    m_state->showContent();
    for (const TransportRows &group : groups(shown)) {
        // A group is created together with its first row and so is not empty. All its rows share
        // driver and school, which is why the first can supply the title and the school name.
        const QJsonObject &first = group.first();
        const QString title = first.contains(QStringLiteral("driverName")) ? txt(first, "driverName") : QStringLiteral("السائق");
        m_groupTitles << title;
        auto *card = new SeftaExpandableCard(SeftaIcon::Bus, title,
                                             txt(first, "schoolName") + QStringLiteral(" • ") + QString::number(group.size()) + QStringLiteral(" طالب"),
                                             !m_driverId.isEmpty(), m_content);
        for (const QJsonObject &row : group) {
            const QString out = txt(row, "outbound");
            const QString back = txt(row, "return");
            // The outbound badge has one colour for absent, one for boarded and a neutral one for
            // anything else. The return badge stands out only for "delivered", so an unrecorded
            // return looks neutral and not like an absence.
            QList<QWidget *> badges{
                new TransportBadge(QStringLiteral("ذهاب: ") + ContractorFollowupService::rideLabel(out),
                                   out == QLatin1String("absent") ? SeftaTransportPalette::danger
                                   : out == QLatin1String("boarded") ? SeftaTransportPalette::secondary
                                                                     : SeftaTransportPalette::slate,
                                   SeftaIcon::Bus),
                new TransportBadge(QStringLiteral("عودة: ") + ContractorFollowupService::rideLabel(back),
                                   back == QLatin1String("delivered") ? SeftaTransportPalette::secondary : SeftaTransportPalette::slate, SeftaIcon::School)};
            card->rows()->addWidget(new TransportStudentCard(txt(row, "studentName"),
                                                             txt(row, "gradeName") + QStringLiteral(" • ") + txt(row, "sectionName"), nullptr,
                                                             nullptr, badges, nullptr, {}, card));
        }
        cards->addWidget(card);
    }
}

QString ContractorFollowupPage::stateText() const
{
    // The text comes from the list widget itself, and is empty as long as there is none.
    return m_state ? m_state->message() : QString();
}

#include "moc_contractor_followup_page.cpp"
#include "style/sefta_text_sizes.h"
