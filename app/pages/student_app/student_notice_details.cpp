/*
 * Builds the view of one notice from its JSON object, from top to bottom: icon and title, subject,
 * message, image, sender and date. The constructor creates everything known at once and skips a
 * subject or date that is empty. The image arrives later: with showImage the constructor only
 * reserves its area with a progress bar, and the caller then reports the outcome through setImage
 * or setImageFailed. Without that option both calls do nothing.
 */
#include "pages/student_app/student_notice_details.h"

#include "style/sefta_look.h"

#include "services/student_app/student_notification_docs.h"
#include "services/student_home/legacy_arabic_text.h"
#include "services/student_home/student_notices.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_notice_message.h"
#include "widgets/brand/student_notice_icon.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Docs = StudentNotificationDocs;

StudentNoticeDetails::StudentNoticeDetails(const QJsonObject &notice, Options options, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("noticeDetails"));
    setLayoutDirection(Qt::RightToLeft);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);

    // The visual supplies both the icon's category and its colour, which also tints the ground
    // behind the icon at 14% opacity.
    const StudentNotices::Visual visual = StudentNotices::visualOf(notice);
    const QColor tint = QColor::fromRgba(visual.color);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("noticeIcon"));
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    QColor soft = tint;
    soft.setAlphaF(0.14);
    SeftaLook::set(icon, SeftaSheet()
        .rule(QStringLiteral("QLabel"), SeftaBox().ground(soft).radius(SeftaRadius::tile)));
    icon->setPixmap(SeftaIcons::pixmap(studentNoticeIcon(visual.category), 26, tint));
    head->addWidget(icon, 0, Qt::AlignTop);
    // Title and message go through the repair before they are tested for emptiness, so the
    // fallback texts depend on the repaired text.
    const QString title = LegacyArabicText::repair(notice.value(QStringLiteral("title")));
    QLabel *titleLabel = seftaTextLabel(title.isEmpty() ? QStringLiteral("إشعار") : title, this, SeftaTextSize::notice, QFont::ExtraBold);
    titleLabel->setObjectName(QStringLiteral("noticeTitle"));
    head->addWidget(titleLabel, 1);
    m_column->addLayout(head);

    const QString subject = Docs::field(notice, QStringLiteral("subjectName"));
    // Needs both the option and a name; an empty subject leaves no blank row.
    if (options.showSubject && !subject.isEmpty()) {
        QLabel *s = seftaTextLabel(QStringLiteral("المادة: ") + subject, this, SeftaTextSize::text, QFont::DemiBold,
                                   SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
        s->setObjectName(QStringLiteral("noticeSubject"));
        m_column->addWidget(s);
    }

    const QString message = LegacyArabicText::repair(notice.value(QStringLiteral("message")));
    auto *body = new SeftaNoticeMessage(message.isEmpty() ? noTextText : message, SeftaTheme::font(SeftaTextSize::field), this);
    m_column->addWidget(body);

    // The area is placed now, between message and sender, so that an image arriving later appears
    // there and not at the end of the column. Without the option m_imageArea stays null.
    if (options.showImage) {
        m_imageArea = new QWidget(this);
        auto *imageColumn = new QVBoxLayout(m_imageArea);
        imageColumn->setContentsMargins(0, 0, 0, 0);
        m_imageProgress = new QProgressBar(m_imageArea);
        m_imageProgress->setObjectName(QStringLiteral("imageProgress"));
        m_imageProgress->setRange(0, 0);
        m_imageProgress->setTextVisible(false);
        m_imageProgress->setFixedHeight(4);
        imageColumn->addWidget(m_imageProgress);
        m_column->addWidget(m_imageArea);
    }

    // TeacherByRole leaves the choice of name to Docs::senderName; the other case reads sentByName
    // with a fallback. The label below tests for an empty name once more, so the row has a name in
    // either case.
    const QString sender = options.sender == Sender::TeacherByRole
                               ? Docs::senderName(notice)
                               : LegacyArabicText::repair(notice.value(QStringLiteral("sentByName")), QStringLiteral("الإدارة"));
    QLabel *senderLabel = seftaTextLabel(QStringLiteral("المرسل: ") + (sender.isEmpty() ? QStringLiteral("الإدارة") : sender), this,
                                         SeftaTextSize::text, QFont::DemiBold, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
    senderLabel->setObjectName(QStringLiteral("noticeSender"));
    m_column->addWidget(senderLabel);
    const QString date = Docs::dateText(notice.value(QStringLiteral("createdAt")));
    if (!date.isEmpty()) {
        QLabel *dateLabel = seftaTextLabel(date, this, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
        dateLabel->setObjectName(QStringLiteral("noticeDate"));
        m_column->addWidget(dateLabel);
    }
}

// Call either this or setImageFailed, once for a notice: each call adds a label to the area and
// removes none.
void StudentNoticeDetails::setImage(const QByteArray &bytes)
{
    if (!m_imageArea)
        return;
    m_imageProgress->hide();
    QPixmap pixmap;
    // The format is recognised from the bytes themselves. Empty or undecodable data fails here and
    // shows the text for an unreadable image, which differs from the one for a failed download.
    if (!pixmap.loadFromData(bytes)) {
        QLabel *failed = seftaTextLabel(imageUnreadableText, m_imageArea, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::danger()));
        failed->setObjectName(QStringLiteral("imageError"));
        m_imageArea->layout()->addWidget(failed);
        return;
    }
    m_image = new QLabel(m_imageArea);
    m_image->setObjectName(QStringLiteral("noticeImage"));
    m_image->setAccessibleName(imageLabel);
    m_image->setAlignment(Qt::AlignCenter);
    // Fits the image into 420x140 and keeps its proportions. 1000x500 becomes 280x140, limited by
    // the height; 2100x350 becomes 420x70, limited by the width and centred in the label's 140 px.
    // Smaller images are enlarged: 100x70 becomes 200x140.
    m_image->setPixmap(pixmap.scaled(QSize(420, 140), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_image->setFixedHeight(140);
    m_imageArea->layout()->addWidget(m_image);
}

// For an image whose bytes never arrived; the rest of the notice stays as it is.
void StudentNoticeDetails::setImageFailed()
{
    if (!m_imageArea)
        return;
    m_imageProgress->hide();
    QLabel *failed = seftaTextLabel(imageFailedText, m_imageArea, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::danger()));
    failed->setObjectName(QStringLiteral("imageError"));
    m_imageArea->layout()->addWidget(failed);
}

#include "moc_student_notice_details.cpp"
