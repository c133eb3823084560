/*
 * Shows a school manager's administration page: a column of cards that open routes for this one
 * school, with a live sending-control card among them. That card listens to two streams, the
 * school record and the pending requests; their handlers store into m_enabled or m_pending and
 * call refresh(), which redraws from those two fields. A toggle of the switch goes the other way:
 * it is sent to the server as a page task, and the shown position waits for the school stream to
 * report the change. m_entries keeps the column's widgets in display order for cardTitles().
 */
#include "pages/school_admin/manager_administration_page.h"

#include "style/sefta_look.h"

#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"
#include "services/school_runtime/school_runtime_service.h"
#include "shell/routes/attendance_routes.h"
#include "shell/routes/lessons_routes.h"
#include "shell/routes/oversight_routes.h"
#include "shell/routes/notices_routes.h"
#include "shell/routes/school_routes.h"
#include "shell/routes/statistics_routes.h"
#include "shell/sefta_routes.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "widgets/brand/pro_card.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Compared for equality in the notifications filter, so it must match the stored type exactly; a
// different spelling would simply leave the count at 0.
const QString kPendingType = QStringLiteral("teacherSubmissionContentApprovalRequest");

QLabel *textLabel(const QString &text, int px, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(SeftaTheme::font(px, weight));
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

} // namespace

TeacherSubmissionControlCard::TeacherSubmissionControlCard(QString schoolId, QString schoolName, Sources sources, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName))
{
    setLayoutDirection(Qt::RightToLeft);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("submissionControlCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto *iconHost = new QWidget(this);
    // The host has no layout, so the pill can overlap the icon. The 50-pixel icon at (7, 7) leaves
    // 7 pixels on every side of the 64, room for the pill to sit over its corner.
    iconHost->setFixedSize(64, 64);
    m_icon = new SeftaIconBadge(SeftaIcon::LockOpen, SeftaTheme::success(), 50, iconHost);
    m_icon->move(7, 7);
    m_badge = new QLabel(iconHost);
    m_badge->setObjectName(QStringLiteral("pendingBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setFont(SeftaTheme::font(SeftaTextSize::caption, QFont::Bold));
    // Keeps the plus sign after the digits in "99+"; in the card's right-to-left direction it
    // would move to their left.
    m_badge->setLayoutDirection(Qt::LeftToRight);
    SeftaLook::set(m_badge, SeftaSheet()
        .rule(QStringLiteral("QLabel"), SeftaBox().ground(SeftaTheme::danger()).ink(SeftaTone::white).border(SeftaTone::white, 2)
            .radius(SeftaRadius::round(22)).padding(0, 4)));
    m_badge->hide();
    row->addWidget(iconHost, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(textLabel(title, SeftaTextSize::title, QFont::Bold, QColor::fromRgba(SeftaTheme::nearBlack), this));
    m_status = textLabel(QString(), SeftaTextSize::body, QFont::Normal, QColor::fromRgba(SeftaTheme::fieldLabel), this);
    m_status->setObjectName(QStringLiteral("submissionStatus"));
    texts->addWidget(m_status);
    row->addLayout(texts, 1);

    m_switch = new QCheckBox(this);
    m_switch->setObjectName(QStringLiteral("sendingSwitch"));
    m_switch->setAccessibleName(title);
    m_switch->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // The switch shows the school record; a user's toggle asks the server and puts the shown position back.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool checked) {
        // The box has already flipped when clicked arrives, so it is put back before the request.
        // With sending open, a click brings checked = false, the box returns to on, and false is
        // what goes to the server. A failed request then leaves nothing to undo.
        m_switch->setChecked(m_enabled);
        setEnabledByUser(checked);
    });

    // A source left empty in Sources falls back to the document store. Filtering by document id
    // means the list is expected to hold this school's record or nothing.
    const auto schoolSource = sources.school ? sources.school : [](QString id) {
        SeftaStreamFilters f;
        f.documentId = id;
        return SeftaDocumentStore::streamCollection(QStringLiteral("schools"), f);
    };
    const auto pendingSource = sources.pending ? sources.pending : [](QString id) {
        SeftaStreamFilters f;
        // All four conditions must hold, so a request marked as read leaves the count even while
        // its status is still pending.
        f.equals = {{QStringLiteral("schoolId"), id}, {QStringLiteral("type"), kPendingType},
                    {QStringLiteral("status"), QStringLiteral("pending")}, {QStringLiteral("isRead"), false}};
        return SeftaDocumentStore::streamCollection(QStringLiteral("notifications"), f);
    };
    // A stream's error shows what an empty input gives: the open state, no pill.
    try {
        // The try block covers making the streams and starting to listen; later errors arrive in
        // the error handlers. If the first stream throws, the second is not started.
        m_schoolSub = schoolSource(m_schoolId).listen(
            this,
            [this](const QList<QJsonObject> &rows) {
                // A missing record is passed on as an empty object, so the service alone decides
                // what its absence means.
                m_enabled = SchoolRuntimeService::sendingOpenOnSchool(rows.isEmpty() ? QJsonObject() : rows.first());
                refresh();
            },
            [this](const std::exception_ptr &) {
                m_enabled = true;
                refresh();
            });
        m_pendingSub = pendingSource(m_schoolId).listen(
            this,
            [this](const QList<QJsonObject> &rows) {
                m_pending = int(rows.size());
                refresh();
            },
            [this](const std::exception_ptr &) {
                m_pending = 0;
                refresh();
            });
    } catch (...) {
        qDebug("Submission control streams: %s", qPrintable(seftaErrorMessage(std::current_exception())));
    }
    // Draws the starting state before either stream has to deliver, and is also the drawing that
    // remains when setting the streams up failed.
    refresh();
}

// The empty text for zero or less is what refresh() reads as "hide the pill". 99 gives "99" and
// 100 gives "99+", so the text never exceeds three characters.
QString TeacherSubmissionControlCard::pendingBadgeText(int pending)
{
    if (pending <= 0)
        return {};
    return pending >= 100 ? QStringLiteral("99+") : QString::number(pending);
}

// The count matters only while sending is paused: open with 5 pending still gives the open text,
// though the pill shows 5. Paused with 3 pending puts the 3 in the line.
QString TeacherSubmissionControlCard::statusLine(bool enabled, int pending)
{
    if (enabled)
        return QStringLiteral("مفتوح لجميع المدرسين");
    if (pending <= 0)
        return QStringLiteral("موقوف • يحتاج المدرس موافقة الإدارة");
    return QStringLiteral("موقوف • ") + QString::number(pending) + QStringLiteral(" طلب بانتظارك");
}

QString TeacherSubmissionControlCard::shownStatus() const { return m_status->text(); }

// isVisibleTo() asks whether the pill would show once the card does, so the answer is right even
// before the page is on screen; isVisible() would be false until then.
QString TeacherSubmissionControlCard::shownBadge() const { return m_badge->isVisibleTo(this) ? m_badge->text() : QString(); }

// Recomputes every visible part from m_enabled and m_pending, so it can run after any change, in
// any order and repeatedly.
void TeacherSubmissionControlCard::refresh()
{
    m_status->setText(statusLine(m_enabled, m_pending));
    m_icon->setLook(m_enabled ? SeftaIcon::LockOpen : SeftaIcon::Lock, m_enabled ? SeftaTheme::success() : SeftaTheme::danger());
    // setChecked() does not emit clicked, so an update from the stream cannot start a new server
    // request.
    m_switch->setChecked(m_enabled);
    const QString badge = pendingBadgeText(m_pending);
    m_badge->setText(badge);
    m_badge->setVisible(!badge.isEmpty());
    if (!badge.isEmpty()) {
        m_badge->adjustSize();
        // The height is at least 22 and the width at least the height, so a short number gets a
        // round pill. A label measuring 12 by 18 becomes 22 by 22, and one of 34 by 18 becomes 34
        // by 22.
        const int h = qMax(22, m_badge->sizeHint().height());
        m_badge->resize(qMax(h, m_badge->width()), h);
        m_badge->move(0, 0);   // over the icon's top corner, outside it
        m_badge->raise();
    }
}

void TeacherSubmissionControlCard::setEnabledByUser(bool enabled)
{
    // The window is the fallback when the card stands outside a ManagerAdministrationPage. The
    // walk does not stop at the first match, so with nested pages the outermost would win.
    QWidget *page = window();
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<ManagerAdministrationPage *>(w))
            page = w;
    // The task works on copies and a guarded pointer, not on this, because the card may be gone
    // before the server answers.
    const QString schoolId = m_schoolId;
    QPointer<QWidget> guard(page);
    SeftaPageTask::run(
        page, m_switch,
        [schoolId, enabled, guard]() -> QCoro::Task<> {
            // An exception here skips the success message and ends the task with an error, for
            // which failurePrefix is handed to run(). m_enabled is not touched.
            co_await SchoolRuntimeService::setDirectSending(schoolId, enabled);
            // The page may have been closed during the wait, which leaves the guard null.
            if (guard)
                SeftaMessageBar::show(guard, enabled ? openedMessage : pausedMessage);
        },
        failurePrefix);
}

void TeacherSubmissionControlCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged off the card and released outside opens nothing. The check box accepts its
    // own mouse events, so using the switch does not open the route as well.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        SeftaRoutes::open(this, SeftaLessonRoutes::submissionControl, {m_schoolId});
    QWidget::mouseReleaseEvent(event);
}

ManagerAdministrationPage::ManagerAdministrationPage(QString schoolId, QString schoolName,
                                                     TeacherSubmissionControlCard::Sources sources, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName))
{
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("الإدارة"));
    QVBoxLayout *column = frame.column;
    column->setSpacing(12);
    QWidget *host = column->parentWidget();

    // The links are optional twice over: the route may not be registered, and creating it may
    // still give null. In both cases the column starts with the first card.
    if (SeftaRoutes::isRegistered(SeftaSchoolRoutes::featureLinks.name())) {
        QWidget *links = SeftaRoutes::create(SeftaSchoolRoutes::featureLinks, {{m_schoolId}, QStringLiteral("manager")});
        if (links) {
            column->addWidget(links);
            m_entries << links;
        }
    }
    const SeftaSchoolArgs school{m_schoolId, m_schoolName};
    // The helper captures by reference and serves only inside this constructor. The tap callbacks
    // outlive it, which is why they copy school. The order of the calls is the order on the page.
    auto card = [&](SeftaIcon icon, const QString &title, const QString &subtitle, std::function<void()> onTap) {
        auto *c = new ProCard(icon, title, subtitle, std::move(onTap), host);
        column->addWidget(c);
        m_entries << c;
    };
    card(SeftaIcon::Phone, QStringLiteral("بيانات التواصل للمدرسة"),
         QStringLiteral("تعديل أرقام الحسابات والشكاوى والاستعلامات الخاصة بهذه المدرسة"),
         [this, school] { SeftaRoutes::open(this, SeftaNoticeRoutes::schoolContact, school); });
    card(SeftaIcon::Verified, QStringLiteral("طلابنا المتميزون"), QStringLiteral("إضافة الطلاب المتميزين وصورهم ومعدلاتهم"),
         [this, school] { SeftaRoutes::open(this, SeftaSchoolRoutes::distinguishedStudents, school); });
    // This route takes a list of schools, so the manager's one school goes in as a list of one.
    card(SeftaIcon::Analytics, QStringLiteral("نسب النجاح"), QStringLiteral("نسب النجاح للمدرسين والمواد وحقول الدرجات"),
         [this] { SeftaRoutes::open(this, SeftaOversightRoutes::successRates, {QStringList{m_schoolId}}); });
    card(SeftaIcon::Insights, QStringLiteral("نشاط المواد"), QStringLiteral("عرض التحاضير والكوزات والامتحانات المنجزة"),
         [this] { SeftaRoutes::open(this, SeftaStatisticsRoutes::subjectsActivity, {QStringList{m_schoolId}}); });

    // The sources are moved away here and must not be used further down.
    m_card = new TeacherSubmissionControlCard(m_schoolId, m_schoolName, std::move(sources));
    auto *switchCard = new SeftaWatermarkCard(m_card, QMargins(16, 12, 16, 12), QColor::fromRgba(SeftaTone::white), std::nullopt, 24, {}, host);
    column->addWidget(switchCard);
    // The wrapper is recorded, not m_card, and cardTitles() relies on that.
    m_entries << switchCard;

    card(SeftaIcon::Checklist, QStringLiteral("حضور المدرسين"), QStringLiteral("تسجيل حاضر أو غائب ومراجعة سجل كل مدرس"),
         [this, school] { SeftaRoutes::open(this, SeftaAttendanceRoutes::teacherAttendance, school); });
    column->addStretch(1);
}

// Gives the titles in display order: five from the ProCards and one from the sending card. Every
// watermark card in m_entries is read as the sending card, so a second one would need a test of
// its own. A widget of neither type adds no title.
QStringList ManagerAdministrationPage::cardTitles() const
{
    QStringList out;
    for (QWidget *w : m_entries) {
        if (auto *c = qobject_cast<ProCard *>(w))
            out << c->title();
        else if (qobject_cast<SeftaWatermarkCard *>(w))
            out << TeacherSubmissionControlCard::title;
    }
    return out;
}

#include "moc_manager_administration_page.cpp"
