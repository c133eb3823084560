#include "widgets/pdf/pdf_widgets.h"

#include "style/sefta_theme.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

QIcon svgIcon(const char *body)
{
    const QByteArray stroke = SeftaTheme::colorScheme().onSecondaryContainer.name(QColor::HexRgb).toLatin1();
    const QByteArray svg = QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='") +
                           stroke + "' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'>" + body + "</svg>";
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

QIcon share()
{
    // Three joined nodes.
    return svgIcon("<circle cx='18' cy='5' r='3'/><circle cx='6' cy='12' r='3'/><circle cx='18' cy='19' r='3'/>"
                   "<path d='M8.6 13.5l6.8 4M15.4 6.5l-6.8 4'/>");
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

SchoolPdfPreparationProgress::SchoolPdfPreparationProgress(QWidget *parent) : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("جاري تجهيز ملف PDF..."), this));
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    layout->addWidget(m_bar);
}

void SchoolPdfPreparationProgress::setPercent(int percent)
{
    m_bar->setValue(std::clamp(percent, 0, 100));
}

int SchoolPdfPreparationProgress::percent() const
{
    return m_bar->value();
}

std::function<void(int)> SchoolPdfPreparationProgress::progressCallback()
{
    QPointer<SchoolPdfPreparationProgress> self(this);
    return [self](int percent) {
        if (self)
            self->setPercent(percent);
    };
}

#include "moc_pdf_widgets.cpp"
