/*
 * Builds the founder's home and the list of schools that leads to the financial register. The
 * home's constructor lays out the header, the tiles and an empty school list, then starts
 * loadSchools, which reads rows through the injected source and hands them to showSchools. That
 * step filters and sorts the rows, gives the tiles their actions and fills the list, so no tile
 * has an action before a load has succeeded. The grid's tiles, m_needsFound and m_open are filled
 * together by addTile and share one index. The coroutines watch the page through a QPointer,
 * because it may be destroyed while they wait.
 */
#include "pages/founder_home/founder_home_page.h"

#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/home/account_switcher_sheet.h"
#include "widgets/common/sefta_sign_out.h"
#include "widgets/common/student_page_parts.h"
#include "widgets/tuition/refund_count_badge.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/oversight_routes.h"
#include "shell/routes/tuition_routes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/home/sefta_home_app_bar.h"
#include "widgets/home/sefta_home_frame.h"
#include "widgets/home/sefta_home_tile.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kContentMaxWidth = 1100;

// Stays empty when neither key holds a name, so that showSchools sorts by real names only; the
// generic word for a nameless school is put in by shownName, at display time.
QString schoolName(const QJsonObject &school)
{
    QString name = json::text(school.value(QLatin1String("name")));
    if (name.isEmpty())
        name = json::text(school.value(QLatin1String("schoolName")));
    return name;
}

QString shownName(const QJsonObject &school)
{
    const QString name = schoolName(school);
    return name.isEmpty() ? QStringLiteral("مدرسة") : name;
}

// The default school source. The ids are taken by value because a coroutine may outlive its
// caller's variables: a reference could dangle once the read suspends.
QCoro::Task<QList<QJsonObject>> schoolsByIds(QStringList ids)
{
    SeftaDocumentQuery query;
    query.documentIds = ids;
    QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("schools"), query);
    co_return rows;
}

} // namespace

// Delegates with the document store as the school source and an empty refund source, which leaves
// RefundCountBadge to its own default.
FounderHomePage::FounderHomePage(const SeftaHomeContext &context, QWidget *parent)
    : FounderHomePage(context, SchoolSource(schoolsByIds), {}, parent)
{
}

FounderHomePage::FounderHomePage(const SeftaHomeContext &context, SchoolSource source, RefundSource refunds, QWidget *parent)
    : QWidget(parent), m_context(context), m_source(std::move(source)), m_schoolIds(schoolIdsOf(context.profile)),
      m_founderKey(founderKeyOf(context.profile))
{
    setObjectName(QStringLiteral("FounderHomePage"));
    setLayoutDirection(Qt::RightToLeft);

    const SeftaHomeTop top = SeftaHomeTop::make(title);
    QWidget *content = top.content;
    m_switchButton = top.bar->addAction(SeftaIcon::SwitchAccount, QStringLiteral("تبديل الحساب"), QStringLiteral("switchAccount"));
    m_signOutButton = top.bar->addAction(SeftaIcon::Logout, QStringLiteral("تسجيل الخروج"), QStringLiteral("signOut"));
    connect(m_switchButton, &QToolButton::clicked, this, [this] { AccountSwitcherSheet::show(this); });
    connect(m_signOutButton, &QToolButton::clicked, this, [this] { signOut(); });

    // Loading until the linked schools have been read; a failed read says why and can be tried again.
    QWidget *list = nullptr;
    QVBoxLayout *items = nullptr;
    m_state = top.stateBody(kContentMaxWidth, {20, 8, 20, 28}, 16, &list, &items);
    m_state->setRetry([this] { loadSchools(); });
    // The header starts with the no-schools subtitle; showSchools replaces it once the rows are
    // known. Its mark opens the same account switcher as the app bar's button.
    m_header = new SeftaRoleHeader(displayNameOf(context.profile), roleLabel, noSchoolsSubtitle, SeftaIcon::Shield,
                                   new SeftaHeaderMark(QStringLiteral("founderAccountTile"), QStringLiteral("تبديل الحساب"),
                                                       {16, {0.5, 0.5, 4.5, 4.5}, {8, 8, 42, 42}, {38, 38, 22, 22}, 4},
                                                       [this] { AccountSwitcherSheet::show(this); }),
                                   list);
    items->addWidget(m_header);

    m_grid = new SeftaHomeTileGrid(list);
    m_grid->setColumnsForWidth([](int) { return 2; });
    m_grid->setSpacing(14);
    m_grid->setTileHeight(150);
    items->addWidget(m_grid);
    // Tiles that need only the ids capture this copy, which is complete already. The two that need
    // the found schools capture the page instead and read m_schools when tapped, because that list
    // is still empty here and is filled by a later load.
    const QStringList ids = m_schoolIds;
    addTile(SeftaIcon::Insights, SeftaTone::blue46, QStringLiteral("الملخص المالي"), QStringLiteral("ملخص مالي لكل المدارس المرتبطة"),
            true, [this] { SeftaRoutes::open(this, SeftaOversightRoutes::founderFinancialSummary, {m_schools, m_founderKey}); });
    addTile(SeftaIcon::Analytics, SeftaTone::green59, QStringLiteral("نسبة النجاح"), QStringLiteral("حسب المدرس والمادة وحقل الدرجات"),
            false, [this, ids] { SeftaRoutes::open(this, SeftaOversightRoutes::successRates, {ids}); });
    addTile(SeftaIcon::Visibility, SeftaTheme::seed, QStringLiteral("سجل تغيير الدرجات"),
            QStringLiteral("تعديل وحذف واستبدال الدرجات - عرض فقط"), false,
            [this, ids] { SeftaRoutes::open(this, SeftaMarksRoutes::supervisorGradeChanges, {ids, m_founderKey, false}); });
    addTile(SeftaIcon::Delete, SeftaTone::red48v2, QStringLiteral("سجل حذف الدفعات"), QStringLiteral("كل عمليات حذف دفعات الطلبة"), false,
            [this, ids] { SeftaRoutes::open(this, SeftaOversightRoutes::deletedPayments, {ids}); });
    // This must stay the fifth tile added: showRefunds finds it by index 4. Its line shows zero
    // refunds until the badge reports the first totals.
    addTile(SeftaIcon::Payments, SeftaTone::orange57, QStringLiteral("المبالغ المسترجعة"), RefundCountBadge::subtitleFor(0, 0), false,
            [this, ids] {
                SeftaRoutes::open(this, SeftaTuitionRoutes::refundSchools, {ids, QStringLiteral("المبالغ المسترجعة"), false});
            });
    addTile(SeftaIcon::Wallet, SeftaTone::teal55, QStringLiteral("السجل المالي"), QStringLiteral("يومي وشهري • معاينة وطباعة وتقارير"),
            true, [this] { SeftaRoutes::open(this, SeftaOversightRoutes::founderAccountingSchools, {m_schools, m_founderKey}); });

    items->addWidget(seftaHomeHeading(schoolsHeading, list));
    m_schoolList = new QVBoxLayout;
    m_schoolList->setSpacing(10);
    items->addLayout(m_schoolList);
    items->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SeftaScreenBackground(content, 0.035, 0.92, this));
    // Comes after the tiles, since the badge's callback ends in showRefunds, which looks the
    // refund tile up in the grid.
    attachRefundBadge(std::move(refunds));
    // Must come last. The coroutine runs at once up to its first real wait, and with no linked ids
    // it never waits: showSchools then runs inside this constructor and uses the header, the grid
    // and the list layout.
    loadSchools();
}

QStringList FounderHomePage::schoolIdsOf(const QJsonObject &profile)
{
    QStringList ids;
    const QJsonValue value = profile.value(QLatin1String("schoolIds"));
    if (!value.isArray())
        return ids;
    // Duplicates are kept here. An entry of spaces is dropped because the trim comes before the
    // test: " a ", " ", "b" gives "a", "b".
    for (const QJsonValue &v : value.toArray()) {
        const QString id = json::text(v).trimmed();
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

QString FounderHomePage::founderKeyOf(const QJsonObject &profile)
{
    QString key = json::text(profile.value(QLatin1String("uid"))).trimmed();
    // The uid is trimmed before this test, so one made of spaces also falls through to the
    // document id.
    if (key.isEmpty())
        key = json::text(profile.value(QLatin1String("_documentId"))).trimmed();
    return key;
}

QString FounderHomePage::displayNameOf(const QJsonObject &profile)
{
    for (const char *key : {"fullName", "name"}) {
        const QString text = json::text(profile.value(QLatin1String(key)));
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("المؤسس");
}

void FounderHomePage::addTile(SeftaIcon icon, QRgb accent, const QString &tileTitle, const QString &subtitle,
                              bool needsFoundSchools, std::function<void()> open)
{
    // One entry goes into each list per tile, in the same order as the grid. showSchools pairs
    // them by index, so a tile added to the grid in another way would shift the actions or run
    // past the end of the lists.
    m_needsFound << needsFoundSchools;
    m_open << std::move(open);
    // The tile gets no action yet; showSchools sets it when the schools are known.
    m_grid->addTile(new SeftaHomeTile(icon, QColor::fromRgba(accent), tileTitle, subtitle));
}

QList<SeftaHomeTile *> FounderHomePage::tiles() const
{
    return m_grid->tiles();
}

void FounderHomePage::showRefunds(int count, double sum)
{
    // QList::value gives null when there is no fifth tile, so the call then does nothing. The
    // index depends on the order of the addTile calls in the constructor.
    if (SeftaHomeTile *tile = tiles().value(4))
        tile->setSubtitle(RefundCountBadge::subtitleFor(count, sum));
}

// The refund tile follows the live refunds of the profile's schools while the home is shown.
void FounderHomePage::attachRefundBadge(RefundSource refunds)
{
    // With no linked schools there is nothing to total, so no badge is made and the tile keeps its
    // zero line.
    if (m_schoolIds.isEmpty())
        return;
    QPointer<FounderHomePage> self(this);
    new RefundCountBadge(m_schoolIds, [self](int count, double sum) {
        if (self)
            self->showRefunds(count, sum);
    }, this, std::move(refunds));
}

// Also the retry action of the state view. Each run ends in one of three ways: the error view, the
// content view through showSchools, or nothing when the page has gone meanwhile.
QCoro::Task<> FounderHomePage::loadSchools()
{
    QPointer<FounderHomePage> self(this);
    m_state->showLoading();
    QList<QJsonObject> found;
    // A profile without ids skips the source and goes on with an empty result, so it ends on the
    // no-schools card and not on an error.
    if (!m_schoolIds.isEmpty()) {
        try {
            const QStringList ids = m_schoolIds;
            found = co_await m_source(ids);
        } catch (...) {
            const QString message = seftaErrorMessage(std::current_exception());
            // The page may have been destroyed during the read, and m_state with it, so the
            // members are touched only after this test. After a failure m_schools and the tiles
            // stay as they were.
            if (self) {
                m_state->showError(loadErrorPrefix + message);
            }
            co_return;
        }
    }
    // The same test for the successful path: showSchools is a member call and needs the page
    // alive.
    if (!self)
        co_return;
    showSchools(found);
}

void FounderHomePage::showSchools(const QList<QJsonObject> &rows)
{
    // The source's answer is not taken as it comes. A row is kept only if its id is one the
    // profile lists, and only the first row of an id counts. For ids a, b and rows b, a, b, c, the
    // first b and the a are kept. Blank ids were dropped from the profile, so a row with an empty
    // id cannot match.
    const QSet<QString> wanted(m_schoolIds.begin(), m_schoolIds.end());
    QList<QJsonObject> kept;
    QSet<QString> seen;
    for (const QJsonObject &school : rows) {
        const QString id = json::text(school.value(QLatin1String("_documentId")));
        if (wanted.contains(id) && !seen.contains(id)) {
            seen.insert(id);
            kept << school;
        }
    }
    // Compares names by character code, not by locale rules. Schools without a name compare as
    // empty and come first, and equal names keep the order of the source.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return schoolName(a) < schoolName(b); });
    // Stored before the tiles are enabled below, because the financial summary and register tiles
    // read m_schools at the moment of the tap.
    m_schools = kept;
    m_loaded = true;
    if (SeftaClampedText *subtitle = m_header->subtitleText())
        subtitle->setText(kept.isEmpty() ? noSchoolsSubtitle : QString::number(kept.size()) + QStringLiteral(" مدارس مرتبطة"));

    // The tiles over the profile's ids work whenever it lists some; those over the found schools only when some were
    // found.
    const QList<SeftaHomeTile *> all = tiles();
    // Example: the profile lists two ids but no row was found. The four tiles over the ids open
    // their pages, while the financial summary and the financial register get an empty function,
    // which also removes an action set by an earlier load.
    for (int i = 0; i < all.size(); ++i) {
        const bool enabled = m_needsFound.at(i) ? !kept.isEmpty() : !m_schoolIds.isEmpty();
        all[i]->setOnTap(enabled ? m_open.at(i) : std::function<void()>());
    }

    // Rows of an earlier load are deleted later, from the event loop, and a Qt layout drops a
    // widget's item when the widget is destroyed. Clearing the list right away keeps the dying
    // cards out of schoolRows and out of the loop that fills the layout.
    for (QWidget *row : std::as_const(m_schoolRows))
        row->deleteLater();
    m_schoolRows.clear();
    QWidget *host = m_schoolList->parentWidget();
    if (kept.isEmpty()) {
        QWidget *card = seftaHomeInfoCard(SeftaIcon::SchoolOff, noSchoolsCard, {}, host);
        card->setObjectName(QStringLiteral("founderNoSchool"));
        m_schoolRows << card;
    }
    for (const QJsonObject &school : kept) {
        QWidget *card = seftaHomeInfoCard(SeftaIcon::School, shownName(school), schoolLine, host);
        card->setObjectName(QStringLiteral("founderSchoolRow"));
        m_schoolRows << card;
    }
    for (QWidget *row : std::as_const(m_schoolRows))
        m_schoolList->addWidget(row);
    // Shown last, so that the loading view gives way to finished content.
    m_state->showContent();
}

// Reads the texts back from the cards on the page and not from m_schools, so it reports what is
// displayed. A card without a label named cardTitle is left out.
QStringList FounderHomePage::schoolRows() const
{
    QStringList out;
    for (QWidget *row : m_schoolRows)
        if (auto *label = row->findChild<QLabel *>(QStringLiteral("cardTitle")))
            out << label->text();
    return out;
}

QCoro::Task<> FounderHomePage::signOut()
{
    // A founder signs out at the first tap, without a question.
    QPointer<FounderHomePage> self(this);
    try {
        // Calling an empty std::function throws, which would be shown as a failed sign-out;
        // without a handler the tap does nothing.
        if (m_context.signOut)
            co_await m_context.signOut();
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        // Signing out may take the page away before the failure arrives, and the message bar needs
        // a living page.
        if (self)
            SeftaMessageBar::show(this, SeftaSignOut::failedText + message);
    }
}

// --- the founder's financial register ----------------------------------------------------------------------------------

FounderAccountingSchoolsPage::FounderAccountingSchoolsPage(QList<QJsonObject> schools, QString founderKey, QWidget *parent)
    : QWidget(parent), m_schools(std::move(schools)), m_founderKey(std::move(founderKey))
{
    setObjectName(QStringLiteral("FounderAccountingSchoolsPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *content = new QWidget;
    content->setMaximumWidth(760);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(16, 12, 16, 16);
    list->setSpacing(8);
    // The rows keep the order of the list handed in, which the home has already filtered and
    // sorted. With no schools the page shows only its frame.
    for (int i = 0; i < m_schools.size(); ++i) {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new SeftaIconBadge(SeftaIcon::Wallet, SeftaTheme::colorScheme().primary, 40, box));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new SeftaClampedText(shownName(m_schools.at(i)), 2, box);
        name->setObjectName(QStringLiteral("schoolName"));
        name->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
        texts->addWidget(name);
        auto *sub = new SeftaClampedText(line, 2, box);
        sub->setFont(SeftaTheme::font(SeftaTextSize::body));
        sub->setColor(QColor::fromRgba(SeftaTone::slate48));
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(box);
        chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, QColor::fromRgba(SeftaTone::slate67)));
        row->addWidget(chevron);
        // The card remembers an index and not the school itself. That holds because m_schools is
        // not changed after the constructor.
        list->addWidget(StudentPageParts::card(box, [this, i] { openSchool(i); }));
    }
    auto *centre = new QHBoxLayout;
    centre->addWidget(content, 1);
    frame.column->addLayout(centre);
    frame.column->addStretch(1);
}

// The method is public, so an index outside the list is possible and is ignored.
void FounderAccountingSchoolsPage::openSchool(int index)
{
    if (index < 0 || index >= m_schools.size())
        return;
    const QString id = json::text(m_schools.at(index).value(QLatin1String("_documentId")));
    // The whole list travels with the chosen id, so the register page receives the founder's other
    // schools as well.
    SeftaRoutes::open(this, SeftaTuitionRoutes::dailyAccountant, {m_schools, id, m_founderKey, true});
}

#include "moc_founder_home_page.cpp"
