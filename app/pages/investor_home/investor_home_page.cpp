/*
 * Builds the investor's home and the accounts page opened from it. The home puts its card grid in
 * a tabbed workspace and listens to a stream of school records; every delivery passes through
 * showSchools(), which refreshes the header, the card taps, the workspace actions and the refund
 * count, then reveals the grid. A card and its workspace action share one opener, and most page
 * builders read the school list at the moment they run, so they see the latest delivery. The
 * accounts page instead works on the list it was constructed with and hands that on to the routes
 * it opens.
 */
#include "pages/investor_home/investor_home_page.h"

#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "widgets/tuition/refund_count_badge.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/home/account_switcher_sheet.h"
#include "widgets/common/sefta_sign_out.h"
#include "pages/investor_home/accounts_desktop_tabs.h"
#include "widgets/tuition/accounting_reminder_widget.h"
#include "widgets/tuition/tuition_widgets.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/shell_routes.h"
#include "shell/routes/tuition_routes.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_brand_assets.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/home/sefta_home_app_bar.h"
#include "widgets/home/sefta_home_frame.h"
#include "widgets/home/sefta_home_tile.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kContentMaxWidth = 1360;
// Position of the refund card in the order of the addCard() calls, counted from 0: schools 0,
// financial summary 1, accounts 2, refunds 3. Inserting or moving a card before it means changing
// this number, because showSchools() finds the card by index alone.
constexpr int kRefundCard = 3;

QString nameOf(const QJsonObject &school)
{
    // A missing or empty name falls back to the plain word for school, so neither a card nor the
    // accounts route gets a blank title.
    const QString name = json::text(school.value(QLatin1String("name")));
    return name.isEmpty() ? QStringLiteral("مدرسة") : name;
}

// Keeps the tiles 1.42 times as wide as high: the grid's own height-for-width does not pass through the centring
// row and the scroll area around it, so its tile height follows its width here.
class TileAspect : public QObject
{
public:
    // Parenting to the grid ties the filter's life to it, so the constructor's bare `new
    // TileAspect(m_grid)` needs no owner of its own.
    explicit TileAspect(SeftaHomeTileGrid *grid) : QObject(grid), m_grid(grid) { grid->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_grid && event->type() == QEvent::Resize) {
            const int width = m_grid->width();
            // At least one column, since the count is a divisor in the next step.
            const int columns = std::max(1, InvestorHomeScope::columnsFor(width));
            // Takes the gaps between columns off before dividing; the 14 has to equal the spacing
            // set on the grid. With three columns in 1000 px: (1000 - 28) / 3 = 324 px a tile, and
            // 324 / 1.42 gives a height of 228.
            const int tile = std::max(1, (width - 14 * (columns - 1)) / columns);
            // The floor of 120 takes over for narrow tiles: one 160 px wide would come to 112 and
            // is held at 120.
            const int height = std::max(120, int(tile / 1.42));
            // Changing the tile height can itself resize the grid; passing on only a new value
            // keeps that from going round in circles.
            if (height != m_height) {
                m_height = height;
                m_grid->setTileHeight(height);
            }
        }
        // The event is only watched, so the grid must still get it for its own layout.
        return false;
    }

private:
    SeftaHomeTileGrid *m_grid;
    int m_height = 0;
};

} // namespace

// Leaving the school source empty selects the live store and, with it, the reminder; only the
// refund source is filled in here.
InvestorHomePage::InvestorHomePage(const SeftaHomeContext &context, QWidget *parent)
    : InvestorHomePage(context, Sources{{}, defaultRefundTotalsSource()}, parent)
{
}

InvestorHomePage::InvestorHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent)
    : QWidget(parent), m_context(context), m_scope(context.profile), m_refunds(sources.refunds)
{
    setObjectName(QStringLiteral("InvestorHomePage"));
    setLayoutDirection(Qt::RightToLeft);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new SeftaHomeAppBar(title, this);
    QToolButton *switcher = bar->addAction(SeftaIcon::SwitchAccount, QStringLiteral("تبديل حسابات الجهاز"), QStringLiteral("switchAccount"));
    m_signOut = bar->addAction(SeftaIcon::Logout, QStringLiteral("تسجيل الخروج"), QStringLiteral("signOut"));
    connect(switcher, &QToolButton::clicked, this, [this] { AccountSwitcherSheet::show(this, QSet<QString>{QStringLiteral("investor")}); });
    // The returned task is dropped on purpose: a QCoro task starts running when called and carries
    // on without being awaited.
    connect(m_signOut, &QToolButton::clicked, this, [this] { signOut(); });
    outer->addWidget(bar);

    // The home content: loading, error, or the header and the cards.
    m_stack = new QStackedWidget;
    // The order of insertion fixes the stack's indexes used further on: 0 spinner, 1 error, 2
    // header and cards.
    m_stack->addWidget(seftaSpinnerPane());
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("investorHomeError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::DemiBold));
    SeftaLook::set(m_error, SeftaBox().ink(SeftaTone::red40v3));
    m_stack->addWidget(m_error);

    const SeftaHomeScroll ready = SeftaHomeScroll::make(kContentMaxWidth, {20, 12, 20, 28});
    QWidget *list = ready.column;
    m_stack->addWidget(ready.scroll);
    auto *items = new QVBoxLayout(list);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(16);
    // The check of earlier days' hand-overs belongs to the live home (pages fed by hand have none).
    if (!sources.schools) {
        // A child outside the layout: it takes no room and is shown with the list.
        m_reminder = new SeftaAccountingReminder({}, m_scope.activeAccountingSchoolId(), m_scope.investorKey(), list);
        m_reminder->setGeometry(0, 0, 0, 0);
    }
    m_header = new SeftaRoleHeader(m_scope.displayName(), QStringLiteral("الحسابات"), InvestorHomeScope::headerSubtitle(0),
                                   SeftaIcon::Wallet,
                                   new SeftaHeaderMark(QStringLiteral("investorAccountTile"), QStringLiteral("تبديل حسابات الجهاز"),
                                                       {20, {0.5, 0.5, 0.5, 0.5}, {9, 9, 44, 44}, {}, 0},
                                                       [this] { AccountSwitcherSheet::show(this, QSet<QString>{QStringLiteral("investor")}); }),
                                   list);
    items->addWidget(m_header);
    auto *heading = new QLabel(QStringLiteral("الإدارة والمتابعة"), list);
    heading->setFont(SeftaTheme::font(SeftaTextSize::emphasis, QFont::Bold));
    items->addWidget(heading);
    m_grid = new SeftaHomeTileGrid(list);
    m_grid->setColumnsForWidth([](int width) { return InvestorHomeScope::columnsFor(width); });
    m_grid->setSpacing(14);
    // A starting height only; TileAspect replaces it at the grid's first resize unless the width
    // is still too small to matter.
    m_grid->setTileHeight(150);
    new TileAspect(m_grid);
    items->addWidget(m_grid);
    items->addStretch(1);

    const QString key = m_scope.investorKey();
    // The builders capture the page unguarded and read m_schools when run. That is why they are
    // called only through the opener made in addCard(), which first checks that the page still
    // exists.
    addCard(SeftaIcon::School, SeftaTone::violet36, QStringLiteral("المدارس"), {}, [this] { return SeftaRoutes::create(SeftaOwnerRoutes::schools, SeftaPaymentScheduleArgs{m_schools}); });
    addCard(SeftaIcon::Insights, SeftaTone::sky48, QStringLiteral("الملخص المالي"), {}, [this] { return SeftaRoutes::create(SeftaOwnerRoutes::financialSummary, SeftaPaymentScheduleArgs{m_schools}); });
    addCard(SeftaIcon::Wallet, SeftaTone::amber72, QStringLiteral("الحسابات"), QStringLiteral("الأقساط والدفعات والوصولات لمدارسك"),
            [this, key] { return new InvestorAccountsPage(m_schools, key, false); });
    addCard(SeftaIcon::Payments, SeftaTone::orange59, QStringLiteral("المبالغ المسترجعة للطلاب"), QStringLiteral("لا توجد استرجاعات مسجلة"),
            [this] { return SeftaRoutes::create(SeftaTuitionRoutes::refundRegistry, SeftaPaymentScheduleArgs{m_schools}); });
    addCard(SeftaIcon::Bus, SeftaTone::cyan45, QStringLiteral("أجور النقل"), QStringLiteral("تحديد أجور النقل للطلاب"),
            [this] { return SeftaRoutes::create(SeftaOwnerRoutes::transportFees, SeftaPaymentScheduleArgs{m_schools}); });
    addCard(SeftaIcon::Calendar, SeftaTone::blue46, QStringLiteral("الإعدادات"), QStringLiteral("تحديد تواريخ الدفعات للطلاب بدون إرسال إشعارات"),
            [this] { return SeftaRoutes::create(SeftaTuitionRoutes::paymentSchedule, SeftaPaymentScheduleArgs{m_schools}); });
    addCard(SeftaIcon::Checklist, SeftaTone::teal44, QStringLiteral("السجل اليومي"), QStringLiteral("استلامات اليوم وتسليم الأموال للمؤسسة"),
            [this, key] {
                return SeftaRoutes::create(SeftaTuitionRoutes::dailyAccountant,
                                           SeftaDailyAccountantArgs{m_schools, m_scope.activeAccountingSchoolId(), key, false});
            });
    addCard(SeftaIcon::Pdf, SeftaTheme::seed, QStringLiteral("ملخص اليوم"), QStringLiteral("كل عمليات الحسابات حسب اليوم مع PDF"),
            [this] { return SeftaRoutes::create(SeftaTuitionRoutes::dailySummary, SeftaDailySummaryArgs{m_schools, m_scope.activeAccountingSchoolId()}); });
    addCard(SeftaIcon::Info, SeftaTone::blue38, QStringLiteral("حول البرنامج"), QStringLiteral("معلومات تطبيق سفتا والتواصل"),
            [] { return SeftaRoutes::create(SeftaShellRoutes::about); });
    addCard(SeftaIcon::Groups, SeftaTone::green59, QStringLiteral("طلابي"), QStringLiteral("أعداد الطلاب في المدارس المرتبطة بك"),
            [this] { return SeftaRoutes::create(SeftaOwnerRoutes::studentsStats, SeftaPaymentScheduleArgs{m_schools}); });

    auto *home = new SeftaScreenBackground(m_stack, 0.022, 1.18);
    // Made after the cards, so addCard() cannot register workspace actions itself; the
    // showSchools() call below does it once the host's controller exists.
    m_host = new AccountsDesktopTabsHost(true, home, this);
    outer->addWidget(m_host, 1);

    // The refund card has nothing to open while the owner has no school.
    showSchools({});
    // showSchools() ends by revealing the cards, so the spinner is put back until the first real
    // delivery or an error.
    m_stack->setCurrentIndex(0);
    // Only the owner's own school records are asked for (the server's rules would hide the others anyway).
    const QStringList ids = m_scope.schoolIds();
    // A source supplied by the caller replaces the store query. Whichever is used, its rows still
    // go through ownSchools() in showSchools().
    auto source = sources.schools ? sources.schools : [ids] {
        SeftaStreamFilters filters;
        filters.documentIds = ids;
        return SeftaDocumentStore::streamCollection(QStringLiteral("schools"), filters);
    };
    // Covers both making the stream and subscribing to it, so a failure thrown on the spot ends on
    // the same error pane as one reported later by the stream.
    try {
        m_subscription = source().listen(
            this, [this](const QList<QJsonObject> &rows) { showSchools(rows); },
            [this](const std::exception_ptr &e) { showStreamError(seftaErrorMessage(e)); });
    } catch (...) {
        showStreamError(seftaErrorMessage(std::current_exception()));
    }
}

// Adds to three lists that must stay in step: the openers, the icon and colour pairs, and the
// grid's tiles. showSchools() reads all three with one index, so a tile added to the grid any
// other way would shift the taps.
void InvestorHomePage::addCard(SeftaIcon icon, QRgb accent, const QString &cardTitle, const QString &subtitle,
                               std::function<QWidget *()> build)
{
    QPointer<InvestorHomePage> self(this);
    // The grid serves as context because it sits inside the workspace host, which makes the page
    // open as a tab. The guarded pointer turns a tap into nothing once the home is gone, as copies
    // of this opener are also held by the controller.
    auto open = [self, cardTitle, build] {
        if (self)
            openInvestorPage(self->m_grid, cardTitle, build);
    };
    m_open << open;
    m_looks << qMakePair(icon, accent);
    m_grid->addTile(new SeftaHomeTile(icon, QColor::fromRgba(accent), cardTitle, subtitle, open));
}

QList<SeftaHomeTile *> InvestorHomePage::cards() const
{
    return m_grid->tiles();
}

// Runs once with no rows during construction and again for each delivery, so every step has to
// bear repetition. The list is stored first because the reminder, the header and the card builders
// all depend on it.
void InvestorHomePage::showSchools(const QList<QJsonObject> &rows)
{
    m_schools = m_scope.ownSchools(rows);
    if (m_reminder)
        m_reminder->setSchools(m_schools);
    if (m_header->subtitleText())
        m_header->subtitleText()->setText(InvestorHomeScope::headerSubtitle(int(m_schools.size())));
    // Every card registers its action with the workspace, so the sidebar and the add menu offer the same pages.
    AccountsDesktopTabsController *controller = m_host ? m_host->controller() : nullptr;
    const QList<SeftaHomeTile *> tiles = cards();
    for (int i = 0; i < tiles.size(); ++i) {
        // Only the refund card can be inert. It gets an empty tap and is not registered while
        // there are no schools, so its action first joins the workspace with the first school and
        // stands after the others, which were registered during construction.
        const bool inert = i == kRefundCard && m_schools.isEmpty();
        tiles.at(i)->setOnTap(inert ? std::function<void()>() : m_open.at(i));
        if (controller && !inert)
            controller->registerAction(QColor::fromRgba(m_looks.at(i).second), m_looks.at(i).first, m_open.at(i), tiles.at(i)->title());
    }
    // The refund card counts the refunds of the owner's schools live; followed again when the schools change.
    QStringList ids;
    for (const QJsonObject &school : std::as_const(m_schools))
        ids << school.value(QLatin1String("_documentId")).toString();
    // A delivery that changes only other fields, such as a name, keeps the running count. The
    // comparison includes order, so the same ids in another sequence restart it. During
    // construction the ids are empty, and the branch merely leaves the count unset.
    if (m_refunds && tiles.size() > kRefundCard && (ids != m_refundSchoolIds || !m_refundCount)) {
        m_refundSchoolIds = ids;
        delete m_refundCount;
        m_refundCount = nullptr;
        if (!ids.isEmpty()) {
            // The count belongs to the page and the tile to the grid, so the callback may outlive
            // the tile and checks it before writing the subtitle.
            QPointer<SeftaHomeTile> tile(tiles.at(kRefundCard));
            m_refundCount = new RefundCountBadge(ids, [tile](int count, double sum) {
                if (tile)
                    tile->setSubtitle(RefundCountBadge::subtitleFor(count, sum));
            }, this, m_refunds);
        }
    }
    // Also brings the cards back after an error, if the stream delivers again.
    m_stack->setCurrentIndex(2);
}

// Replaces whatever is shown, even cards already loaded, with the message; m_schools is left as it
// was.
void InvestorHomePage::showStreamError(const QString &message)
{
    qDebug().noquote() << "Investor home schools error: " + message;
    m_error->setText(schoolsErrorPrefix + message);
    m_stack->setCurrentIndex(1);
}

QCoro::Task<> InvestorHomePage::signOut()
{
    // Reset before the wait, since the flag is kept outside this page and would otherwise hold its
    // value past the sign-out.
    seftaAccountsLastCompactView() = false;
    co_await SeftaSignOut::run(this, m_context.signOut);
}

// --- The accounts explorer ---

InvestorAccountsPage::InvestorAccountsPage(QList<QJsonObject> schools, QString investorKey, bool readOnly, QWidget *parent)
    : QWidget(parent), m_schools(std::move(schools)), m_investorKey(std::move(investorKey)), m_readOnly(readOnly)
{
    setObjectName(QStringLiteral("InvestorAccountsPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *body = new QWidget;
    body->setMaximumWidth(1320);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(14);
    // Two columns from 900 px of grid width, one below; both grids share the rule.
    auto columns = [](int width) { return width >= 900 ? 2 : 1; };

    auto *servicesTitle = new QLabel(QStringLiteral("الخدمات الحالية"), body);
    servicesTitle->setFont(SeftaTheme::font(SeftaTextSize::heading, QFont::Bold));
    column->addWidget(servicesTitle);
    auto *services = new TuitionCardGrid(columns, body);
    // Adds a card to a grid and to m_cards. Only TuitionChoiceCard objects may go into m_cards,
    // because cardTitles() and card() cast its entries without checking.
    auto addService = [&](TuitionCardGrid *grid, const QColor &accent, SeftaIcon icon, const QString &t, const QString &s,
                          std::function<void()> tap) {
        auto *card = new TuitionChoiceCard(accent, icon, t, s, std::move(tap), 118);
        grid->addCard(card);
        m_cards << card;
    };
    QPointer<InvestorAccountsPage> self(this);
    // Makes a tap handler that builds the route's arguments when tapped. The route is held by
    // reference, so pass only long-lived route objects like the ones below; a temporary would be
    // gone by the time of the tap.
    auto pushLater = [self](const SeftaPageRoute<SeftaPaymentScheduleArgs> &route) {
        return [self, &route] {
            if (self)
                SeftaRoutes::open(self, route, SeftaPaymentScheduleArgs{self->m_schools});
        };
    };
    addService(services, QColor::fromRgba(SeftaTone::sky48), SeftaIcon::Pdf, QStringLiteral("سجل المدفوعات"),
               QStringLiteral("المبالغ المستلمة والمصروفة حسب الشخص"), pushLater(SeftaOwnerRoutes::paymentRegistry));
    addService(services, QColor::fromRgba(SeftaTheme::seed), SeftaIcon::Payments, QStringLiteral("رواتب المدرسين"),
               QStringLiteral("إضافة المدرسين وتسجيل الرواتب الشهرية"), pushLater(SeftaOwnerRoutes::teacherSalaries));
    column->addWidget(services);

    auto *row = new QHBoxLayout;
    auto *choose = new QLabel(QStringLiteral("اختر المدرسة"), body);
    choose->setFont(SeftaTheme::font(SeftaTextSize::heading, QFont::Bold));
    row->addWidget(choose);
    auto *pill = new QLabel(QString::number(m_schools.size()) + QStringLiteral(" مدرسة"), body);
    pill->setObjectName(QStringLiteral("schoolCountPill"));
    SeftaLook::set(pill, SeftaBox().ground(SeftaTone::amber95v2).ink(SeftaTone::orange36).radius(SeftaRadius::chip)
            .padding(3, 10));
    row->addWidget(pill);
    row->addStretch(1);
    column->addLayout(row);

    auto *schoolGrid = new TuitionCardGrid(columns, body);
    const QColor amber = QColor::fromRgba(SeftaTone::amber72);
    auto addSchool = [&](const QJsonObject &school) {
        addService(schoolGrid, amber, SeftaIcon::School, nameOf(school), QStringLiteral("اضغط لاختيار الصف ثم الشعبة ثم الطالب"),
                   [self, school] { if (self) self->openSchool(school); });
    };
    // The placeholder has no tap action but still enters m_cards, so cardTitles() lists it like
    // the rest.
    if (m_schools.isEmpty()) {
        auto *none = new TuitionChoiceCard(QColor::fromRgba(SeftaTone::slate66v2), SeftaIcon::SchoolOff, noSchools, {}, {}, 118);
        schoolGrid->addCard(none);
        m_cards << none;
    } else {
        addSchool(m_schools.first());
    }
    // Added between the first school and the others, so it is always the second card: schools A,
    // B, C give A, this card, B, C, and no schools give the placeholder, then this card.
    addService(schoolGrid, QColor::fromRgba(SeftaTheme::seed), SeftaIcon::Tree, QStringLiteral("فتح فايل"),
               QStringLiteral("حسب المدرسة والصف والشعبة • المبالغ المستلمة والاسترجاع"), pushLater(SeftaOwnerRoutes::fileFees));
    // Starts at 1 because the first school is already placed; with none or one the loop does not
    // run.
    for (int i = 1; i < m_schools.size(); ++i)
        addSchool(m_schools.at(i));
    column->addWidget(schoolGrid);
    column->addStretch(1);

    // The body is limited to 1320 px, so on a wider page the spare width falls on both sides of it
    // and the content stays centred.
    auto *centre = new QHBoxLayout;
    centre->addWidget(body, 1);
    frame.column->addLayout(centre);
}

QStringList InvestorAccountsPage::cardTitles() const
{
    QStringList out;
    for (QWidget *c : m_cards)
        out << static_cast<TuitionChoiceCard *>(c)->title();
    return out;
}

// Returns the first card with exactly this title, or null. Schools sharing a name, or lacking one,
// share a title, and only the earliest of them can be reached this way.
QWidget *InvestorAccountsPage::card(const QString &cardTitle) const
{
    for (QWidget *c : m_cards)
        if (static_cast<TuitionChoiceCard *>(c)->title() == cardTitle)
            return c;
    return nullptr;
}

// Passes the tapped school's id and name together with the page's whole school list, the investor
// key and the read-only flag, so the opened page keeps the mode this one was built with.
void InvestorAccountsPage::openSchool(const QJsonObject &school)
{
    SeftaSchoolAccountsArgs args;
    args.readOnly = m_readOnly;
    args.schoolId = json::text(school.value(QLatin1String("_documentId")));
    args.schoolName = nameOf(school);
    args.investorKey = m_investorKey;
    args.desktopSchools = m_schools;
    SeftaRoutes::open(this, SeftaTuitionRoutes::schoolAccounts, args);
}

#include "moc_investor_home_page.cpp"
