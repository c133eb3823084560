#include "widgets/brand/sefta_notice_message.h"

#include "platform/sefta_url_opener.h"
#include "services/student_app/notice_links.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

QString htmlOf(const QList<NoticeLinks::Piece> &pieces)
{
    QString html;
    for (const NoticeLinks::Piece &p : pieces) {
        QString escaped = p.text.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        if (p.isLink())
            html += QStringLiteral("<a href=\"%1\">%2</a>").arg(QString::fromUtf8(p.url.toEncoded()).toHtmlEscaped(), escaped);
        else
            html += escaped;
    }
    return html;
}

// The page whose message bar speaks for the view: the nearest ancestor that has a bar, else the window.
QWidget *messagePageOf(QWidget *view)
{
    for (QWidget *w = view->parentWidget(); w; w = w->parentWidget())
        if (w->findChild<SeftaMessageBar *>(QString(), Qt::FindDirectChildrenOnly))
            return w;
    return view->window();
}

QCoro::Task<> openIn(QPointer<SeftaNoticeMessage> view, QUrl url)
{
    bool opened = false;
    try {
        opened = co_await SeftaUrlOpener::instance().open(url);
    } catch (...) {
        opened = false;
    }
    if (!opened && view && view->isVisible())
        SeftaMessageBar::show(messagePageOf(view), SeftaNoticeMessage::openFailedText, 4000);
}

} // namespace

SeftaNoticeMessage::SeftaNoticeMessage(const QString &text, std::optional<QFont> style, QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("noticeMessage"));
    const QList<NoticeLinks::Piece> pieces = NoticeLinks::pieces(text);
    for (const NoticeLinks::Piece &p : pieces)
        if (p.isLink())
            m_links.append(p.url);
    setTextFormat(Qt::RichText);
    setText(htmlOf(pieces));
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setOpenExternalLinks(false);
    if (style)
        setFont(*style);
    connect(this, &QLabel::linkActivated, this, [this](const QString &link) { openLink(QUrl(link, QUrl::StrictMode)); });
}

void SeftaNoticeMessage::openLink(const QUrl &url)
{
    openIn(QPointer<SeftaNoticeMessage>(this), url);
}

#include "moc_sefta_notice_message.cpp"
