#include "pages/committee/exam_committee_home_page.h"

#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "widgets/committee/exam_committee_visuals.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/home/account_switcher_sheet.h"
#include "widgets/common/sefta_sign_out.h"
#include "services/auth/user_record.h"
#include "services/auth/saved_account.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/exam_schedules_routes.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/oversight_routes.h"
#include "shell/routes/results_routes.h"
#include "shell/routes/school_routes.h"
#include "shell/routes/statistics_routes.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/home/sefta_home_app_bar.h"
#include "widgets/home/sefta_home_frame.h"
#include "widgets/home/sefta_home_tile.h"
#include "widgets/home/sefta_school_chooser.h"

#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kContentMaxWidth = 1100;
constexpr int kGradeChangesTile = 5;

// A card the committee taps: the whole frame reacts.
class TapFrame : public QFrame
{
public:
    explicit TapFrame(std::function<void()> onTap, QWidget *parent = nullptr) : QFrame(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (m_onTap && rect().contains(mapFromGlobal(QCursor::pos())))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

QLabel *wrapped(const QString &text, const SeftaBox &look, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    SeftaLook::set(label, look);
    return label;
}

} // namespace

ExamCommitteeHomePage::ExamCommitteeHomePage(const SeftaHomeContext &context, QWidget *parent)
    : ExamCommitteeHomePage(context, Sources{}, parent)
{
}

ExamCommitteeHomePage::ExamCommitteeHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent)
    : QWidget(parent), m_context(context), m_sources(std::move(sources)),
      m_schoolIds(ExamCommitteeService::schoolIdsFromProfile(context.profile)),
      m_viewerId(m_sources.signedInUid ? *m_sources.signedInUid : SeftaDocumentStore::currentUserId())
{
    if (!m_sources.schoolOptions)
        m_sources.schoolOptions = [](QJsonObject p) { return ExamCommitteeService::schoolOptionsForProfile(std::move(p)); };
    if (!m_sources.pendingUnlocks)
        m_sources.pendingUnlocks = [](QString uid) { return ExamCommitteeService::committeePendingUnlockCount(std::move(uid)); };
    setObjectName(QStringLiteral("ExamCommitteeHomePage"));
    setLayoutDirection(Qt::RightToLeft);

    const SeftaHomeTop top = SeftaHomeTop::make(title);
    QWidget *content = top.content;
    m_switchButton = top.bar->addAction(SeftaIcon::SwitchAccount, QStringLiteral("تبديل أو إضافة حساب"), QStringLiteral("switchAccount"));
    m_signOutButton = top.bar->addAction(SeftaIcon::Logout, QStringLiteral("تسجيل الخروج"), QStringLiteral("signOut"));
    connect(m_switchButton, &QToolButton::clicked, this, [this] { showAccountSwitcher(); });
    connect(m_signOutButton, &QToolButton::clicked, this, [this] { signOut(); });

    QWidget *list = nullptr;
    QVBoxLayout *items = nullptr;
    m_state = top.stateBody(kContentMaxWidth, {20, 8, 20, 28}, 0, &list, &items);

    // The school feature links: the school area's strip once it is registered, else the committee's two timetable
    // links; nothing without a school.
    m_linksSlot = new QVBoxLayout;
    m_linksSlot->setContentsMargins(0, 0, 0, 12);
    items->addLayout(m_linksSlot);
    m_timetableLinks = new QWidget(list);
    m_timetableLinks->setObjectName(QStringLiteral("committeeTimetableLinks"));
    auto *links = new QHBoxLayout(m_timetableLinks);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(10);
    m_quizLink = new QPushButton(QStringLiteral("جدول الكوزات"), m_timetableLinks);
    m_quizLink->setObjectName(QStringLiteral("quizTimetables"));
    m_examLink = new QPushButton(QStringLiteral("جدول الامتحانات"), m_timetableLinks);
    m_examLink->setObjectName(QStringLiteral("examTimetables"));
    for (QPushButton *b : {m_quizLink, m_examLink}) {
        b->setProperty("seftaVariant", QStringLiteral("outlined"));
        b->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Calendar, 18, QColor::fromRgba(SeftaTone::sky44))));
        links->addWidget(b);
    }
    links->addStretch(1);
    connect(m_quizLink, &QPushButton::clicked, this, [this] { openTimetables(QStringLiteral("quiz")); });
    connect(m_examLink, &QPushButton::clicked, this, [this] { openTimetables(QStringLiteral("exam")); });
    m_linksSlot->addWidget(m_timetableLinks);

    // The header card: the committee's name, its schools and their number, revealed at once.
    auto *hero = new ExamCommitteeHeroCard(committeeName(context.profile), linkedSchoolsText(context.profile), int(m_schoolIds.size()));
    m_heroSubtitle = hero->subtitleLabel();
    m_heroCount = hero->countLabel();
    m_hero = hero;
    items->addWidget(new ExamCommitteeReveal(hero, 0, list));
    items->addSpacing(16);

    // The unlock requests card, shown only while requests wait.
    auto *unlock = new TapFrame([this] { openUnlockRequests(); }, list);
    unlock->setObjectName(QStringLiteral("unlockRequestsCard"));
    SeftaLook::set(unlock, SeftaSheet()
        .rule(QStringLiteral("QFrame#unlockRequestsCard"), SeftaBox().radius(SeftaRadius::large)
            .ground(SeftaTone::green95).border(SeftaTone::green81)));
    auto *unlockRow = new QHBoxLayout(unlock);
    unlockRow->setContentsMargins(16, 12, 16, 12);
    unlockRow->setSpacing(12);
    auto *unlockIcon = new QLabel(unlock);
    unlockIcon->setPixmap(SeftaIcons::pixmap(SeftaIcon::LockOpen, 32, QColor::fromRgba(SeftaTone::green46)));
    unlockRow->addWidget(unlockIcon);
    auto *unlockText = new QVBoxLayout;
    unlockText->addWidget(wrapped(unlockTitle, SeftaBox().ink(SeftaTone::green35).textSize(SeftaTextSize::title).bold(), unlock));
    m_unlockLine = wrapped(QString(), SeftaBox().ink(SeftaTone::green46).textSize(SeftaTextSize::body), unlock);
    m_unlockLine->setObjectName(QStringLiteral("unlockLine"));
    unlockText->addWidget(m_unlockLine);
    unlockRow->addLayout(unlockText, 1);
    auto *arrow = new QLabel(unlock);
    arrow->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, QColor::fromRgba(SeftaTone::green46)));
    unlockRow->addWidget(arrow);
    unlock->hide();
    m_unlockCard = unlock;
    items->addWidget(new ExamCommitteeReveal(unlock, 120, list));
    items->addSpacing(12);

    // The twelve tiles.
    m_grid = new SeftaHomeTileGrid(list);
    m_grid->setObjectName(QStringLiteral("committeeTiles"));
    m_grid->setColumnsForWidth([this](int) { return columnsForWidth(width()); });
    m_grid->setSpacing(10);
    m_grid->setTileAspect(1.22);
    items->addWidget(m_grid);
    items->addStretch(1);
    const QStringList ids = m_schoolIds;
    const QJsonObject profile = context.profile;
    addTile(SeftaIcon::Groups, QStringLiteral("معلومات المدرسين"), QStringLiteral("المدرسون والمواد"),
            [this, ids] { SeftaRoutes::open(this, SeftaCommitteeRoutes::teachersInfo, {ids}); });
    addTile(SeftaIcon::Analytics, QStringLiteral("نسب النجاح"), QStringLiteral("حسب المدرس والمادة"),
            [this, ids] { SeftaRoutes::open(this, SeftaOversightRoutes::successRates, {ids}); });
    addTile(SeftaIcon::Insights, QStringLiteral("نشاط المواد"), QStringLiteral("تحضير وامتحانات ودرجات"),
            [this, ids] { SeftaRoutes::open(this, SeftaStatisticsRoutes::subjectsActivity, {ids}); });
    addTile(SeftaIcon::School, QStringLiteral("درجات الطلاب"), QStringLiteral("الصف والشعبة والطالب وتطبيق القرار"),
            [this, profile] { SeftaRoutes::open(this, SeftaResultRoutes::studentGrades, {profile, false, QStringLiteral("درجات الطلاب")}); });
    addTile(SeftaIcon::Calendar, QStringLiteral("الخطط اليومية"), QStringLiteral("تحديد المدرسين واستلام الخطط اليومية"),
            [this, profile] { SeftaRoutes::open(this, SeftaCommitteeRoutes::dailyPlans, {profile}); });
    addTile(SeftaIcon::Checklist, gradeChangesTitle, gradeChangesSubtitle,
            [this, ids] { SeftaRoutes::open(this, SeftaMarksRoutes::supervisorGradeChanges, {ids, m_viewerId, true}); });
    addTile(SeftaIcon::Calendar, QStringLiteral("الخطط السنوية"), QStringLiteral("حالة التسليم والملفات والتحليل"),
            [this, ids] { SeftaRoutes::open(this, SeftaCommitteeRoutes::annualPlans, {ids}); });
    addTile(SeftaIcon::Calendar, QStringLiteral("الخطط الشهرية"), QStringLiteral("طلب، متابعة، تحليل وإصلاح"),
            [this, profile] { SeftaRoutes::open(this, SeftaCommitteeRoutes::monthlyPlans, {profile}); });
    addTile(SeftaIcon::Analytics, QStringLiteral("متابعة التقدم حسب الخطط"), QStringLiteral("وين لازم يوصل المدرس ووين واصل فعلياً"),
            [this, ids] { SeftaRoutes::open(this, SeftaCommitteeRoutes::plansAnalysis, {ids, QStringLiteral("تحليل الخطط الشهرية")}); });
    addTile(SeftaIcon::Chat, QStringLiteral("مراسلات المدرسين"), QStringLiteral("محادثة مباشرة مع المدرسين حسب المدرسة"),
            [this, profile] { SeftaRoutes::open(this, SeftaCommitteeRoutes::teacherInbox, {profile}); });
    addTile(SeftaIcon::Presenter, QStringLiteral("أسئلة المدرسين"), QStringLiteral("أرشيف السنوات السابقة والمقارنة"),
            [this, profile] { SeftaRoutes::open(this, SeftaCommitteeRoutes::questionArchive, {profile}); });
    addTile(SeftaIcon::Edit, QStringLiteral("تسليم الأسئلة"), QStringLiteral("المسلّمون وغير المسلّمين"),
            [this, profile] { SeftaRoutes::open(this, SeftaCommitteeRoutes::questionDelivery, {profile}); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ExamCommitteeAnimatedBackground(content, 0.045, this));

    m_timetableLinks->setVisible(!m_schoolIds.isEmpty());
    embedOtherAreas();
    if (!m_viewerId.trimmed().isEmpty()) {
        try {
            m_unlocks = m_sources.pendingUnlocks(m_viewerId).listen(
                this, [this](int n) { showPendingUnlocks(n); },
                // A failing count shows as no count: the card stays hidden; the reason is not the committee's to act on.
                [this](const std::exception_ptr &) { showPendingUnlocks(0); });
        } catch (...) {
            showPendingUnlocks(0);
        }
    }
    loadSchools();
}

QString ExamCommitteeHomePage::committeeName(const QJsonObject &profile)
{
    const UserRecord user = UserRecord::fromJson(profile);
    const QString full = user.fullName();
    if (!full.isEmpty())
        return full;
    const QString name = user.name();
    return name.isEmpty() ? ExamCommitteeService::defaultName : name;
}

QString ExamCommitteeHomePage::linkedSchoolsText(const QJsonObject &profile)
{
    return linkedSchoolsPrefix + ExamCommitteeService::stringList(profile.value(QStringLiteral("schoolNames"))).join(QStringLiteral("، "));
}

QColor ExamCommitteeHomePage::accentForTitle(const QString &title)
{
    if (title.contains(QStringLiteral("سنوية")))
        return QColor::fromRgba(SeftaTone::violet48);
    if (title.contains(QStringLiteral("شهرية")))
        return QColor::fromRgba(SeftaTone::sky54);
    if (title.contains(QStringLiteral("تحليل")))
        return QColor::fromRgba(SeftaTone::teal51);
    if (title.contains(QStringLiteral("مراسلات")))
        return QColor::fromRgba(SeftaTone::green46);
    if (title.contains(QStringLiteral("الأسئلة")) || title.contains(QStringLiteral("أسئلة")))
        return QColor::fromRgba(SeftaTone::orange63);
    if (title.contains(QStringLiteral("الدرجات")))
        return QColor::fromRgba(SeftaTone::red45);
    if (title.contains(QStringLiteral("النجاح")))
        return QColor::fromRgba(SeftaTone::purple43);
    if (title.contains(QStringLiteral("نشاط")))
        return QColor::fromRgba(SeftaTone::teal59);
    return QColor::fromRgba(SeftaTone::sky44);
}

QString ExamCommitteeHomePage::badgeText(int count)
{
    if (count < 1)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

void ExamCommitteeHomePage::addTile(SeftaIcon icon, const QString &tileTitle, const QString &subtitle, std::function<void()> open)
{
    auto *tile = new SeftaHomeTile(icon, accentForTitle(tileTitle), tileTitle, subtitle);
    if (!m_schoolIds.isEmpty())
        tile->setOnTap(open);
    m_open << std::move(open);
    m_grid->addTile(tile);
    auto *badge = new QLabel(tile);
    badge->setObjectName(QStringLiteral("tileBadge"));
    // "99+" reads left to right whatever the page's direction.
    badge->setLayoutDirection(Qt::LeftToRight);
    badge->setTextFormat(Qt::PlainText);
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumSize(22, 22);
    SeftaLook::set(badge, SeftaBox().ground(SeftaTone::red48v2).ink(SeftaTone::white).radius(SeftaRadius::round(22))
            .padding(0, 5).textSize(SeftaTextSize::caption).bold());
    badge->hide();
    m_badges << badge;
}

QList<SeftaHomeTile *> ExamCommitteeHomePage::tiles() const
{
    return m_grid->tiles();
}

SeftaHomeTile *ExamCommitteeHomePage::gradeChangesTile() const
{
    return m_grid->tiles().value(kGradeChangesTile);
}

void ExamCommitteeHomePage::showPendingUnlocks(int count)
{
    m_unlockCard->setVisible(count >= 1);
    m_unlockLine->setText(count >= 1 ? QString::number(count) + unlockLineSuffix : QString());
}

void ExamCommitteeHomePage::showUnseenGradeChanges(int count)
{
    SeftaHomeTile *tile = gradeChangesTile();
    QLabel *badge = m_badges.value(kGradeChangesTile);
    if (!tile || !badge)
        return;
    tile->setSubtitle(count >= 1 ? QString::number(count) + unreadChangesSuffix : gradeChangesSubtitle);
    badge->setText(count > 99 ? QStringLiteral("\u202A99+\u202C") : badgeText(count));
    badge->adjustSize();
    badge->move(tile->width() - badge->width() - 10, 10);
    badge->setVisible(count >= 1);
}

void ExamCommitteeHomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_grid->updateGeometry();
    for (qsizetype i = 0; i < m_badges.size(); ++i)
        if (SeftaHomeTile *tile = m_grid->tiles().value(i))
            m_badges.at(i)->move(tile->width() - m_badges.at(i)->width() - 10, 10);
}

// The school feature links and the grade-change badge come from their own areas; each is placed only once its area
// has registered it.
void ExamCommitteeHomePage::embedOtherAreas()
{
    if (m_schoolIds.isEmpty())
        return;
    if (SeftaRoutes::isRegistered(SeftaSchoolRoutes::featureLinks.name())) {
        m_featureLinks = SeftaRoutes::create(SeftaSchoolRoutes::featureLinks, {m_schoolIds, ExamCommitteeService::committeeRole});
        m_linksSlot->insertWidget(0, m_featureLinks);
        m_timetableLinks->hide();
    }
    if (SeftaRoutes::isRegistered(SeftaMarksRoutes::gradeChangesBadge.name())) {
        QPointer<ExamCommitteeHomePage> guard(this);
        m_badge = SeftaRoutes::create(SeftaMarksRoutes::gradeChangesBadge, {m_schoolIds, m_viewerId, [guard](int unseen) {
                                                                                if (guard)
                                                                                    guard->showUnseenGradeChanges(unseen);
                                                                            }});
        m_badge->setParent(this);
        m_badge->hide();
    }
}

QCoro::Task<> ExamCommitteeHomePage::loadSchools()
{
    QPointer<ExamCommitteeHomePage> self(this);
    const QJsonObject profile = m_context.profile;
    auto source = m_sources.schoolOptions;
    SeftaStateView::Work work = [self, profile, source]() -> QCoro::Task<> {
        const QJsonObject asked = profile;
        const QList<CommitteeSchoolOption> options = co_await source(asked);
        if (self)
            self->m_options = options;
    };
    const QString prefix = schoolsErrorPrefix;
    const bool loaded = co_await m_state->load(std::move(work), prefix);
    Q_UNUSED(loaded);
}

QCoro::Task<> ExamCommitteeHomePage::openTimetables(QString scheduleType)
{
    QPointer<ExamCommitteeHomePage> self(this);
    QStringList names;
    for (const CommitteeSchoolOption &o : std::as_const(m_options))
        names << o.name;
    const std::optional<int> chosen = co_await SeftaSchoolChooser::choose(this, names);
    if (!self || !chosen || *chosen < 0 || *chosen >= m_options.size())
        co_return;
    const CommitteeSchoolOption school = m_options.at(*chosen);
    SeftaRoutes::open(this, SeftaExamScheduleRoutes::schoolTimetables, {school.id, school.name, scheduleType});
}

void ExamCommitteeHomePage::openUnlockRequests()
{
    SeftaRoutes::open(this, SeftaCommitteeRoutes::monthlyEditRequests, {});
}

void ExamCommitteeHomePage::showAccountSwitcher()
{
    AccountSwitcherSheet::show(this, QSet<QString>{SeftaRoles::manager, SeftaRoles::investor, SeftaRoles::examCommittee});
}

QCoro::Task<> ExamCommitteeHomePage::signOut()
{
    // The committee's home signs out at the first press.
    std::function<QCoro::Task<>()> run = m_context.signOut;
    const bool ran = co_await SeftaSignOut::run(this, std::move(run));
    Q_UNUSED(ran);
}

#include "moc_exam_committee_home_page.cpp"
