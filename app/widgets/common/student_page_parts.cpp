#include "widgets/common/student_page_parts.h"

#include "style/sefta_look.h"

#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "core/sefta_error.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"

#include <QHash>
#include <QTextDocument>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace StudentPageParts {

Frame buildFrame(QWidget *page, const QString &title, bool scrolling)
{
    return SeftaPageFrame::build(page, title, scrolling ? SeftaPageFrame::Body::Scrolling : SeftaPageFrame::Body::Fixed);
}

void message(QWidget *page, const QString &text)
{
    if (page)
        SeftaMessageBar::show(page, text);
}

void closeWithMessage(QWidget *page, const QString &text)
{
    SeftaAppNavigator *nav = SeftaAppNavigator::of(page);
    if (nav && nav->currentPage() == page && nav->pop()) {
        if (QWidget *under = nav->currentPage())
            SeftaMessageBar::show(under, text);
        return;
    }
    message(page, text);
}

QWidget *card(QWidget *child, std::function<void()> onTap)
{
    return new SeftaWatermarkCard(child, QMargins(14, 12, 14, 12), Qt::white, std::nullopt, 16, std::move(onTap));
}

QLabel *placeBadge(int place)
{
    const SeftaStatusColors info = SeftaTheme::status(SeftaStatus::Info);
    auto *badge = new QLabel(QString::number(place));
    badge->setObjectName(QStringLiteral("placeBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(26, 26);
    SeftaLook::set(badge, SeftaSheet()
        .rule(QStringLiteral("#placeBadge"), SeftaBox().ground(info.color).ink(info.onColor)
            .radius(SeftaRadius::round(26)).bold()));
    return badge;
}

QLabel *boldLabel(const QString &text)
{
    auto *label = new QLabel(text);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setTextFormat(Qt::PlainText);
    // A name or note of any length wraps within the card (and a very long one is cut, whole on hover).
    seftaFitLongText(label, 1000);
    return label;
}

QToolButton *actionButton(SeftaIcon icon, const QString &tooltip, const QColor &color, bool enabled,
                          std::function<void()> action)
{
    auto *b = new QToolButton;
    // Icons are drawn once per kind and colour: a register shows hundreds of these buttons.
    static QHash<QPair<int, QRgb>, QIcon> icons;
    const QColor shown = enabled ? color : SeftaTheme::colorScheme().outline;
    const QPair<int, QRgb> iconKey(int(icon), shown.rgba());
    if (!icons.contains(iconKey))
        icons.insert(iconKey, SeftaIcons::icon(icon, shown));
    b->setIcon(icons.value(iconKey));
    b->setIconSize(QSize(21, 21));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setFixedSize(42, 38);
    b->setEnabled(enabled);
    b->setAutoRaise(true);
    QObject::connect(b, &QToolButton::clicked, b, [action = std::move(action)] {
        if (action)
            action();
    });
    return b;
}

QCoro::Task<bool> confirm(QWidget *context, QString title, QString text, QString noText, QString yesText, bool danger)
{
    SeftaConfirmDialogSpec spec;
    spec.title = std::move(title);
    spec.message = std::move(text);
    spec.cancelText = std::move(noText);
    spec.confirmText = std::move(yesText);
    spec.objectName = QStringLiteral("confirmDialog");
    spec.destructive = danger;
    const bool yes = co_await SeftaConfirmDialog::ask(context, std::move(spec));
    co_return yes;
}

void showCardDialog(QWidget *context, QWidget *card, int maxWidth)
{
    auto *box = new QWidget;
    box->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(box);
    auto *close = new QToolButton;
    close->setIcon(SeftaIcons::icon(SeftaIcon::Close, SeftaTheme::colorScheme().onSurfaceVariant));
    close->setToolTip(QStringLiteral("إغلاق"));
    layout->addWidget(close, 0, Qt::AlignLeft);
    layout->addWidget(card);
    auto *modal = new SeftaModal(box);
    modal->setMaximumContentWidth(maxWidth);
    QObject::connect(close, &QToolButton::clicked, modal, [modal] { modal->done(); });
    SeftaModal::open(context, modal);
}

QString errorText(const std::exception_ptr &error)
{
    return seftaErrorMessage(error);
}

namespace {

// Keeps a multi-line field at its lines' height when its font or style changes (the program's style sheet reaches a
// field once it is polished on its page).
class MultiLineHeight : public QObject
{
public:
    MultiLineHeight(QPlainTextEdit *edit, int lines) : QObject(edit), m_edit(edit), m_lines(lines)
    {
        edit->installEventFilter(this);
        apply();
    }

    void apply()
    {
        // The style sheet's border and padding are part of the frame width once the field is polished.
        const QMargins margins = m_edit->contentsMargins();
        const int chrome = 2 * m_edit->frameWidth() + margins.top() + margins.bottom() +
                           2 * static_cast<int>(std::ceil(m_edit->document()->documentMargin()));
        const int height = m_lines * m_edit->fontMetrics().lineSpacing() + chrome;
        m_edit->setFixedHeight(std::max(height, m_edit->minimumSizeHint().height()));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_edit && (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange ||
                                  event->type() == QEvent::FontChange))
            QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
        return false;
    }

private:
    QPlainTextEdit *m_edit;
    int m_lines;
};

} // namespace

void setMultiLineHeight(QPlainTextEdit *edit, int lines)
{
    edit->ensurePolished();
    new MultiLineHeight(edit, lines);
}

} // namespace StudentPageParts
