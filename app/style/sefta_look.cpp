#include "style/sefta_look.h"

#include "style/sefta_theme.h"

#include <QWidget>

namespace {

QString px(int pixels)
{
    return QString::number(pixels) + QStringLiteral("px");
}

const char *sideName(SeftaSide side)
{
    switch (side) {
    case SeftaSide::Top:
        return "top";
    case SeftaSide::Right:
        return "right";
    case SeftaSide::Bottom:
        return "bottom";
    case SeftaSide::Left:
        break;
    }
    return "left";
}

} // namespace

SeftaGradient SeftaGradient::between(QPointF start, QPointF end, const QList<QColor> &colours)
{
    SeftaGradient g{start, end, {}};
    for (qsizetype i = 0; i < colours.size(); ++i)
        g.stops.append({colours.size() == 1 ? 0.0 : qreal(i) / qreal(colours.size() - 1), colours.at(i)});
    return g;
}

QString SeftaGradient::css() const
{
    QString text = QStringLiteral("qlineargradient(x1:%1, y1:%2, x2:%3, y2:%4")
                       .arg(start.x())
                       .arg(start.y())
                       .arg(end.x())
                       .arg(end.y());
    for (const auto &[at, colour] : stops)
        text += QStringLiteral(", stop:%1 %2").arg(at).arg(SeftaTheme::css(colour));
    return text + QLatin1Char(')');
}

SeftaBox &SeftaBox::add(const QString &declaration)
{
    if (!m_text.isEmpty())
        m_text += QLatin1Char(' ');
    m_text += declaration + QLatin1Char(';');
    return *this;
}

SeftaBox &SeftaBox::ink(const QColor &colour)
{
    return add(QStringLiteral("color: ") + SeftaTheme::css(colour));
}

SeftaBox &SeftaBox::ground(const QColor &colour)
{
    return add(QStringLiteral("background: ") + SeftaTheme::css(colour));
}

SeftaBox &SeftaBox::ground(const SeftaGradient &gradient)
{
    return add(QStringLiteral("background: ") + gradient.css());
}

SeftaBox &SeftaBox::clear()
{
    return add(QStringLiteral("background: transparent"));
}

SeftaBox &SeftaBox::noGround()
{
    return add(QStringLiteral("background: none"));
}

SeftaBox &SeftaBox::border(const QColor &colour, int width)
{
    return add(QStringLiteral("border: %1 solid %2").arg(px(width), SeftaTheme::css(colour)));
}

SeftaBox &SeftaBox::borderColour(const QColor &colour)
{
    return add(QStringLiteral("border-color: ") + SeftaTheme::css(colour));
}

SeftaBox &SeftaBox::noBorder()
{
    return add(QStringLiteral("border: none"));
}

SeftaBox &SeftaBox::side(SeftaSide side, const QColor &colour, int width)
{
    return add(QStringLiteral("border-%1: %2 solid %3").arg(QLatin1String(sideName(side)), px(width), SeftaTheme::css(colour)));
}

SeftaBox &SeftaBox::radius(int pixels)
{
    return add(QStringLiteral("border-radius: ") + px(pixels));
}

SeftaBox &SeftaBox::topRadius(int pixels)
{
    add(QStringLiteral("border-top-left-radius: ") + px(pixels));
    return add(QStringLiteral("border-top-right-radius: ") + px(pixels));
}

SeftaBox &SeftaBox::padding(int all)
{
    return add(QStringLiteral("padding: ") + px(all));
}

SeftaBox &SeftaBox::padding(int vertical, int horizontal)
{
    return add(QStringLiteral("padding: %1 %2").arg(px(vertical), px(horizontal)));
}

SeftaBox &SeftaBox::padding(int top, int right, int bottom, int left)
{
    return add(QStringLiteral("padding: %1 %2 %3 %4").arg(px(top), px(right), px(bottom), px(left)));
}

SeftaBox &SeftaBox::textSize(int pixels)
{
    return add(QStringLiteral("font-size: ") + px(pixels));
}

SeftaBox &SeftaBox::weight(int weight)
{
    return add(QStringLiteral("font-weight: ") + QString::number(weight));
}

SeftaBox &SeftaBox::bold()
{
    return add(QStringLiteral("font-weight: bold"));
}

SeftaBox &SeftaBox::minHeight(int pixels)
{
    return add(QStringLiteral("min-height: ") + px(pixels));
}

SeftaBox &SeftaBox::minWidth(int pixels)
{
    return add(QStringLiteral("min-width: ") + px(pixels));
}

SeftaBox &SeftaBox::textAlign(Qt::Alignment alignment)
{
    const char *where = alignment & Qt::AlignRight ? "right" : alignment & Qt::AlignLeft ? "left" : "center";
    return add(QStringLiteral("text-align: ") + QLatin1String(where));
}

SeftaBox &SeftaBox::letterSpacing(int pixels)
{
    return add(QStringLiteral("letter-spacing: ") + px(pixels));
}

SeftaBox &SeftaBox::noImage()
{
    return add(QStringLiteral("image: none"));
}

SeftaBox &SeftaBox::width(int pixels)
{
    return add(QStringLiteral("width: ") + px(pixels));
}

SeftaBox &SeftaBox::height(int pixels)
{
    return add(QStringLiteral("height: ") + px(pixels));
}

SeftaSheet::SeftaSheet(const SeftaBox &box) : m_text(box.declarations())
{
}

SeftaSheet &SeftaSheet::rule(const QString &selector, const SeftaBox &box)
{
    if (!m_text.isEmpty())
        m_text += QLatin1Char(' ');
    m_text += selector + QStringLiteral(" { ") + box.declarations() + QStringLiteral(" }");
    return *this;
}

SeftaSheet &SeftaSheet::add(const SeftaSheet &other)
{
    if (!m_text.isEmpty() && !other.m_text.isEmpty())
        m_text += QLatin1Char(' ');
    m_text += other.m_text;
    return *this;
}

void SeftaLook::set(QWidget *widget, const SeftaSheet &sheet)
{
    widget->setStyleSheet(sheet.text());
}

void SeftaLook::add(QWidget *widget, const SeftaSheet &sheet)
{
    QString text = widget->styleSheet();
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    widget->setStyleSheet(text + sheet.text());
}

void SeftaLook::ink(QWidget *widget, const QColor &colour)
{
    set(widget, SeftaBox().ink(colour));
}

void SeftaLook::reset(QWidget *widget)
{
    widget->setStyleSheet(QString());
}

void SeftaLook::clearScrollArea(QWidget *scrollArea)
{
    set(scrollArea, SeftaSheet()
        .rule(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget"), SeftaBox().clear()));
}

void SeftaLook::hideMenuArrow(QWidget *toolButton)
{
    set(toolButton, SeftaSheet().rule(QStringLiteral("QToolButton::menu-indicator"), SeftaBox().noImage().width(0)));
}
