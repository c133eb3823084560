/*
 * Builds the teacher's landing page in its constructor and turns each click into an opened route,
 * the account sheet or the sign-out question. Cards whose target needs a profile get their action
 * from withFreshProfile, which awaits freshProfile and then opens the route; the other cards open
 * theirs at once. The session user id and the users record come from two replaceable functions,
 * filled with SeftaDocumentStore calls when left empty. The context given at construction is never
 * changed afterwards and feeds the greeting, the school scope and the fallback profile.
 */
#include "pages/teacher_home/teacher_home_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "core/sefta_error.h"
#include "widgets/home/account_switcher_sheet.h"
#include "widgets/common/sefta_sign_out.h"
#include "services/auth/profile_school_scope.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/admin_routes.h"
#include "shell/routes/shell_routes.h"
#include "shell/routes/teacher_workspace_routes.h"
#include "shell/routes/timetables_routes.h"
#include "style/sefta_brand_assets.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/home/school_count_badge.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/home/sefta_home_app_bar.h"
#include "widgets/home/sefta_home_frame.h"
#include "widgets/home/sefta_home_tile.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Upper bound for the width of the scrolled column, handed to SeftaHomeScroll::make.
constexpr int kContentMaxWidth = 1360;
using namespace SeftaTeacherWorkspaceRoutes;

} // namespace

// toVariant() turns a stored number into text as well, so a fullName of 12 gives "12", where
// QJsonValue::toString() would give an empty string.
QString TeacherHomePage::teacherName(const QJsonObject &profile)
{
    const QJsonValue full = profile.value(QLatin1String("fullName"));
    if (!full.isUndefined() && !full.isNull())
        return full.toVariant().toString();
    const QJsonValue name = profile.value(QLatin1String("name"));
    if (!name.isUndefined() && !name.isNull())
        return name.toVariant().toString();
    return QStringLiteral("مدرس");
}

// Delegates with empty sources, which the other constructor replaces by the store's functions.
TeacherHomePage::TeacherHomePage(const SeftaHomeContext &context, QWidget *parent) : TeacherHomePage(context, Sources{}, parent)
{
}

TeacherHomePage::TeacherHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent)
    : QWidget(parent), m_context(context), m_sources(std::move(sources))
{
    // Each source is filled on its own, so a caller may replace one and keep the default of the
    // other. After these two checks both can be called without testing them again.
    if (!m_sources.sessionUserId)
        m_sources.sessionUserId = [] { return SeftaDocumentStore::currentUserId(); };
    if (!m_sources.readUser)
        m_sources.readUser = [](QString uid) { return SeftaDocumentStore::get(QStringLiteral("users"), std::move(uid)); };

    setObjectName(QStringLiteral("TeacherHomePage"));
    setLayoutDirection(Qt::RightToLeft);

    const SeftaHomeTop top = SeftaHomeTop::make(title);
    QWidget *content = top.content;
    QVBoxLayout *column = top.column;
    m_chatButton = top.bar->addAction(SeftaIcon::Chat, QStringLiteral("مراسلات الطلاب"), QStringLiteral("studentChat"));
    m_switchButton = top.bar->addAction(SeftaIcon::SwitchAccount, QStringLiteral("تبديل الحساب"), QStringLiteral("switchAccount"));
    m_signOutButton = top.bar->addAction(SeftaIcon::Logout, QStringLiteral("تسجيل خروج"), QStringLiteral("signOut"));
    // Opens the chat with the schools of the profile the page was built with; unlike the profile
    // cards it reads nothing first.
    connect(m_chatButton, &QToolButton::clicked, this, [this] { SeftaRoutes::open(this, schoolChat, {schoolScope()}); });
    new SchoolCountBadge(schoolScope(), m_chatButton);
    connect(m_switchButton, &QToolButton::clicked, this, [this] { showAccountSwitcher(); });
    connect(m_signOutButton, &QToolButton::clicked, this, [this] { confirmSignOut(); });

    const SeftaHomeScroll ready = SeftaHomeScroll::make(kContentMaxWidth, {28, 16, 28, 16}, content);
    QWidget *host = ready.column;
    column->addWidget(ready.scroll, 1);

    auto *list = new QVBoxLayout(host);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);

    // The mark has to exist before the header, which takes it as an argument. Its callback opens
    // the same sheet as the switch button in the bar.
    m_mark = new SeftaHeaderMark(QStringLiteral("teacherHeaderMark"), QStringLiteral("تبديل الحساب"),
                                 {18, {0.5, 0.5, 0.5, 0.5}, {9, 9, 44, 44}, {2, 40, 20, 20}, 3},
                                 [this] { showAccountSwitcher(); });
    m_header = new SeftaRoleHeader(teacherName(m_context.profile), roleLabel, headerSubtitle, SeftaIcon::Presenter, m_mark, host);
    list->addWidget(m_header);
    list->addSpacing(18);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *titleIcon = new QLabel(host);
    titleIcon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Insights, 24, QColor::fromRgb(SeftaTheme::seed)));
    titleRow->addWidget(titleIcon);
    auto *titleText = new QLabel(sectionTitle, host);
    titleText->setObjectName(QStringLiteral("teacherHomeSectionTitle"));
    titleText->setFont(SeftaTheme::font(SeftaTextSize::headline, QFont::Bold));
    titleRow->addWidget(titleText, 1);
    list->addLayout(titleRow);
    list->addSpacing(12);

    // The grid must be set before the first addTile call, since addTile writes to m_grid.
    m_grid = new SeftaHomeTileGrid(host);
    m_grid->setSpacing(14);
    m_grid->setTileAspect(1.42);
    // The wider limit is tested first: 1180 gives 4 columns, 1179 and 900 give 3, and 899 gives 2.
    m_grid->setColumnsForWidth([](int width) { return width >= 1180 ? 4 : width >= 900 ? 3 : 2; });
    list->addWidget(m_grid);

    // A card that passes a profile on goes through withFreshProfile. The timetable, lesson plans
    // and about cards pass none, so they open directly and work without a read of the users
    // record.
    addTile(SeftaIcon::Tree, SeftaTone::blue46, QStringLiteral("المدارس والصفوف والشعب"), QStringLiteral("إدارة الطلاب، الدرجات، الحضور، والسلوك"),
            withFreshProfile([this](const QJsonObject &p) { SeftaRoutes::open(this, SeftaAdminRoutes::schools, {p}); }));
    addTile(SeftaIcon::Calendar, SeftaTone::violet34, QStringLiteral("جدول المدرس"), QStringLiteral("تنظيم الحصص والمدارس والأوقات"),
            [this] { SeftaRoutes::open(this, SeftaTimetableRoutes::teacherWeek); });
    addTile(SeftaIcon::Presenter, SeftaTone::green59, QStringLiteral("التحضير والامتحانات والكوزات"),
            QStringLiteral("إضافة تحضير أو امتحان أو كوز حسب الصف والشعبة والمادة"), [this] { SeftaRoutes::open(this, lessonPlans); });
    addTile(SeftaIcon::NotificationAdd, SeftaTone::red60, QStringLiteral("إرسال إشعار للطلاب"), QStringLiteral("إرسال إشعار إلى صف كامل أو شعبة محددة"),
            withFreshProfile([this](const QJsonObject &p) { SeftaRoutes::open(this, groupNotification, {p}); }));
    addTile(SeftaIcon::Insights, SeftaTone::cyan56, QStringLiteral("إضافة درجات"), QStringLiteral("إضافة وتحديث درجات الطلاب"),
            withFreshProfile([this](const QJsonObject &p) { SeftaRoutes::open(this, marksFlow, {p}); }));
    // This card and the next one open the same route; only the mode tells the quick flow which of
    // its two paths to take.
    addTile(SeftaIcon::Person, SeftaTone::purple45, QStringLiteral("السلوك"), QStringLiteral("اختيار المدرسة والمادة ثم إرسال سلوك للطالب"),
            withFreshProfile([this](const QJsonObject &p) { SeftaRoutes::open(this, quickFlow, {p, QuickFlowMode::Behavior}); }));
    addTile(SeftaIcon::Checklist, SeftaTone::teal55, QStringLiteral("الحضور والنشاط"), QStringLiteral("تسجيل حضور وتحضير ونشاط الطلاب"),
            withFreshProfile([this](const QJsonObject &p) { SeftaRoutes::open(this, quickFlow, {p, QuickFlowMode::Attendance}); }));
    addTile(SeftaIcon::Pdf, SeftaTone::red48v2, QStringLiteral("كل موادي PDF"), QStringLiteral("ملف واحد، وكل مادة وصف وشعبة تبدأ بصفحة مستقلة"),
            withFreshProfile([this](const QJsonObject &p) { SeftaRoutes::open(this, allMarksPdf, {p}); }));
    addTile(SeftaIcon::Info, SeftaTone::orange57, QStringLiteral("حول البرنامج"), QStringLiteral("بيانات الإنشاء والتواصل ومعلومات التطبيق"),
            [this] { SeftaRoutes::open(this, SeftaShellRoutes::about); });

    list->addSpacing(4);
    // The committee card is placed in the column and not in the grid, so tiles() does not return
    // it and committeeCard() is the way to reach it. The grid's aspect does not size it either,
    // hence the fixed height below.
    m_committee = new SeftaHomeTile(SeftaIcon::Gavel, QColor::fromRgba(SeftaTone::indigo41), committeeTitle, committeeSubtitle,
                                    withFreshProfile([this](const QJsonObject &p) { SeftaRoutes::open(this, committeeHub, {p}); }), host);
    m_committee->setObjectName(QStringLiteral("teacherCommitteeCard"));
    m_committee->setFixedHeight(120);
    list->addWidget(m_committee);

    list->addSpacing(18);
    m_footer = new QLabel(footer, host);
    m_footer->setObjectName(QStringLiteral("teacherHomeFooter"));
    m_footer->setAlignment(Qt::AlignCenter);
    m_footer->setWordWrap(true);
    m_footer->setFont(SeftaTheme::font(SeftaTextSize::body, QFont::DemiBold));
    SeftaLook::set(m_footer, SeftaBox().ink(SeftaTone::slate48));
    list->addWidget(m_footer);
    // The stretch takes up spare height, so the cards stay at the top when the window is taller
    // than the content.
    list->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SeftaScreenBackground(content, 0.022, 1.18, this));
}

// Unlike teacherName, this skips an empty value: with uid "" and teacherId "t7" the result is
// "t7". A missing key also turns into empty text and falls through to the next one.
QString TeacherHomePage::teacherId() const
{
    for (const char *key : {"uid", "teacherId"}) {
        const QString v = m_context.profile.value(QLatin1String(key)).toVariant().toString();
        if (!v.isEmpty())
            return v;
    }
    return m_sources.sessionUserId();
}

// Derived from the profile given at construction, so schools added to the stored record later do
// not show up here until the page is built again.
QStringList TeacherHomePage::schoolScope() const
{
    return ProfileSchoolScope::ids(m_context.profile);
}

// Gives the new tile to the grid and returns it, so a caller can adjust it further. The tile gets
// no parent here.
SeftaHomeTile *TeacherHomePage::addTile(SeftaIcon icon, QRgb accent, const QString &tileTitle, const QString &subtitle,
                                        std::function<void()> action)
{
    auto *tile = new SeftaHomeTile(icon, QColor::fromRgba(accent), tileTitle, subtitle, std::move(action));
    m_grid->addTile(tile);
    return tile;
}

QList<SeftaHomeTile *> TeacherHomePage::tiles() const
{
    return m_grid->tiles();
}

// Everything needed is copied out of the page before the read: once the coroutine is suspended the
// page may be destroyed, and nothing after the co_await touches a member. A stored record replaces
// the page's profile as a whole; the two are not merged.
QCoro::Task<QJsonObject> TeacherHomePage::freshProfile()
{
    const QJsonObject own = m_context.profile;
    const QString uid = m_sources.sessionUserId();
    // Without a session user there is no record to ask for, so the reader is not called.
    if (uid.isEmpty())
        co_return own;
    const auto read = m_sources.readUser;
    const std::optional<QJsonObject> stored = co_await read(uid);
    co_return stored ? *stored : own;
}

// Wraps an opener into a click action that reads the profile first and then calls the opener with
// it. The read takes time, so the page is held through a QPointer and tested again after the wait,
// both on success and on failure.
std::function<void()> TeacherHomePage::withFreshProfile(std::function<void(const QJsonObject &)> open)
{
    return [this, open = std::move(open)] {
        QPointer<TeacherHomePage> self(this);
        SeftaPageTask::run(this, nullptr, [self, open]() -> QCoro::Task<> {
            if (!self)
                co_return;
            QJsonObject profile;
            // The failure is caught here so that the message carries the page's own prefix. The
            // opener is then not called, so no page is opened with the older profile in place of
            // the fresh one.
            try {
                profile = co_await self->freshProfile();
            } catch (...) {
                if (self)
                    SeftaMessageBar::show(self, profileFailedPrefix + seftaErrorMessage(std::current_exception()));
                co_return;
            }
            // A page left meanwhile opens nothing.
            if (!self || !self->isVisible())
                co_return;
            open(profile);
        });
    };
}

// Shared by the button in the bar and the header mark.
void TeacherHomePage::showAccountSwitcher()
{
    AccountSwitcherSheet::show(this, switcherRoles());
}

// The page does not end the session itself: it passes the context's signOut, together with the
// question, to SeftaSignOut::run and waits for that to finish.
QCoro::Task<> TeacherHomePage::confirmSignOut()
{
    co_await SeftaSignOut::run(this, m_context.signOut,
                               SeftaSignOut::question(signOutMessage, QStringLiteral("خروج"), QStringLiteral("TeacherSignOutConfirm")));
}

#include "moc_teacher_home_page.cpp"
