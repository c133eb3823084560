/*
 * Builds the manager's home screen: an app bar over a stack that shows a loading, error, empty or
 * ready pane. The constructor lays out the four panes and then listens to the schools stream;
 * showSchools narrows each delivery to the manager's scope, stores it in m_visible and picks the
 * pane. Tiles use m_visible at the moment of the tap: withVisibleIds passes on the ids of all
 * those schools, while withChosenSchool first has chooseSchool settle on one. Because a page can
 * close while the chooser is open, the result is used only after checking that the page is still
 * there.
 */
#include "pages/manager_home/manager_home_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "core/sefta_error.h"
#include "widgets/home/account_switcher_sheet.h"
#include "widgets/common/sefta_sign_out.h"
#include "services/auth/firebase_auth.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/attendance_routes.h"
#include "shell/routes/grades_routes.h"
#include "shell/routes/lessons_routes.h"
#include "shell/routes/notices_routes.h"
#include "shell/routes/pdf_routes.h"
#include "shell/routes/school_routes.h"
#include "shell/routes/shell_routes.h"
#include "shell/routes/student_routes.h"
#include "shell/routes/teachers_routes.h"
#include "shell/routes/transport_routes.h"
#include "widgets/transport/transport_kit.h"
#include "style/sefta_brand_assets.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/home/sefta_home_app_bar.h"
#include "widgets/home/sefta_home_frame.h"
#include "widgets/home/sefta_home_tile.h"
#include "widgets/home/sefta_school_chooser.h"

#include <QDebug>
#include <QHBoxLayout>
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

// A failure, no signed-in user and a user without an email all give the same empty text, so
// callers need one test only. The constructor calls this only when its sources supply no email.
QString sessionEmail()
{
    try {
        if (const auto user = FirebaseAuth(false).currentUser())
            return user->email().value_or(QString());
    } catch (...) {
        // No backend client yet: no signed-in account to read.
    }
    return {};
}

// Plain text keeps Qt from reading markup in what is shown, which matters for the error label,
// whose text contains a message from outside the page. QColor::fromRgb ignores the alpha byte, so
// the ink is opaque whatever the constant holds there.
QLabel *centred(const QString &text, int size, QFont::Weight weight, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(SeftaTheme::font(size, weight));
    SeftaLook::ink(label, QColor::fromRgb(color));
    return label;
}

} // namespace

QSet<QString> ManagerHomePage::switcherRoles()
{
    return {QStringLiteral("manager"), QStringLiteral("investor"), QStringLiteral("examCommittee"), QStringLiteral("teacher")};
}

// Empty Sources select the defaults: the session's email and the stream of the schools collection.
ManagerHomePage::ManagerHomePage(const SeftaHomeContext &context, QWidget *parent)
    : ManagerHomePage(context, Sources{}, parent)
{
}

// An email supplied in sources wins even when it is empty. m_scope is complete before the body
// runs, and the empty pane and buildReady both read names, ids and email from it.
ManagerHomePage::ManagerHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent)
    : QWidget(parent), m_context(context),
      m_scope(context.profile, sources.signedInEmail ? *sources.signedInEmail : sessionEmail())
{
    setObjectName(QStringLiteral("ManagerHomePage"));
    setLayoutDirection(Qt::RightToLeft);

    const SeftaHomeTop top = SeftaHomeTop::make(title);
    QWidget *content = top.content;
    QVBoxLayout *column = top.column;
    m_switchButton = top.bar->addAction(SeftaIcon::SwitchAccount, QStringLiteral("تبديل الحساب"), QStringLiteral("switchAccount"));
    m_signOutButton = top.bar->addAction(SeftaIcon::Logout, QStringLiteral("تسجيل خروج"), QStringLiteral("signOut"));
    connect(m_switchButton, &QToolButton::clicked, this, [this] { showAccountSwitcher(); });
    connect(m_signOutButton, &QToolButton::clicked, this, [this] { confirmSignOut(); });

    // setState uses the State value as the index into this stack, so the addWidget calls below
    // must follow the order of the enum: loading 0, error 1, no school 2, ready 3. A pane inserted
    // in between shifts the later ones.
    m_stack = new QStackedWidget(content);
    column->addWidget(m_stack, 1);

    // Loading.
    m_stack->addWidget(seftaSpinnerPane(QStringLiteral("managerHomeLoading")));

    // Error.
    auto *error = new QWidget;
    auto *errorColumn = new QVBoxLayout(error);
    errorColumn->setContentsMargins(24, 24, 24, 24);
    m_errorLabel = centred({}, SeftaTextSize::field, QFont::DemiBold, SeftaTone::red40v3, error);
    m_errorLabel->setObjectName(QStringLiteral("managerHomeError"));
    auto *errorCard = new SeftaWatermarkCard(m_errorLabel, QMargins(20, 18, 20, 18), QColor::fromRgba(SeftaTone::red96),
                                             QColor::fromRgba(SeftaTone::red86), 18, {}, error);
    errorCard->setMaximumWidth(620);
    errorColumn->addWidget(errorCard, 0, Qt::AlignHCenter | Qt::AlignTop);
    errorColumn->addStretch(1);
    m_stack->addWidget(error);

    // No school.
    auto *empty = new QWidget;
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(40, 20, 40, 28);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    auto *emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(SeftaIcons::pixmap(SeftaIcon::SchoolOff, 64, QColor::fromRgba(SeftaTone::slate66)));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    auto *emptyTitle = centred(emptyHeading, SeftaTextSize::figure, QFont::Bold, SeftaTheme::nearBlack, empty);
    emptyTitle->setObjectName(QStringLiteral("managerHomeEmptyHeading"));
    emptyColumn->addWidget(emptyTitle);
    // This text and the email below are settled once from m_scope; later deliveries only decide
    // whether the pane is shown.
    m_emptyExplanation = centred(m_scope.managerSchoolIds().isEmpty() ? emptyWithoutIds : emptyWithIds, SeftaTextSize::field, QFont::Normal,
                                 SeftaTone::slate36v2, empty);
    m_emptyExplanation->setObjectName(QStringLiteral("managerHomeEmptyExplanation"));
    emptyColumn->addWidget(m_emptyExplanation);
    m_emptyEmail = centred(m_scope.managerEmail().isEmpty() ? noEmail : m_scope.managerEmail(), SeftaTextSize::field, QFont::DemiBold,
                           SeftaTheme::seed, empty);
    m_emptyEmail->setObjectName(QStringLiteral("managerHomeEmptyEmail"));
    m_emptyEmail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    emptyColumn->addWidget(m_emptyEmail);
    emptyColumn->addStretch(2);
    m_stack->addWidget(empty);

    // Header, tiles and the transport card, in a scrolling column at most 1360 wide.
    const SeftaHomeScroll ready = SeftaHomeScroll::make(kContentMaxWidth, {20, 8, 20, 28});
    // Has to run before the stream is listened to, because showSchools writes into m_header.
    buildReady(ready.column);
    m_stack->addWidget(ready.scroll);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SeftaScreenBackground(content, 0.022, 1.18, this));
    // Set before listening, so that a stream delivering at once does not have its pane covered
    // again by the loading one.
    setState(State::Loading);

    // A supplied source replaces the default stream completely, yet its rows still pass through
    // showSchools and the scope filter.
    const auto source = sources.schools ? sources.schools
                                        : [] { return SeftaDocumentStore::streamCollection(QStringLiteral("schools")); };
    // An exception thrown while the stream is opened would not reach the error callback, so the
    // catch leads it to the same pane as an error that arrives later.
    try {
        m_schools = source().listen(
            this, [this](const QList<QJsonObject> &rows) { showSchools(rows); },
            [this](const std::exception_ptr &e) { showStreamError(seftaErrorMessage(e)); });
    } catch (...) {
        showStreamError(seftaErrorMessage(std::current_exception()));
    }
}

// Fills the ready pane from top to bottom: header, tile grid, transport card, stretch. No school
// is known at this point, so the actions look the schools up when tapped and do not capture them.
void ManagerHomePage::buildReady(QWidget *host)
{
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    m_mark = new SeftaHeaderMark(QStringLiteral("managerHeaderMark"), QStringLiteral("تبديل الحساب"), {},
                                 [this] { showAccountSwitcher(); });
    // The count of 1 is provisional: showSchools puts in the real number before it switches to the
    // ready pane.
    m_header = new SeftaRoleHeader(m_scope.managerName(), roleLabel, ManagerSchoolScope::headerSubtitle(m_scope.managerEmail(), 1),
                                   SeftaIcon::Shield, m_mark, host);
    column->addWidget(m_header);

    m_grid = new SeftaHomeTileGrid(host);
    m_grid->setSpacing(14);
    m_grid->setTileAspect(1.42);
    // The wider limit is tested first, since a width of 1180 or more also passes the 900 test. A
    // width of 1200 gives 4 columns, 1000 gives 3 and 899 gives 2.
    m_grid->setColumnsForWidth([](int width) { return width >= 1180 ? 4 : width >= 900 ? 3 : 2; });
    column->addWidget(m_grid);

    using namespace SeftaStudentRoutes;
    addTile(SeftaIcon::People, SeftaTone::blue46, QStringLiteral("المدرسون"), QStringLiteral("إضافة المدرسين وربطهم أو استبدالهم وإدارة صلاحياتهم"),
            withChosenSchool([this](const QString &id, const QString &name) {
                SeftaRoutes::open(this, SeftaTeacherRoutes::managerTeachers, {id, name});
            }));
    addTile(SeftaIcon::Tree, SeftaTone::teal55, QStringLiteral("إدارة الصفوف والشعب"), QStringLiteral("إضافة وتعديل الصفوف والمواد والشعب"),
            withChosenSchool([this](const QString &id, const QString &name) {
                SeftaRoutes::open(this, SeftaGradeRoutes::grades, {id, name, true, false});
            }));
    // This page receives the ids of all visible schools, so no chooser comes up before it opens.
    addTile(SeftaIcon::Insights, SeftaTheme::seed, QStringLiteral("مستوى الطالب"), QStringLiteral("تقرير شامل من جميع المدرسين والمواد"),
            withVisibleIds([this](const QStringList &ids) { SeftaRoutes::open(this, managerLevels, {ids}); }));
    addTile(SeftaIcon::Pdf, SeftaTone::red48v2, QStringLiteral("استيراد / تصدير PDF"),
            QStringLiteral("سجل الدرجات العام أو نتائج الطلاب أو التقرير الرسمي"),
            withChosenSchool([this](const QString &id, const QString &name) {
                SeftaRoutes::open(this, SeftaPdfRoutes::managerCenter, {id, name});
            }));
    addTile(SeftaIcon::Groups, SeftaTone::green59, QStringLiteral("إدارة الطلاب"), QStringLiteral("تنظيم الطلاب حسب الصف وإنشاء حسابات الدخول ونقلهم"),
            withVisibleIds([this](const QStringList &ids) { SeftaRoutes::open(this, allStudents, {ids}); }));
    addTile(SeftaIcon::Calendar, SeftaTone::orange57, QStringLiteral("جدول الطلاب"), QStringLiteral("إرسال جدول أسبوعي مستقل لكل صف وشعبة"),
            withChosenSchool([this](const QString &id, const QString &name) {
                SeftaRoutes::open(this, SeftaGradeRoutes::studentSchedule, {id, name});
            }));
    addTile(SeftaIcon::Checklist, SeftaTone::cyan56, QStringLiteral("سجل الغياب العام"), QStringLiteral("اختيار التاريخ والصف والشعبة وتحديد الغائبين فقط"),
            withVisibleIds([this](const QStringList &ids) { SeftaRoutes::open(this, SeftaAttendanceRoutes::managerGeneral, {ids}); }));
    addTile(SeftaIcon::NotificationAdd, SeftaTone::pink49, QStringLiteral("إرسال تبليغ لطالب"),
            QStringLiteral("إرسال رسالة إدارية مباشرة إلى حساب طالب محدد"),
            withVisibleIds([this](const QStringList &ids) { SeftaRoutes::open(this, SeftaNoticeRoutes::managerStudentNotice, {ids}); }));
    addTile(SeftaIcon::Check, SeftaTone::indigo41, QStringLiteral("حضور المدرسين"), QStringLiteral("تسجيل ومراجعة حضور المدرسين حسب المدرسة"),
            withChosenSchool([this](const QString &id, const QString &name) {
                SeftaRoutes::open(this, SeftaAttendanceRoutes::teacherAttendance, {id, name});
            }));
    addTile(SeftaIcon::Shield, SeftaTone::orange47, QStringLiteral("موافقة التحضير والكوز"),
            QStringLiteral("قفل الإرسال ومراجعة طلبات المدرسين والموافقة عليها"),
            withChosenSchool([this](const QString &id, const QString &) {
                // Only the id goes along and the name is ignored. The monitor's school list opens
                // the same route with the same single argument, so a change to the arguments has
                // to be made in both places.
                SeftaRoutes::open(this, SeftaLessonRoutes::submissionControl, {id});
            }));
    addTile(SeftaIcon::Presenter, SeftaTone::purple45, QStringLiteral("الإرسال باسم المدرس"),
            QStringLiteral("اختيار المدرس والصف والشعبة والمادة ثم إرسال المحتوى باسمه"),
            withVisibleIds([this](const QStringList &ids) { SeftaRoutes::open(this, SeftaTeacherRoutes::managerSendAsTeacher, {ids}); }));
    addTile(SeftaIcon::Shield, SeftaTone::teal44, QStringLiteral("الإدارة"), QStringLiteral("بيانات المدرسة وطلابنا المتميزون وخدمات الإدارة"),
            withChosenSchool([this](const QString &id, const QString &name) {
                SeftaRoutes::open(this, SeftaSchoolRoutes::administration, {id, name});
            }));
    // Needs no school, so the action opens its route directly without either wrapper.
    addTile(SeftaIcon::Info, SeftaTone::slate36, QStringLiteral("حول البرنامج"), QStringLiteral("معلومات تطبيق Sefta والتواصل"),
            [this] { SeftaRoutes::open(this, SeftaShellRoutes::about); });

    // The transport card: the animated feature card under the grid.
    m_transport = new TransportFeatureCard(transportTitle, transportSubtitle, true,
                                           withChosenSchool([this](const QString &id, const QString &name) {
                                               SeftaRoutes::open(this, SeftaTransportRoutes::managerTransport, {id, name});
                                           }),
                                           host);
    m_transport->setObjectName(QStringLiteral("managerTransportCard"));
    column->addWidget(m_transport);
    column->addStretch(1);
}

// QColor::fromRgba keeps the alpha byte of the accent, unlike the conversion used for the centred
// labels, so an accent constant needs its alpha filled in.
SeftaHomeTile *ManagerHomePage::addTile(SeftaIcon icon, QRgb accent, const QString &title, const QString &subtitle,
                                        std::function<void()> action)
{
    auto *tile = new SeftaHomeTile(icon, QColor::fromRgba(accent), title, subtitle, std::move(action));
    m_grid->addTile(tile);
    return tile;
}

QList<SeftaHomeTile *> ManagerHomePage::tiles() const
{
    return m_grid->tiles();
}

// Turns a page opener that needs one school into a tile action. Nothing is looked up when the
// action is made; each tap runs a fresh coroutine that awaits chooseSchool and calls open with the
// id and name, or ends quietly if no school came back.
std::function<void()> ManagerHomePage::withChosenSchool(std::function<void(const QString &, const QString &)> open)
{
    return [this, open = std::move(open)] {
        QPointer<ManagerHomePage> self(this);
        // self and open are captures, so they live in the lambda object and not in the coroutine
        // frame. They are read again after the await, which means the lambda object has to stay
        // alive until the coroutine ends.
        SeftaPageTask::run(this, nullptr, [self, open]() -> QCoro::Task<> {
            if (!self)
                co_return;
            const std::optional<QJsonObject> school = co_await self->chooseSchool();
            // The openers built in buildReady use a plain this, so open may be called only after
            // self has been found still set.
            if (!school || !self)
                co_return;
            // The name passed to pages comes from a different function than the one listed in the
            // chooser, so the two texts need not match.
            open(ManagerSchoolScope::schoolId(*school), ManagerSchoolScope::schoolNameForPages(*school));
        });
    };
}

// m_visible is read at the tap, not when the action is made, so the page that opens gets the ids
// of the latest delivery.
std::function<void()> ManagerHomePage::withVisibleIds(std::function<void(const QStringList &)> open)
{
    return [this, open = std::move(open)] { open(ManagerSchoolScope::idsOf(m_visible)); };
}

QCoro::Task<std::optional<QJsonObject>> ManagerHomePage::chooseSchool()
{
    QPointer<ManagerHomePage> self(this);
    // The copy fixes the list for as long as the chooser is open. The stream may replace m_visible
    // meanwhile, and the returned index would then point at a different school or past the end.
    const QList<QJsonObject> schools = m_visible;
    QStringList names;
    for (const QJsonObject &school : schools)
        names << ManagerSchoolScope::schoolNameInChooser(school);
    // names is filled in the order of schools, so the index chosen in one is valid in the other.
    // An empty optional means that nothing was chosen.
    const std::optional<int> chosen = co_await SeftaSchoolChooser::choose(this, names);
    // A page closed meanwhile (an account switch, a sign-out: gone, or taken off the screen and about to go) opens
    // nothing.
    if (!self || !self->isVisible() || !chosen || *chosen < 0 || *chosen >= schools.size())
        co_return std::nullopt;
    // The index is within range here: with three schools, 0 to 2 get this far, while -1 and 3 have
    // already returned nullopt.
    co_return schools.at(*chosen);
}

// Runs on each delivery, so the screen can move between panes in either direction, for instance
// from error back to ready. m_visible is replaced even when the result is empty, so no earlier
// school lingers in it.
void ManagerHomePage::showSchools(const QList<QJsonObject> &schools)
{
    m_visible = m_scope.visibleSchools(schools);
    if (m_visible.isEmpty()) {
        setState(State::Empty);
        return;
    }
    // The header may have no subtitle label, hence the null test. The count is of the schools in
    // scope, not of the rows delivered.
    if (SeftaClampedText *subtitle = m_header->subtitleText())
        subtitle->setText(ManagerSchoolScope::headerSubtitle(m_scope.managerEmail(), int(m_visible.size())));
    setState(State::Ready);
}

// Serves both the stream's error callback and the constructor's catch. m_visible is left as it
// was, but its tiles are out of sight until the next delivery picks a pane.
void ManagerHomePage::showStreamError(const QString &message)
{
    qDebug().noquote() << "Manager home schools error: " + message;
    m_errorLabel->setText(errorPrefix + message);
    setState(State::Error);
}

// The one place that changes panes, so m_state and the visible page of the stack stay in step.
void ManagerHomePage::setState(State state)
{
    m_state = state;
    m_stack->setCurrentIndex(int(state));
}

// Shared by the app bar button and the header mark, so both open the sheet with the same set of
// roles.
void ManagerHomePage::showAccountSwitcher()
{
    AccountSwitcherSheet::show(this, switcherRoles());
}

// Nothing follows the await, so the page need not be checked for having been closed by the
// sign-out. The dialog's spec is a temporary of the awaited expression and lives until the await
// has finished.
QCoro::Task<> ManagerHomePage::confirmSignOut()
{
    co_await SeftaSignOut::run(this, m_context.signOut,
                               SeftaConfirmDialogSpec{signOutTitle, signOutMessage, signOutCancel, signOutConfirm, true,
                                                      QStringLiteral("ManagerSignOutConfirm"), SeftaIcon::Logout});
}

#include "moc_manager_home_page.cpp"
