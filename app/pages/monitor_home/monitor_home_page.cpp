/*
 * Builds the monitor's dashboard once in the constructor and then lets one live stream of school
 * records drive it. Without an investor key the stream is followed at once; with one, the owner
 * scope sync is awaited first, and the ids it brings replace the profile's. A stream answer goes
 * through showSchools, which narrows the records to the scope, arms or disarms the cards, redraws
 * the school rows and, when the ids changed, recreates the widgets of other areas. m_visibleIds is
 * the shared state: card taps, feature links and badge take their ids from it.
 */
#include "pages/monitor_home/monitor_home_page.h"

#include "style/sefta_tones.h"
#include "shell/routes/tuition_routes.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/home/account_switcher_sheet.h"
#include "widgets/common/sefta_sign_out.h"
#include "services/auth/firebase_auth.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/attendance_routes.h"
#include "shell/routes/lessons_routes.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/notices_routes.h"
#include "shell/routes/plans_routes.h"
#include "shell/routes/results_routes.h"
#include "shell/routes/school_routes.h"
#include "shell/routes/statistics_routes.h"
#include "shell/routes/student_routes.h"
#include "shell/routes/teachers_routes.h"
#include "style/sefta_brand_assets.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/home/sefta_home_app_bar.h"
#include "widgets/home/sefta_home_frame.h"
#include "widgets/home/sefta_home_tile.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kContentMaxWidth = 1100;

// Gives the default viewer id: the signed-in user's uid, or an empty string when there is no user
// or the lookup throws. The exception has to stop here, because the constructor calls this from
// its initialiser list and the page would otherwise not be built.
QString sessionUid()
{
    try {
        if (const auto user = FirebaseAuth(false).currentUser())
            return user->uid();
    } catch (...) {
        // No backend client yet: nobody signed in.
    }
    return {};
}

} // namespace

MonitorHomePage::MonitorHomePage(const SeftaHomeContext &context, QWidget *parent)
    : MonitorHomePage(context, Sources{}, parent)
{
}

// An unset member of sources selects the live default, so one source can be replaced and the
// others left alone. signedInUid is tested for being set, not for having text: a given empty id is
// kept and the session is not asked.
MonitorHomePage::MonitorHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent)
    : QWidget(parent), m_context(context), m_scope(context.profile),
      m_viewerId(sources.signedInUid ? *sources.signedInUid : sessionUid())
{
    setObjectName(QStringLiteral("MonitorHomePage"));
    setLayoutDirection(Qt::RightToLeft);
    // Stored as a function because the stream is opened later, in followSchools, possibly after
    // the sync has ended.
    m_schoolSource = sources.schools ? sources.schools
                                     : [] { return SeftaDocumentStore::streamCollection(QStringLiteral("schools")); };

    const SeftaHomeTop top = SeftaHomeTop::make(title);
    QWidget *content = top.content;
    m_switchButton = top.bar->addAction(SeftaIcon::SwitchAccount, QStringLiteral("تبديل الحساب"), QStringLiteral("switchAccount"));
    m_signOutButton = top.bar->addAction(SeftaIcon::Logout, QStringLiteral("تسجيل الخروج"), QStringLiteral("signOut"));
    connect(m_switchButton, &QToolButton::clicked, this, [this] { showAccountSwitcher(); });
    // The task signOut returns is dropped here: a QCoro task starts at once and runs on without
    // its handle.
    connect(m_signOutButton, &QToolButton::clicked, this, [this] { signOut(); });

    // Loading until the schools stream brings its first answer; a failed stream says why.
    QWidget *list = nullptr;
    QVBoxLayout *items = nullptr;
    m_state = top.stateBody(kContentMaxWidth, {20, 8, 20, 28}, 16, &list, &items);
    // Keeps the place above the header for the feature links, which rebuildEmbedded creates after
    // the first schools answer.
    m_linksSlot = new QVBoxLayout;
    m_linksSlot->setContentsMargins(0, 0, 0, 0);
    items->addLayout(m_linksSlot);
    m_header = new SeftaRoleHeader(m_scope.displayName(), roleLabel, m_scope.headerSubtitle(), SeftaIcon::Visibility,
                                   new SeftaHeaderMark(QStringLiteral("monitorAccountTile"), QStringLiteral("تبديل الحساب"),
                                                       {16, {0.5, 0.5, 4.5, 4.5}, {8, 8, 42, 42}, {38, 38, 22, 22}, 4},
                                                       [this] { showAccountSwitcher(); }),
                                   list);
    items->addWidget(m_header);
    items->addWidget(seftaHomeHeading(statisticsHeading, list));

    m_grid = new SeftaHomeTileGrid(list);
    m_grid->setColumnsForWidth([](int) { return 2; });
    m_grid->setSpacing(14);
    m_grid->setTileHeight(150);
    items->addWidget(m_grid);
    // Read once and copied into the notice card's opener, so that page gets the name the profile
    // had when this one was built.
    const QString senderName = m_scope.displayName();
    // The order of the addCard calls matters: a tile's position is also its index into m_cardOpen.
    // The openers receive the ids visible at the time of the tap.
    addCard(SeftaIcon::People, SeftaTone::blue46, QStringLiteral("أداء المدرسين"), QStringLiteral("معلومات المدرسين ونسب النجاح"),
            [this](const QStringList &ids) { SeftaRoutes::open(this, SeftaTeacherRoutes::monitorPerformance, {ids}); });
    addCard(SeftaIcon::Insights, SeftaTone::teal55, QStringLiteral("نشاط المواد"), QStringLiteral("تحضير وامتحانات ودرجات"),
            [this](const QStringList &ids) { SeftaRoutes::open(this, SeftaStatisticsRoutes::subjectsActivity, {ids}); });
    addCard(SeftaIcon::Checklist, SeftaTone::cyan56, QStringLiteral("الحضور والغياب"), QStringLiteral("سجل الإدارة حسب التاريخ والصفوف"),
            [this](const QStringList &ids) { SeftaRoutes::open(this, SeftaAttendanceRoutes::monitorStudents, {ids}); });
    addCard(SeftaIcon::School, SeftaTone::green59, QStringLiteral("نتائج الطلاب"), QStringLiteral("بطاقات النتائج والقرار - مشاهدة وطباعة فقط"),
            [this](const QStringList &ids) {
                // This route takes a profile-like object instead of a bare id list, so visible ids
                // A and B are passed as an object whose schoolIds array holds A and B.
                SeftaRoutes::open(this, SeftaResultRoutes::studentGrades,
                                  {QJsonObject{{QStringLiteral("schoolIds"), QJsonArray::fromStringList(ids)}}, true, resultsTitle});
            });
    addCard(SeftaIcon::Calendar, SeftaTone::orange57, QStringLiteral("الخطة"), QStringLiteral("اليومية والشهرية والسنوية - عرض وطباعة"),
            [this](const QStringList &ids) { SeftaRoutes::open(this, SeftaPlanRoutes::monitorPlans, {ids}); });
    addCard(SeftaIcon::NotificationAdd, SeftaTone::pink49, QStringLiteral("إرسال إشعار للطلاب"), QStringLiteral("صف أو شعبة أو طالب محدد"),
            [this, senderName](const QStringList &ids) {
                SeftaRoutes::open(this, SeftaNoticeRoutes::monitorStudents, {ids, senderName});
            });
    addCard(SeftaIcon::Groups, SeftaTheme::seed, QStringLiteral("مستوى الطالب"), QStringLiteral("المستوى وآخر ظهور الطالب"),
            [this](const QStringList &ids) { SeftaRoutes::open(this, SeftaStudentRoutes::monitorLevels, {ids}); });
    addCard(SeftaIcon::Check, SeftaTone::indigo41, QStringLiteral("حضور المدرسين"), QStringLiteral("حاضر وغائب ومجموع الأيام المسجلة"),
            [this](const QStringList &ids) { SeftaRoutes::open(this, SeftaAttendanceRoutes::monitorTeacherSummary, {ids}); });
    addCard(SeftaIcon::Lock, SeftaTone::orange47, QStringLiteral("قفل التحضير"), QStringLiteral("فتح وقفل إرسال التحضير والكوز"),
            [this](const QStringList &ids) { SeftaRoutes::open(this, SeftaLessonRoutes::monitorPreparationLock, {ids}); });
    // The tenth addCard call, hence index 9, which gradeChangesCard looks up. A card inserted
    // before it would shift that index and move the highlight to another tile.
    addCard(SeftaIcon::Visibility, SeftaTheme::seed, QStringLiteral("سجل الدرجات"), QStringLiteral("عرض سجل تغييرات الدرجات فقط"),
            [this](const QStringList &ids) {
                SeftaRoutes::open(this, SeftaMarksRoutes::supervisorGradeChanges, {ids, m_viewerId, false});
            });
    addCard(SeftaIcon::Payments, SeftaTone::orange59, QStringLiteral("المبالغ المسترجعة للطلاب"), QStringLiteral("عدد ومجموع المبالغ المسترجعة لكل مدرسة"),
            [this](const QStringList &ids) { SeftaRoutes::open(this, SeftaTuitionRoutes::refundSchools, {ids, {}, false}); });

    items->addWidget(seftaHomeHeading(schoolsHeading, list));
    m_schoolList = new QVBoxLayout;
    m_schoolList->setSpacing(10);
    items->addLayout(m_schoolList);
    auto *note = seftaHomeInfoCard(SeftaIcon::Visibility, closingNote, {}, list);
    note->setObjectName(QStringLiteral("monitorClosingNote"));
    items->addWidget(note);
    items->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SeftaScreenBackground(content, 0.022, 1.18, this));
    m_state->showLoading();
    // Puts the no-school card in place from the start, so schoolRows returns its text even before
    // the first answer. m_schoolList must already sit in the page's layout, since its parent
    // widget becomes the parent of the rows.
    rebuildSchoolRows({});

    // A monitor of an owner follows the school records once the server has brought its scope in line (the records it
    // may read are those of its own record's schools); one with schools of its own follows them at once.
    if (m_scope.investorKey().isEmpty()) {
        // There is no sync to wait for, so it counts as done; m_ownerIds stays unset and scopeIds
        // yields the profile's own schoolIds.
        m_syncDone = true;
        followSchools();
    } else {
        auto sync = sources.syncOwnerScope ? sources.syncOwnerScope : [] { return MonitorScopeService::syncOwnerScope(); };
        // The callable is moved into the coroutine's parameter and so lives in its frame during
        // the await, after this local is gone.
        syncScopeThenFollowSchools(std::move(sync));
    }
}

// Waits for the owner's scope, stores it and then opens the stream. If the owner is found with
// schools B and C, scopeIds gives B and C even when the profile lists A. If the owner is not
// found, has no schools or the sync throws, m_ownerIds stays unset and A is used. The stream is
// opened in all of these cases, so a failed sync does not hold the page back.
QCoro::Task<> MonitorHomePage::syncScopeThenFollowSchools(std::function<QCoro::Task<MonitorOwnerScope>()> sync)
{
    // The page can be closed while the sync is awaited, so the answer is collected in a local and
    // members are touched after this pointer has been checked.
    QPointer<MonitorHomePage> self(this);
    std::optional<QStringList> ownerIds;
    try {
        const MonitorOwnerScope owner = co_await sync();
        if (owner.ownerFound && !owner.ownerSchoolIds.isEmpty())
            ownerIds = owner.ownerSchoolIds;
    } catch (...) {
        // The page goes on with the profile's schools; the reason is kept in the log.
        qDebug().noquote() << "Monitor scope sync error: " + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // Must be set before followSchools, because showSchools filters the first answer by scopeIds,
    // which reads it.
    self->m_ownerIds = ownerIds;
    // Says that the sync has ended, not that it succeeded; a failure gets here too.
    self->m_syncDone = true;
    self->followSchools();
}

void MonitorHomePage::followSchools()
{
    // Opening the stream can fail by throwing right here or later through the error callback; both
    // ways end in showStreamError.
    try {
        m_schools = m_schoolSource().listen(
            this, [this](const QList<QJsonObject> &rows) { showSchools(rows); },
            [this](const std::exception_ptr &e) { showStreamError(seftaErrorMessage(e)); });
    } catch (...) {
        showStreamError(seftaErrorMessage(std::current_exception()));
    }
}

// Appends opener and tile together, so entry i of m_cardOpen belongs to tile i. The tile gets no
// tap handler yet; showSchools sets it once there are visible schools.
void MonitorHomePage::addCard(SeftaIcon icon, QRgb accent, const QString &title, const QString &subtitle,
                              std::function<void(const QStringList &)> open)
{
    m_cardOpen << std::move(open);
    m_grid->addTile(new SeftaHomeTile(icon, QColor::fromRgba(accent), title, subtitle));
}

QList<SeftaHomeTile *> MonitorHomePage::cards() const
{
    return m_grid->tiles();
}

// Depends on the order of the addCard calls in the constructor. value gives null for a shorter
// list, and rebuildEmbedded relies on the card being there.
SeftaHomeTile *MonitorHomePage::gradeChangesCard() const
{
    return m_grid->tiles().value(9);
}

// Takes a full set of school records and brings cards, rows and embedded widgets in line with it.
// With scope A, B, C and records for A and C, two ids remain, in the order of the school names.
void MonitorHomePage::showSchools(const QList<QJsonObject> &schools)
{
    const QList<QJsonObject> visible = MonitorSchoolScope::visibleSchools(schools, scopeIds());
    QStringList ids;
    for (const QJsonObject &school : visible)
        ids << json::text(school.value(QLatin1String("_documentId")));
    // Compared before both members are overwritten. The m_loaded part covers a first answer
    // without a visible school: its ids equal the initial empty list, yet the embedded widgets
    // still have to be created. As ids follow name order, a rename that reorders the schools also
    // counts as a change.
    const bool changed = ids != m_visibleIds || !m_loaded;
    m_visibleIds = ids;
    m_loaded = true;
    const QList<SeftaHomeTile *> tiles = cards();
    for (int i = 0; i < tiles.size(); ++i) {
        if (ids.isEmpty()) {
            // Takes away a handler set by an earlier answer, for when the schools that were
            // visible have gone.
            tiles[i]->setOnTap({});
        } else {
            // Captures the index and not the ids, so a tap uses the m_visibleIds of that moment.
            tiles[i]->setOnTap([this, i] { m_cardOpen.at(i)(m_visibleIds); });
        }
    }
    // Redrawn even when the ids are unchanged, since a school's name may have changed.
    rebuildSchoolRows(visible);
    if (changed)
        rebuildEmbedded();
    // Also replaces an error view, so an answer that follows a stream error brings the page back.
    m_state->showContent();
}

// Changes the state view alone: the visible ids, the rows and m_loaded keep their last values.
void MonitorHomePage::showStreamError(const QString &message)
{
    qDebug().noquote() << "Monitor home schools error: " + message;
    m_state->showError(schoolsErrorPrefix + message);
}

void MonitorHomePage::rebuildSchoolRows(const QList<QJsonObject> &visible)
{
    // deleteLater leaves the old rows alive until control returns to the event loop; clearing the
    // list now keeps schoolRows from reporting them.
    for (QWidget *row : std::as_const(m_schoolRows))
        row->deleteLater();
    m_schoolRows.clear();
    QWidget *host = m_schoolList->parentWidget();
    if (visible.isEmpty()) {
        QWidget *card = seftaHomeInfoCard(SeftaIcon::SchoolOff, noSchools, {}, host);
        card->setObjectName(QStringLiteral("monitorNoSchool"));
        // Kept in the same list as the school rows, so the next rebuild removes it in the same
        // way.
        m_schoolRows << card;
    } else {
        for (const QJsonObject &school : visible) {
            QWidget *card = seftaHomeInfoCard(SeftaIcon::Visibility, MonitorSchoolScope::schoolName(school), schoolLine, host);
            card->setObjectName(QStringLiteral("monitorSchoolRow"));
            m_schoolRows << card;
        }
    }
    for (QWidget *row : std::as_const(m_schoolRows))
        m_schoolList->addWidget(row);
}

QStringList MonitorHomePage::schoolRows() const
{
    QStringList out;
    for (QWidget *row : m_schoolRows) {
        // Reads the label on the card, so the result is what is shown; a row without such a label
        // is passed over.
        if (auto *label = row->findChild<QLabel *>(QStringLiteral("cardTitle")))
            out << label->text();
    }
    return out;
}

// The school feature links and the grade-change badge come from their own areas, for the visible schools; each is
// placed only once its area has registered it.
void MonitorHomePage::rebuildEmbedded()
{
    // The old links were made for the former ids. QPointer turns null on deletion, so the member
    // does not dangle when the route is not registered.
    delete m_featureLinks;
    if (SeftaRoutes::isRegistered(SeftaSchoolRoutes::featureLinks.name())) {
        m_featureLinks = SeftaRoutes::create(SeftaSchoolRoutes::featureLinks, {m_visibleIds, QStringLiteral("monitor")});
        m_linksSlot->addWidget(m_featureLinks);
    }
    delete m_badge;
    SeftaHomeTile *card = gradeChangesCard();
    // The highlight came from the badge just deleted; a new one reports its own count.
    card->setHighlighted(false);
    if (SeftaRoutes::isRegistered(SeftaMarksRoutes::gradeChangesBadge.name())) {
        // The callback is handed to the badge, so it holds a guarded pointer and does nothing once
        // the tile is gone. A count of 3 turns the highlight on, 0 turns it off.
        QPointer<SeftaHomeTile> guard(card);
        m_badge = SeftaRoutes::create(SeftaMarksRoutes::gradeChangesBadge,
                                      {m_visibleIds, m_viewerId, [guard](int unseen) {
                                           if (guard)
                                               guard->setHighlighted(unseen > 0);
                                       }});
        // The badge serves through its callback: the page owns it and keeps it hidden, and the
        // card's highlight is the visible sign.
        m_badge->setParent(this);
        m_badge->hide();
    }
}

void MonitorHomePage::showAccountSwitcher()
{
    AccountSwitcherSheet::show(this);
}

QCoro::Task<> MonitorHomePage::signOut()
{
    // Nothing of the page is used after this await, so no guard against its closing is needed.
    co_await SeftaSignOut::run(this, m_context.signOut);
}

#include "moc_monitor_home_page.cpp"
