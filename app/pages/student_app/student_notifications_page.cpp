/*
 * Shows a student's notices as a column of cards and leads from a card to the page or sheet that
 * belongs to it. The live stream fills m_live and loadMore() fills m_archive; rebuild() merges the
 * two into m_shown and draws the whole list again, so a change to either has to be followed by
 * rebuild(). A tap runs openNotice(), which marks an unread notice read through the backend, then
 * goes by its type to the marks page, the lesson plans or a bottom sheet. These steps are
 * coroutines, and a QPointer to the page tells them after a wait whether it still exists.
 */
#include "pages/student_app/student_notifications_page.h"

#include "style/sefta_look.h"

#include "core/sefta_error.h"
#include "pages/student_app/student_notice_details.h"
#include "services/documents/sefta_document_store.h"
#include "services/student_home/legacy_arabic_text.h"
#include "services/student_home/student_notices.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/student_app_routes.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "widgets/brand/read_more_text.h"
#include "widgets/brand/student_notice_icon.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Docs = StudentNotificationDocs;

namespace {

constexpr int kMaxWidth = 760;

// Looked up at each call, so a card takes the scheme that is current when it is built.
QString muted()
{
    return SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant);
}

// A notice card: framed and tinted in its category's colour while unread, grey once read; a tap anywhere opens it.
class NoticeCard : public QWidget
{
public:
    NoticeCard(QColor accent, bool unread, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_accent(std::move(accent)), m_unread(unread), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        // Without a focus policy the card could not take keyboard focus, and keyPressEvent() would
        // not be reached.
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        QColor fill = QColor::fromRgba(SeftaTone::white);
        QColor border = SeftaTheme::colorScheme().outlineVariant;
        if (m_unread) {
            QColor tint = m_accent;
            tint.setAlphaF(0.06);
            fill = tint;
            border = m_accent;
            border.setAlphaF(0.55);
        }
        // White goes down first because an unread card's fill has only 6 % opacity; without it the
        // page behind would show through the tint. For a read card the second fill is white again.
        p.fillPath(path, QColor::fromRgba(SeftaTone::white));
        p.fillPath(path, fill);
        p.setPen(QPen(border, m_unread ? 1.4 : 1.0));
        p.drawPath(path);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A press that is dragged off the card and let go outside does not count as a tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap)
            m_onTap();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && m_onTap)
            m_onTap();
        else
            QWidget::keyPressEvent(e);
    }

private:
    QColor m_accent;
    bool m_unread;
    std::function<void()> m_onTap;
};

// A small rounded grey chip: an icon and a short bold label.
QWidget *infoChip(SeftaIcon icon, const QString &text, QWidget *parent, const QString &name)
{
    auto *chip = new QFrame(parent);
    chip->setObjectName(name);
    // The rule names the object because QLabel is itself a QFrame: a plain QFrame rule would also
    // paint this ground behind the icon and the text inside the chip.
    SeftaLook::set(chip, SeftaSheet()
        .rule(QStringLiteral("QFrame#%1").arg(name), SeftaBox().ground(SeftaTheme::colorScheme().surfaceVariant)
            .radius(SeftaRadius::chip)));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    auto *i = new QLabel(chip);
    i->setPixmap(SeftaIcons::pixmap(icon, 14, SeftaTheme::colorScheme().onSurfaceVariant));
    row->addWidget(i);
    auto *label = new QLabel(text, chip);
    // A sender's name can hold characters that look like markup; plain text shows them as they
    // were typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(SeftaTheme::font(SeftaTextSize::small, QFont::DemiBold));
    SeftaLook::set(label, SeftaBox().ink(muted()));
    row->addWidget(label);
    return chip;
}

// The sheet's body with its rounded top and drag handle.
class SheetBody : public QWidget
{
public:
    explicit SheetBody(QWidget *parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The shape is 28 px taller than the widget, so its lower rounded corners fall below the
        // edge and the sheet ends square at the bottom.
        path.addRoundedRect(QRectF(0, 0, width(), height() + 28), 28, 28);
        p.fillPath(path, QColor::fromRgba(SeftaTone::white));
        p.setPen(Qt::NoPen);
        p.setBrush(SeftaTheme::colorScheme().outlineVariant);
        // The handle is 36 px wide and centred: in a sheet 400 px wide it runs from x = 182 to
        // 218. Its y range of 10 to 14 lies in the 24 px top margin that showDetails() leaves
        // free.
        p.drawRoundedRect(QRectF(width() / 2.0 - 18, 10, 36, 4), 2, 2);
    }
};

} // namespace

StudentNotificationsPage::Sources StudentNotificationsPage::Sources::documents()
{
    Sources s;
    // The equality filter limits the stream to notices whose studentId field holds this student's
    // id.
    s.notices = [](QString studentId) {
        SeftaStreamFilters filters;
        filters.equals = {{QStringLiteral("studentId"), studentId}};
        return SeftaDocumentStore::streamCollection(StudentNotices::collection, filters);
    };
    s.backend = Docs::Backend::remote();
    return s;
}

StudentNotificationsPage::StudentNotificationsPage(const QJsonObject &profile, QWidget *parent)
    : StudentNotificationsPage(profile, Sources::documents(), parent)
{
}

StudentNotificationsPage::StudentNotificationsPage(const QJsonObject &profile, Sources sources, QWidget *parent)
    : QWidget(parent), m_profile(profile), m_who(Docs::identityOf(profile)), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("StudentNotificationsPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *holder = new QWidget;
    holder->setMaximumWidth(kMaxWidth);
    m_list = new QVBoxLayout(holder);
    m_list->setContentsMargins(16, 12, 16, 24);
    m_list->setSpacing(10);
    // The holder has 100 parts of the stretch against 1 on either side, so it takes nearly the
    // full width of a narrow window. Once it reaches kMaxWidth, the two side stretches share what
    // is left and keep it centred.
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(holder, 100);
    centre->addStretch(1);
    frame.column->addLayout(centre);
    frame.column->addStretch(1);

    // Without an identity there is nothing to subscribe to. m_shown stays empty, which also makes
    // loadMore() return at once.
    if (m_who.isEmpty()) {
        showMessage(SeftaIcon::Person, noIdentityTitle, noIdentityText);
        return;
    }
    auto *spinner = new QProgressBar(holder);
    spinner->setObjectName(QStringLiteral("noticesLoading"));
    // A range of 0 to 0 turns the bar into a busy indicator. It needs no handling of its own
    // later: the first rows and a stream failure both clear m_list, and the bar goes with it.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(4);
    m_list->addWidget(spinner);
    m_sub = m_sources.notices(m_who.studentId)
                .listen(
                    this,
                    [this](const QList<QJsonObject> &rows) {
                        // The stream delivers the full list, so it replaces m_live. Archive pages
                        // loaded earlier stay in m_archive and are merged in again by rebuild().
                        m_live = rows;
                        m_hasLive = true;
                        rebuild();
                    },
                    [this](const std::exception_ptr &) {
                        // A failure empties the list but keeps m_live and m_archive, so rows that
                        // arrive later can still rebuild the page. m_more is reset along with the
                        // layout it sat in, so that loadMore() does not reach for a button that
                        // was taken out.
                        seftaClearLayout(m_list);
                        m_more = nullptr;
                        m_shown.clear();
                        showMessage(SeftaIcon::Error, failedTitle, failedText);
                    });
}

SeftaModal *StudentNotificationsPage::openSheet() const
{
    return m_sheet.data();
}

// Adds the message to m_list without clearing it. The callers see to that: the constructor calls
// it on an empty list, the other two clear the layout first.
void StudentNotificationsPage::showMessage(SeftaIcon icon, const QString &head, const QString &text)
{
    auto *box = new QWidget(m_list->parentWidget());
    box->setObjectName(QStringLiteral("noticesMessage"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 48, 24, 24);
    column->setSpacing(10);
    auto *i = new QLabel(box);
    i->setAlignment(Qt::AlignCenter);
    i->setPixmap(SeftaIcons::pixmap(icon, 64, SeftaTheme::colorScheme().outline));
    column->addWidget(i);
    QLabel *t = seftaTextLabel(head, box, SeftaTextSize::emphasis, QFont::Bold);
    t->setAlignment(Qt::AlignCenter);
    column->addWidget(t);
    QLabel *x = seftaTextLabel(text, box, SeftaTextSize::text, QFont::Normal, muted());
    x->setAlignment(Qt::AlignCenter);
    column->addWidget(x);
    m_list->addWidget(box);
    m_message = box;
}

void StudentNotificationsPage::rebuild()
{
    // The pointers into the old content are reset together with the layout, before new cards are
    // made. m_more then stays null unless the button is created again below.
    seftaClearLayout(m_list);
    m_more = nullptr;
    m_message = nullptr;
    m_shown = Docs::merged(m_archive, m_live, m_who);
    if (m_shown.isEmpty()) {
        showMessage(SeftaIcon::NotificationAdd, emptyTitle, emptyText);
        return;
    }
    for (const QJsonObject &n : m_shown)
        m_list->addWidget(card(n));
    if (m_moreAvailable && m_shown.size() >= Docs::moreThreshold) {
        // A live update can arrive while an archive page is loading. The new button then takes its
        // text and enabled state from m_loadingMore, so the loading state survives the rebuild.
        m_more = new QPushButton(m_loadingMore ? loadingMoreText : moreText, m_list->parentWidget());
        m_more->setObjectName(QStringLiteral("loadMoreNotices"));
        m_more->setProperty("seftaVariant", QStringLiteral("text"));
        m_more->setEnabled(!m_loadingMore);
        connect(m_more, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return loadMore(); }); });
        m_list->addWidget(m_more, 0, Qt::AlignHCenter);
    }
}

// Builds one card from a notice. The notice is captured by value in the tap handler, so the card
// opens the form it was drawn from even after m_shown has been replaced.
QWidget *StudentNotificationsPage::card(const QJsonObject &notice)
{
    const StudentNotices::Visual visual = StudentNotices::visualOf(notice);
    const QColor accent = QColor::fromRgba(visual.color);
    const bool unread = !StudentNotices::isRead(notice);
    QPointer<StudentNotificationsPage> self(this);
    const auto open = [self, notice] {
        if (self)
            SeftaPageTask::run(self, nullptr, [self, notice]() -> QCoro::Task<> {
                // Checked a second time because the page may go between the tap and the moment the
                // task starts.
                if (self)
                    co_await self->openNotice(notice);
            });
    };
    auto *c = new NoticeCard(accent, unread, open, m_list->parentWidget());
    c->setObjectName(QStringLiteral("noticeCard"));
    c->setProperty("documentId", Docs::field(notice, QStringLiteral("_documentId")));
    c->setProperty("unread", unread);
    auto *row = new QHBoxLayout(c);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto *icon = new QLabel(c);
    icon->setFixedSize(44, 44);
    icon->setAlignment(Qt::AlignCenter);
    QColor soft = accent;
    soft.setAlphaF(0.14);
    SeftaLook::set(icon, SeftaSheet()
        .rule(QStringLiteral("QLabel"), SeftaBox().ground(soft).radius(SeftaRadius::control)));
    icon->setPixmap(SeftaIcons::pixmap(studentNoticeIcon(visual.category), 24, accent));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *text = new QVBoxLayout;
    text->setSpacing(6);
    const QString repairedTitle = LegacyArabicText::repair(notice.value(QStringLiteral("title")));
    // A notice with no usable title still gets a heading, and the same heading is passed on to the
    // message text below.
    const QString head = repairedTitle.isEmpty() ? QStringLiteral("إشعار") : repairedTitle;
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    QLabel *titleLabel = seftaTextLabel(head, c, SeftaTextSize::title, unread ? QFont::ExtraBold : QFont::Bold);
    titleLabel->setObjectName(QStringLiteral("noticeTitle"));
    titleRow->addWidget(titleLabel, 1);
    if (unread) {
        auto *dot = new QLabel(c);
        dot->setObjectName(QStringLiteral("unreadDot"));
        dot->setFixedSize(9, 9);
        SeftaLook::set(dot, SeftaBox().ground(accent).radius(SeftaRadius::round(8)));
        titleRow->addWidget(dot, 0, Qt::AlignVCenter);
    }
    text->addLayout(titleRow);
    const QString message = LegacyArabicText::repair(notice.value(QStringLiteral("message")));
    auto *body = new ReadMoreText(message.isEmpty() ? QStringLiteral("لا يوجد نص للإشعار") : message, head, 3,
                                  SeftaTheme::font(SeftaTextSize::text), open, c);
    text->addWidget(body);

    // Two rows of chips, so a narrow window never has to widen the card for them.
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    chips->addWidget(infoChip(studentNoticeIcon(visual.category), visual.label, c, QStringLiteral("chipKind")));
    const QString sender = LegacyArabicText::repair(notice.value(QStringLiteral("sentByName")), QStringLiteral("الإدارة"));
    // The result is tested again after repair(), so a name that comes out empty still gets the
    // default sender.
    chips->addWidget(infoChip(SeftaIcon::Person, sender.isEmpty() ? QStringLiteral("الإدارة") : sender, c, QStringLiteral("chipSender")));
    chips->addStretch(1);
    text->addLayout(chips);
    auto *more = new QHBoxLayout;
    more->setSpacing(6);
    const QString date = Docs::dateText(notice.value(QStringLiteral("createdAt")));
    if (!date.isEmpty())
        more->addWidget(infoChip(SeftaIcon::Calendar, date, c, QStringLiteral("chipDate")));
    if (Docs::field(notice, QStringLiteral("targetType")) == QLatin1String("allStudents"))
        more->addWidget(infoChip(SeftaIcon::Groups, QStringLiteral("إشعار عام"), c, QStringLiteral("chipGeneral")));
    more->addStretch(1);
    text->addLayout(more);
    row->addLayout(text, 1);
    return c;
}

// Takes the notice by value: the copy lives in the coroutine and outlasts the card, which a
// rebuild during the wait may remove.
QCoro::Task<> StudentNotificationsPage::openNotice(QJsonObject notice)
{
    QPointer<StudentNotificationsPage> self(this);
    const QString type = Docs::field(notice, QStringLiteral("type"));
    const QString id = Docs::field(notice, QStringLiteral("_documentId"));
    if (!StudentNotices::isRead(notice)) {
        // Awaited before anything opens. An exception from it leaves the coroutine here, so no
        // page or sheet follows.
        co_await Docs::markRead(m_sources.backend, id);
        if (!self)
            co_return;
        // An archived copy turns read at once; a live notice when the live list brings its new form.
        if (m_archive.contains(id)) {
            m_archive[id].insert(QStringLiteral("isRead"), true);
            rebuild();
        }
    }
    // If the student has left the page while the notice was being marked, no other page is pushed
    // over where they are now.
    if (!self || !isVisible())
        co_return;
    if (type == QLatin1String("marks") || type == QLatin1String("quizMark") || type == QLatin1String("paperMark")) {
        // The tab follows the type: marks gives 0, quizMark gives 1 and paperMark gives 2.
        const int tab = type == QLatin1String("paperMark") ? 2 : type == QLatin1String("quizMark") ? 1 : 0;
        SeftaMarksRoutes::StudentMarksArgs args;
        args.profile = m_profile;
        args.subjectName = Docs::field(notice, QStringLiteral("subjectName"));
        args.initialTab = tab;
        co_await SeftaRoutes::push(this, SeftaMarksRoutes::studentMarks, args);
        co_return;
    }
    if (type == QLatin1String("lessonPlan") || type == QLatin1String("examNotice") || type == QLatin1String("quizNotice") ||
        type == QLatin1String("lessonMedia")) {
        SeftaStudentAppRoutes::ProfileArgs args;
        args.profile = m_profile;
        co_await SeftaRoutes::push(this, SeftaStudentAppRoutes::lessonPlans, args);
        co_return;
    }
    // Types with no page of their own, including an empty one, end up in the sheet.
    co_await showDetails(notice);
}

QCoro::Task<> StudentNotificationsPage::showDetails(QJsonObject notice)
{
    QPointer<StudentNotificationsPage> self(this);
    const QString imagePath = Docs::field(notice, QStringLiteral("noticeImagePath"));
    auto *sheet = new SheetBody;
    sheet->setObjectName(QStringLiteral("noticeSheet"));
    sheet->setLayoutDirection(Qt::RightToLeft);
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 24, 0, 8);
    auto *scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SeftaLook::clearScrollArea(scroll);
    auto *inner = new QWidget;
    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(20, 0, 20, 12);
    StudentNoticeDetails::Options options;
    // The details are told up front whether to expect an image, since the sheet is shown before
    // the bytes arrive.
    options.showImage = !imagePath.isEmpty();
    auto *details = new StudentNoticeDetails(notice, options, inner);
    innerColumn->addWidget(details);
    if (Docs::field(notice, QStringLiteral("type")) == QLatin1String("seftaPaymentReminder")) {
        auto *payments = new QPushButton(SeftaIcons::icon(SeftaIcon::Wallet, QColor::fromRgba(SeftaTone::white)), paymentsText, inner);
        payments->setObjectName(QStringLiteral("openPayments"));
        details->column()->addWidget(payments);
        connect(payments, &QPushButton::clicked, this, [this, self] {
            if (!self)
                return;
            // The sheet is closed before the payments page opens, so it does not remain over it.
            if (m_sheet)
                m_sheet->done();
            SeftaRoutes::open(this, SeftaStudentAppRoutes::payments, {m_profile});
        });
    }
    innerColumn->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll);

    auto *modal = new SeftaModal(sheet, SeftaModal::Placement::Bottom);
    modal->setHeightFraction(0.88);
    m_sheet = modal;
    SeftaModal::open(this, modal);
    QPointer<StudentNoticeDetails> detailsGuard(details);
    if (options.showImage && m_sources.backend.image) {
        // The image is fetched while the sheet shows; only the image area learns of a failure.
        QByteArray bytes;
        bool failed = false;
        try {
            bytes = co_await m_sources.backend.image(imagePath);
        } catch (...) {
            failed = true;
        }
        // The student may close the sheet during the fetch, and the guard is then null and the
        // result is dropped.
        if (detailsGuard) {
            if (failed)
                detailsGuard->setImageFailed();
            else
                detailsGuard->setImage(bytes);
        }
    }
    QPointer<SeftaModal> modalGuard(modal);
    if (modalGuard)
        co_await modalGuard->waitForResult();
}

// Fetches the next page of older notices, adds it to m_archive and rebuilds. It returns at once
// while a load is running, when the list is empty or when no cursor can be made from the list.
QCoro::Task<> StudentNotificationsPage::loadMore()
{
    if (m_loadingMore || m_shown.isEmpty())
        co_return;
    const std::optional<Docs::Cursor> cursor = Docs::cursorOf(m_shown);
    if (!cursor)
        co_return;
    QPointer<StudentNotificationsPage> self(this);
    // Set before the wait, so a second click finds the load in progress and a rebuild in the
    // meantime draws the button disabled.
    m_loadingMore = true;
    if (m_more) {
        m_more->setText(loadingMoreText);
        m_more->setEnabled(false);
    }
    bool failed = false;
    QList<QJsonObject> rows;
    try {
        const QJsonValue answer = co_await m_sources.backend.archive(cursor->before, cursor->beforeId);
        // The page has to be checked before m_moreAvailable is written below.
        if (!self)
            co_return;
        if (!answer.isArray())
            failed = true;
        else
            rows = Docs::fromArchiveRows(answer);
        // A full page means there may be more. If the archive ends exactly on a page boundary, one
        // further request returns 0 rows, which differs from the page size and takes the button
        // away. The raw answer is counted, not the converted rows. A failed load leaves the flag
        // as it was, so the student can try again.
        if (!failed)
            m_moreAvailable = answer.toArray().size() == Docs::archivePageSize;
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // Keyed by document id, so a notice that is fetched twice replaces its earlier copy. After a
    // failed request rows is empty and nothing changes.
    for (const QJsonObject &r : rows)
        m_archive.insert(Docs::field(r, QStringLiteral("_documentId")), r);
    if (failed)
        SeftaMessageBar::show(this, archiveFailedText, 4000);
    // Cleared before rebuild(), which reads it to decide whether the button is enabled.
    m_loadingMore = false;
    rebuild();
}

#include "moc_student_notifications_page.cpp"
