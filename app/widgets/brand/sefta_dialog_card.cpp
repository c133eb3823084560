#include "widgets/brand/sefta_dialog_card.h"

#include "style/sefta_theme.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The card's body: as high as its content needs for its width, so a dialog that fits shows it all; when the window
// is too low for the whole card, this is what gives way and scrolls (the title and the buttons stay in view).
class DialogBody : public QScrollArea
{
public:
    explicit DialogBody(QWidget *content)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        setWidget(content);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        QLayout *inner = widget()->layout();
        return inner->hasHeightForWidth() ? inner->totalHeightForWidth(w) : inner->totalSizeHint().height();
    }
    QSize sizeHint() const override
    {
        const QSize inner = widget()->layout()->totalSizeHint();
        return QSize(inner.width(), heightForWidth(inner.width()));
    }
    QSize minimumSizeHint() const override
    {
        // At least two lines of the body (or all of it, when it is shorter), and its widest unbreakable piece.
        const QSize inner = widget()->layout()->totalMinimumSize();
        return QSize(inner.width(), std::min(sizeHint().height(), 2 * fontMetrics().lineSpacing() + 8));
    }
};

} // namespace

SeftaDialogCard::SeftaDialogCard(const QString &title, QWidget *parent) : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    m_title = new QLabel(title, this);
    m_title->setFont(SeftaTheme::font(20, QFont::Bold));
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    auto *bodyContent = new QWidget;
    m_body = new QVBoxLayout(bodyContent);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(10);
    column->addWidget(new DialogBody(bodyContent), 1);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    m_buttons->addStretch(1);
    column->addLayout(m_buttons);
}

QLabel *SeftaDialogCard::addText(const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(SeftaTheme::font(16));
    label->setTextFormat(Qt::PlainText);
    m_body->addWidget(label);
    return label;
}

QPushButton *SeftaDialogCard::addButton(const QString &text, const QString &variant)
{
    auto *button = new QPushButton(text, this);
    if (variant != QLatin1String("filled"))
        button->setProperty("seftaVariant", variant);
    else
        button->setStyleSheet(QStringLiteral("QPushButton { min-height: 44px; border-radius: 16px; font-size: 15px; }"));
    button->setCursor(Qt::PointingHandCursor);
    m_buttons->addWidget(button);
    return button;
}

namespace {

// The layout that holds the widget directly, searched from a layout down through its nested layouts.
QBoxLayout *boxHolding(QLayout *layout, QWidget *widget, int *index)
{
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget) {
            *index = i;
            return qobject_cast<QBoxLayout *>(layout);
        }
        if (QBoxLayout *inner = boxHolding(item->layout(), widget, index))
            return inner;
    }
    return nullptr;
}

} // namespace

void SeftaDialogCard::showError(QLabel *error, const QString &text, QWidget *field)
{
    if (!error)
        return;
    if (field && field->parentWidget()) {
        int index = -1;
        QBoxLayout *box = boxHolding(field->parentWidget()->layout(), field, &index);
        if (box && index >= 0) {
            if (error->parentWidget() != field->parentWidget())
                error->setParent(field->parentWidget());
            if (QLayout *old = error->parentWidget()->layout())
                old->removeWidget(error);
            if (QBoxLayout *again = boxHolding(field->parentWidget()->layout(), field, &index))
                again->insertWidget(index + 1, error);
        }
        // The field itself, or its first control that takes the keyboard (a labelled text field's input).
        QWidget *focus = field;
        if (!(field->focusPolicy() & Qt::TabFocus)) {
            const QList<QWidget *> inner = field->findChildren<QWidget *>();
            for (QWidget *w : inner)
                if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden()) {
                    focus = w;
                    break;
                }
        }
        focus->setFocus(Qt::OtherFocusReason);
    }
    error->setText(text);
    error->show();
    seftaScrollIntoView(error);
}

void SeftaDialogCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The error lines the dialog was built with: each is brought into view when it appears.
    const QList<QLabel *> errors = findChildren<QLabel *>(QStringLiteral("error"));
    for (QLabel *error : errors) {
        error->removeEventFilter(this);
        error->installEventFilter(this);
    }
}

bool SeftaDialogCard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType())
        seftaScrollIntoView(static_cast<QWidget *>(watched));
    return QWidget::eventFilter(watched, event);
}

int SeftaDialogCard::heightForWidth(int width) const
{
    return layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height();
}

void SeftaDialogCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 24, 24);
    p.fillPath(path, Qt::white);
}

#include "moc_sefta_dialog_card.cpp"
