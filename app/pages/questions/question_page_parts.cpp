#include "pages/questions/question_page_parts.h"

#include "style/sefta_look.h"

#include "services/lessons/lesson_media_service.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

namespace {

// Turns a press and release inside the watched widget into the action.
class TapFilter : public QObject
{
public:
    TapFilter(QWidget *watched, std::function<void()> action) : QObject(watched), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && w->rect().contains(mouse->position().toPoint()) && m_action)
                m_action();
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace

SeftaModal *SeftaQuestionParts::notice(QWidget *context, const QString &text, const QString &title, const QString &button)
{
    if (!context)
        return nullptr;
    auto *card = new SeftaDialogCard(title);
    card->setObjectName(QStringLiteral("questionNotice"));
    card->titleLabel()->setVisible(!title.isEmpty());
    QLabel *label = card->addText(text);
    label->setObjectName(QStringLiteral("noticeText"));
    label->setAlignment(Qt::AlignCenter);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    QPushButton *ok = card->addButton(button, QStringLiteral("filled"));
    ok->setObjectName(QStringLiteral("ok"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    QObject::connect(ok, &QPushButton::clicked, modal, [modal] { modal->done(); });
    return SeftaModal::open(context, modal);
}

void SeftaQuestionParts::onTap(QWidget *widget, std::function<void()> action)
{
    widget->setCursor(Qt::PointingHandCursor);
    widget->installEventFilter(new TapFilter(widget, std::move(action)));
}

QLabel *SeftaQuestionParts::badge(const QString &text, const QColor &fill, int diameter, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(diameter, diameter);
    SeftaLook::set(label, SeftaBox().ground(fill).ink(SeftaTheme::colorScheme().surface)
            .radius(SeftaRadius::round(diameter)).bold());
    return label;
}

QCoro::Task<QImage> SeftaQuestionParts::fetchImage(QString url)
{
    QImage image;
    try {
        const QByteArray bytes = co_await LessonMediaService::fetch(url.trimmed());
        image.loadFromData(bytes);
    } catch (...) {
        image = QImage();
    }
    co_return image;
}

QString SeftaQuestionParts::leftToRight(const QString &text)
{
    return text.isEmpty() ? text : QChar(0x2066) + text + QChar(0x2069);
}
