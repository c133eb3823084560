#include "widgets/pdf/pdf_widgets.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

QIcon svgIcon(const char *body)
{
    const QByteArray svg = QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' "
                                      "stroke='#4c1d95' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'>") +
                           body + "</svg>";
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

namespace SeftaPdfIcons {

QIcon print()
{
    return svgIcon("<path d='M6 9V3h12v6'/><rect x='3' y='9' width='18' height='8' rx='2'/><path d='M6 14h12v7H6z'/>");
}

QIcon download()
{
    return svgIcon("<path d='M12 3v12'/><path d='M7 10l5 5 5-5'/><path d='M4 20h16'/>");
}

QIcon back()
{
    // Points to the right: in a right-to-left page "back" is towards the start.
    return svgIcon("<path d='M5 12h14'/><path d='M13 6l6 6-6 6'/>");
}

QIcon pdf()
{
    return svgIcon("<path d='M6 2h9l5 5v15H6z'/><path d='M15 2v5h5'/><path d='M9 13h6M9 17h6'/>");
}

} // namespace SeftaPdfIcons

SeftaElidedLabel::SeftaElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize SeftaElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void SeftaElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
}

SeftaPdfMessageBar::SeftaPdfMessageBar(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("seftaMessageBar"));
    setWordWrap(true);
    setMargin(10);
    setStyleSheet(QStringLiteral("#seftaMessageBar { background: #312e81; color: white; border-radius: 6px; }"));
    hide();
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &SeftaPdfMessageBar::next);
}

void SeftaPdfMessageBar::showMessage(const QString &text, int milliseconds)
{
    _queue.clear();
    _history.append(text);
    setText(text);
    show();
    raise();
    _timer.start(milliseconds);
}

void SeftaPdfMessageBar::queueMessage(const QString &text, int milliseconds)
{
    if (!_timer.isActive()) {
        showMessage(text, milliseconds);
        return;
    }
    _queue.append({text, milliseconds});
}

void SeftaPdfMessageBar::next()
{
    if (_queue.isEmpty()) {
        hide();
        return;
    }
    const auto [text, milliseconds] = _queue.takeFirst();
    const QList<QPair<QString, int>> rest = _queue;
    showMessage(text, milliseconds);
    _queue = rest;
}

SeftaPdfMessageBar *seftaPdfPageFrame(QWidget *page, QWidget *top, QWidget *body)
{
    auto *messages = new SeftaPdfMessageBar(page);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(body, 1);
    layout->addWidget(messages);
    return messages;
}

QLabel *seftaPdfTitleBar(const QString &text, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setAlignment(Qt::AlignCenter);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setStyleSheet(QStringLiteral("#pageTitle { background: #f5f3ff; border-bottom: 1px solid #ddd6fe; padding: 10px; }"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    return title;
}

SchoolPdfPreparationProgress::SchoolPdfPreparationProgress(QWidget *parent) : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("جاري تجهيز ملف PDF..."), this));
    _bar = new QProgressBar(this);
    _bar->setRange(0, 100);
    _bar->setValue(0);
    layout->addWidget(_bar);
}

void SchoolPdfPreparationProgress::setPercent(int percent)
{
    _bar->setValue(std::clamp(percent, 0, 100));
}

int SchoolPdfPreparationProgress::percent() const
{
    return _bar->value();
}

std::function<void(int)> SchoolPdfPreparationProgress::progressCallback()
{
    QPointer<SchoolPdfPreparationProgress> self(this);
    return [self](int percent) {
        if (self)
            self->setPercent(percent);
    };
}
