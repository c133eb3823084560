/*
 * Shows a transport contractor's home screen, with its frame built once in the constructor and its
 * content thrown away and remade by rebuild. loadSchools fetches the linked schools, settles which
 * one is current and redraws, while chooseSchool switches among the rows already loaded without a
 * new fetch. The flags m_loading and m_failed, together with m_rows, decide whether the state view
 * shows loading, an error or the content. The header, the selector and the tools take the current
 * school from the same accessors, so they agree after each redraw.
 */
#include "pages/transport/contractor_home_page.h"

#include "widgets/home/account_switcher_sheet.h"
#include "widgets/transport/transport_kit.h"
#include "services/transport/transport_profile.h"
#include "services/transport/transport_services.h"
#include "shell/routes/transport_routes.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/home/sefta_home_app_bar.h"

#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

ContractorHomePage::ContractorHomePage(const SeftaHomeContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("ContractorHomePage"));
    TransportTheme::apply(this);
    auto *bar = new SeftaHomeAppBar(title);
    QToolButton *add = bar->addAction(SeftaIcon::PersonAdd, QStringLiteral("إضافة حساب"), QStringLiteral("addAccount"));
    QToolButton *switcher = bar->addAction(SeftaIcon::SwitchAccount, QStringLiteral("تبديل المدرسة / الحساب"), QStringLiteral("switchAccount"));
    QToolButton *out = bar->addAction(SeftaIcon::Logout, QStringLiteral("تسجيل الخروج"), QStringLiteral("signOut"));
    connect(add, &QToolButton::clicked, this, [this] { AccountSwitcherSheet::show(this); });
    connect(switcher, &QToolButton::clicked, this, [this] { AccountSwitcherSheet::show(this); });
    connect(out, &QToolButton::clicked, this, [this] { signOut(); });

    auto *body = new QWidget;
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(20, 12, 20, 24);
    auto *holder = new QWidget;
    m_column = new QVBoxLayout(holder);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    // The state view is given holder, the parent of m_column, so rebuild can replace the content
    // there while the app bar and scroll area stay untouched.
    m_state = new SeftaStateView(holder, body);
    m_state->setRetry([this] { loadSchools(); });
    outer->addWidget(m_state);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    SeftaPageFrame::wrap(this, bar, scroll, SeftaPageFrame::Ground::Plain);
    // m_loading starts true, so this call draws the loading state before the fetch has begun. It
    // has to follow the creation of m_column and m_state, which rebuild uses without a null check.
    rebuild();
    // After the first frame, as every home does.
    QTimer::singleShot(0, this, [this] { loadSchools(); });
}

QString ContractorHomePage::stateText() const
{
    return m_state->message();
}

QString ContractorHomePage::contractorId() const
{
    return TransportProfile::text(m_context.profile, QStringLiteral("contractorId"));
}

QString ContractorHomePage::contractorName() const
{
    return TransportProfile::firstText(m_context.profile, {QStringLiteral("fullName"), QStringLiteral("name")}, QStringLiteral("المتعهد"));
}

// Gives one id per row in row order. rebuild fills the selector from this list, so a position here
// is also the index in the selector.
QStringList ContractorHomePage::linkedSchoolIds() const
{
    QStringList ids;
    for (const QJsonObject &row : m_rows)
        ids << TransportProfile::text(row, QStringLiteral("schoolId"));
    return ids;
}

// A settled or picked school wins; before that the first row stands in, and without rows the
// result is an empty string. The profile's school is not consulted here, since loadSchools has
// already weighed it through settleSchool.
QString ContractorHomePage::schoolId() const
{
    if (m_chosen)
        return *m_chosen;
    const QStringList ids = linkedSchoolIds();
    return ids.isEmpty() ? QString() : ids.first();
}

// The generic label covers two cases: no row has the id, or the row has it but its name is empty.
QString ContractorHomePage::schoolLabel(const QString &id) const
{
    for (const QJsonObject &row : m_rows) {
        if (TransportProfile::text(row, QStringLiteral("schoolId")) == id) {
            const QString name = TransportProfile::text(row, QStringLiteral("schoolName"));
            return name.isEmpty() ? QStringLiteral("المدرسة") : name;
        }
    }
    return QStringLiteral("المدرسة");
}

std::optional<QString> ContractorHomePage::settleSchool(const std::optional<QString> &chosen, const QString &profileSchool,
                                                        const QList<QJsonObject> &rows)
{
    // The profile's school is a candidate only while nothing has been chosen. With rows A and C,
    // no choice and profile C the result is C; with B chosen and profile C it is A, because B is
    // not among the rows and the profile is then not tried.
    const QString candidate = chosen ? *chosen : profileSchool;
    for (const QJsonObject &row : rows) {
        if (TransportProfile::text(row, QStringLiteral("schoolId")) == candidate)
            return candidate;
    }
    if (rows.isEmpty())
        return std::nullopt;
    return TransportProfile::text(rows.first(), QStringLiteral("schoolId"));
}

QCoro::Task<> ContractorHomePage::loadSchools()
{
    // The page can be destroyed while the request is pending, so members are touched after the
    // wait only once this pointer has been tested.
    QPointer<ContractorHomePage> self(this);
    m_loading = true;
    m_failed = false;
    rebuild();
    try {
        const TransportRows rows = co_await TransportService::contractorSchools(contractorId());
        if (!self)
            co_return;
        m_rows = rows;
        // Passing the earlier choice in lets it survive a retry as long as its school is still
        // linked. When no rows come back, m_chosen becomes empty again.
        m_chosen = settleSchool(m_chosen, TransportProfile::text(m_context.profile, QStringLiteral("schoolId")), rows);
        m_loading = false;
    } catch (const std::exception &e) {
        // A failure can also arrive after the page is gone, so the test is repeated here. m_rows
        // and m_chosen keep their earlier values, but rebuild checks m_failed first and shows the
        // error instead of old schools.
        if (!self)
            co_return;
        qWarning() << "Contractor schools load failed:" << e.what();
        m_failed = true;
        m_loading = false;
    }
    rebuild();
}

void ContractorHomePage::chooseSchool(const QString &id)
{
    // The selector's activated signal also fires when the current entry is picked again, and that
    // pick ends here without a redraw. Ids outside the loaded rows are ignored too, so m_chosen
    // cannot be set here to a school that is not linked.
    if (!linkedSchoolIds().contains(id) || id == schoolId())
        return;
    m_chosen = id;
    // Rebuilt after the selector's own signal has returned.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void ContractorHomePage::rebuild()
{
    // Deletion is deferred to the event loop, so the old widgets outlive this call. The pointers
    // to them are reset straight away so that tiles(), header() and schoolSelector() do not hand
    // out widgets about to vanish.
    if (m_content)
        m_content->deleteLater();
    m_tiles.clear();
    m_selector = nullptr;
    m_header = nullptr;
    m_content = new QWidget;
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    m_column->addWidget(m_content);

    if (m_loading) {
        m_state->showLoading();
        return;
    }
    // A failed load and a successful load without schools both use the error view and differ only
    // in the message. Returning here leaves the header and selector null and the tile list empty.
    if (m_failed || m_rows.isEmpty()) {
        m_state->showError(m_failed ? loadFailed : noSchool);
        return;
    }
    m_state->showContent();
    const QStringList ids = linkedSchoolIds();
    if (ids.size() >= 2) {
        auto *card = new TransportCard(m_content);
        card->body()->addWidget(TransportTheme::label(QStringLiteral("المدرسة الحالية"), SeftaTextSize::body, QFont::DemiBold, SeftaTransportPalette::muted, card));
        m_selector = new QComboBox(card);
        m_selector->setObjectName(QStringLiteral("schoolSelector"));
        m_selector->setMinimumHeight(40);
        for (const QString &id : ids)
            m_selector->addItem(SeftaIcons::icon(SeftaIcon::School, QColor::fromRgba(SeftaTransportPalette::primary)), schoolLabel(id), id);
        // indexOf gives -1 for an id that is not in the list, and the maximum turns that into the
        // first entry. Setting the index from code does not emit activated, so it cannot call
        // chooseSchool.
        m_selector->setCurrentIndex(std::max<qsizetype>(0, ids.indexOf(schoolId())));
        connect(m_selector, &QComboBox::activated, this, [this](int index) { chooseSchool(m_selector->itemData(index).toString()); });
        card->body()->addWidget(m_selector);
        col->addWidget(card);
    }
    m_header = new TransportIdentityHeader(contractorName(), QStringLiteral("مساحة المتعهد"), schoolLabel(schoolId()), SeftaIcon::Link, m_content);
    col->addWidget(m_header);

    // Called inside each tool's click handler, so the school is read at the moment of the tap. The
    // handlers copy this lambda because the local one ends with rebuild.
    auto args = [this](bool absence) {
        return TransportContractorArgs{contractorId(), schoolId(), schoolLabel(schoolId()), linkedSchoolIds(), absence, {}};
    };
    struct Tool
    {
        SeftaIcon icon;
        QRgb accent;
        QString title;
        QString subtitle;
        std::function<void()> open;
    };
    // The first two tools open the same route and differ only in the absence flag passed to args.
    const QList<Tool> tools{
        {SeftaIcon::People, SeftaTransportPalette::primary, QStringLiteral("متابعة طلاب السواق"), QStringLiteral("حضور النقل والركوب حسب تسجيل السائق والتاريخ"),
         [this, args] { SeftaRoutes::open(this, SeftaTransportRoutes::contractorFollowup, args(false)); }},
        {SeftaIcon::Calendar, SeftaTransportPalette::danger, QStringLiteral("سجل الغياب"), QStringLiteral("الغائبون مع اسم السائق والمدرسة حسب التاريخ"),
         [this, args] { SeftaRoutes::open(this, SeftaTransportRoutes::contractorFollowup, args(true)); }},
        {SeftaIcon::Verified, SeftaTransportPalette::orange, QStringLiteral("السائقون"), QStringLiteral("إضافة السائقين وإدارة بياناتهم وحساباتهم."),
         [this, args] { SeftaRoutes::open(this, SeftaTransportRoutes::contractorDrivers, args(false)); }},
        {SeftaIcon::Bus, SeftaTransportPalette::secondary, QStringLiteral("متابعة جميع السواق على الخريطة"),
         QStringLiteral("مشاهدة موقع السائق أثناء مشاركة الموقع في الرحلة."),
         [this, args] { SeftaRoutes::open(this, SeftaTransportRoutes::contractorTracking, args(false)); }},
        {SeftaIcon::Groups, SeftaTransportPalette::teal, QStringLiteral("طلاب المدرسة"), QStringLiteral("الصفوف ثم الطلاب وربط الطالب بالسائق."),
         [this, args] { SeftaRoutes::open(this, SeftaTransportRoutes::contractorStudents, args(false)); }},
    };
    QList<QWidget *> tiles;
    for (const Tool &t : tools) {
        auto *tile = new TransportDashboardCard(t.title, t.subtitle, t.icon, t.accent, t.open);
        // The same cards go into two lists: m_tiles keeps their own type for tiles(), while the
        // grid is given plain widgets.
        m_tiles << tile;
        tiles << tile;
    }
    col->addWidget(new TransportDashboardGrid(tiles, m_content));
    col->addStretch(1);
}

// The bar's click handler drops the returned task, so nothing on this page waits for the sign-out
// to finish.
QCoro::Task<> ContractorHomePage::signOut()
{
    co_await transportSignOut(this, m_context.signOut, TransportProfile::text(m_context.profile, QStringLiteral("username")),
                              TransportSavedLogins::Contractor);
}

#include "moc_contractor_home_page.cpp"
