/*
 * Finds the student's own notice for an event, marks it read and shows it. The constructor draws
 * the loading state and starts load(), which asks the backend for the event's documents, picks the
 * one belonging to the profile and stores the outcome in m_notice and m_error. show() then draws
 * the column again from m_loading, m_notice and m_error, so these have to be set before it is
 * called.
 */
#include "pages/student_app/student_notification_deep_link_page.h"

#include "core/sefta_error.h"
#include "pages/student_app/student_notice_details.h"
#include "services/student_home/student_notices.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>


namespace Docs = StudentNotificationDocs;

StudentNotificationDeepLinkPage::StudentNotificationDeepLinkPage(const QJsonObject &profile, const QString &eventId, QWidget *parent)
    : StudentNotificationDeepLinkPage(profile, eventId, Docs::Backend::remote(), parent)
{
}

// Takes the backend from the caller; the shorter constructor passes the remote one.
StudentNotificationDeepLinkPage::StudentNotificationDeepLinkPage(const QJsonObject &profile, const QString &eventId,
                                                                 StudentNotificationDocs::Backend backend, QWidget *parent)
    : QWidget(parent), m_profile(profile), m_eventId(eventId), m_backend(std::move(backend))
{
    setObjectName(QStringLiteral("StudentNotificationDeepLinkPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *holder = new QWidget;
    holder->setMaximumWidth(760);
    m_column = new QVBoxLayout(holder);
    m_column->setContentsMargins(16, 16, 16, 24);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(holder, 100);
    centre->addStretch(1);
    frame.column->addLayout(centre);
    frame.column->addStretch(1);
    // This is the class's own show(), not QWidget::show: it puts the progress bar into the column
    // and does not make the page visible. m_column must exist by now.
    show();
    SeftaPageTask::run(this, nullptr, [this] { return load(); });
}

QCoro::Task<> StudentNotificationDeepLinkPage::load()
{
    QPointer<StudentNotificationDeepLinkPage> self(this);
    const Docs::Identity who = Docs::identityOf(m_profile);
    std::optional<QJsonObject> found;
    QString failure;
    try {
        const QList<QJsonObject> docs = co_await m_backend.byEvent(m_eventId);
        // One event can have a document per recipient: the student's own is the first that belongs to them.
        for (const QJsonObject &d : docs) {
            if (Docs::belongsTo(who, d)) {
                found = d;
                break;
            }
        }
        // A notice already read causes no write. If marking fails, found is already set, so the
        // notice is still shown, and the failure is only available through errorText().
        if (found && !StudentNotices::isRead(*found))
            co_await Docs::markRead(m_backend, Docs::field(*found, QStringLiteral("_documentId")));
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    // The page may have been closed during the waits, so members and widgets are touched only
    // after this test.
    if (!self)
        co_return;
    m_loading = false;
    if (!failure.isEmpty())
        m_error = openFailedPrefix + failure;
    else if (!found)
        m_error = notFoundText;
    // The copy as it was fetched: marking it read does not change found here.
    m_notice = found;
    show();
}

// Rebuilds the column from scratch. The order of the tests matters: loading comes first, and a
// notice wins over an error text.
void StudentNotificationDeepLinkPage::show()
{
    seftaClearLayout(m_column);
    QWidget *holder = m_column->parentWidget();
    if (m_loading) {
        auto *spinner = new QProgressBar(holder);
        spinner->setObjectName(QStringLiteral("noticeLoading"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedHeight(4);
        m_column->addWidget(spinner);
        return;
    }
    if (!m_notice) {
        QLabel *error = seftaTextLabel(m_error.isEmpty() ? QStringLiteral("تعذر العثور على الإشعار.") : m_error, holder, SeftaTextSize::emphasis, QFont::DemiBold);
        error->setObjectName(QStringLiteral("noticeError"));
        error->setAlignment(Qt::AlignCenter);
        m_column->addSpacing(48);
        m_column->addWidget(error);
        return;
    }
    QVBoxLayout *cardColumn = nullptr;
    QWidget *card = seftaCard(holder, &cardColumn, QStringLiteral("noticeCard"));
    // showImage keeps its default of false, so the details have no image area and need no later
    // call from this page.
    StudentNoticeDetails::Options options;
    options.showSubject = true;
    options.sender = StudentNoticeDetails::Sender::TeacherByRole;
    cardColumn->addWidget(new StudentNoticeDetails(*m_notice, options, card));
    m_column->addWidget(card);
}

#include "moc_student_notification_deep_link_page.cpp"
