#include "widgets/tuition/tuition_widgets.h"

#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_accessibility.h"
#include "widgets/common/sefta_app_bar.h"

#include <QToolButton>

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QVBoxLayout>

TuitionCardGrid::TuitionCardGrid(std::function<int(int)> columnsForWidth, QWidget *parent)
    : QWidget(parent), m_columns(std::move(columnsForWidth))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TuitionCardGrid::addCard(QWidget *card)
{
    card->setParent(this);
    m_cards << card;
    card->show();
    updateGeometry();
    place(width(), true);
}

void TuitionCardGrid::clear()
{
    // The cards may be in the middle of their own signal (a chip that rebuilt the list): they go after it.
    for (QWidget *card : std::as_const(m_cards)) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    updateGeometry();
}

int TuitionCardGrid::place(int width, bool apply) const
{
    if (m_cards.isEmpty() || width <= 0)
        return 0;
    const int columns = columnsAt(width);
    const int cardWidth = std::max(1, (width - gap * (columns - 1)) / columns);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int y = 0;
    for (int start = 0; start < m_cards.size(); start += columns) {
        int rowHeight = 0;
        for (int i = start; i < std::min<int>(start + columns, int(m_cards.size())); ++i) {
            QWidget *c = m_cards.at(i);
            const int h = c->hasHeightForWidth() ? c->heightForWidth(cardWidth) : c->sizeHint().height();
            rowHeight = std::max({rowHeight, h, c->minimumSizeHint().height()});
        }
        for (int i = start; i < std::min<int>(start + columns, int(m_cards.size())); ++i) {
            const int column = i - start;
            const int x = rtl ? width - (column + 1) * cardWidth - column * gap : column * (cardWidth + gap);
            if (apply)
                m_cards.at(i)->setGeometry(x, y, cardWidth, rowHeight);
        }
        y += rowHeight + gap;
    }
    return y - gap;
}

int TuitionCardGrid::heightForWidth(int width) const
{
    return place(width, false);
}

QSize TuitionCardGrid::sizeHint() const
{
    const int w = std::max(width(), 320);
    return QSize(w, heightForWidth(w));
}

QSize TuitionCardGrid::minimumSizeHint() const
{
    return QSize(200, m_cards.isEmpty() ? 0 : 100);
}

void TuitionCardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
}

// --- Switch ---

TuitionSwitch::TuitionSwitch(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

int TuitionSwitch::addWidget(QWidget *child)
{
    child->setParent(this);
    layout()->addWidget(child);
    m_children << child;
    child->setVisible(m_children.size() - 1 == m_current || (m_current < 0 && m_children.size() == 1));
    if (m_current < 0)
        m_current = 0;
    return int(m_children.size()) - 1;
}

void TuitionSwitch::setCurrentIndex(int index)
{
    m_current = index;
    for (int i = 0; i < m_children.size(); ++i)
        m_children.at(i)->setVisible(i == index);
}

// --- Choice card ---

TuitionChoiceCard::TuitionChoiceCard(const QColor &accent, SeftaIcon icon, const QString &title, const QString &subtitle,
                                     std::function<void()> onTap, int minimumHeight, QWidget *parent)
    : QWidget(parent), m_accent(accent), m_icon(icon), m_title(title), m_subtitle(subtitle), m_onTap(std::move(onTap)),
      m_minimumHeight(minimumHeight)
{
    setObjectName(QStringLiteral("tuitionChoiceCard"));
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(m_onTap ? Qt::StrongFocus : Qt::NoFocus);
    // A button to readers while it has an action (the school, the registry), named by its title.
    SeftaAccessibility::setTappable(this, bool(m_onTap));
    setAccessibleName(title);
    setToolTip(subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TuitionChoiceCard::activate()
{
    if (m_onTap)
        m_onTap();
}

int TuitionChoiceCard::heightForWidth(int width) const
{
    const int textWidth = std::max(60, width - 54 - 16 * 2 - 14 - 24);
    const QFontMetrics title(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
    const QFontMetrics sub(SeftaTheme::font(SeftaTextSize::body));
    const int titleLines = std::min(2, std::max(1, title.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, m_title).height() / title.lineSpacing()));
    const int subLines = m_subtitle.isEmpty() ? 0 : std::min(2, std::max(1, sub.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, m_subtitle).height() / sub.lineSpacing()));
    return std::max(m_minimumHeight, 20 + titleLines * title.lineSpacing() + 4 + subLines * sub.lineSpacing() + 20);
}

void TuitionChoiceCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor border = m_accent;
    border.setAlpha(hasFocus() ? 160 : 60);
    p.setPen(QPen(border, 1));
    p.setBrush(QColor(SeftaTuitionPalette::cardGround));
    p.drawRoundedRect(box, 22, 22);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int iconSize = 54;
    const QRectF iconBox(rtl ? width() - 16 - iconSize : 16, (height() - iconSize) / 2.0, iconSize, iconSize);
    QColor tint = m_accent;
    tint.setAlpha(30);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(iconBox, 16, 16);
    SeftaIcons::paint(p, iconBox.adjusted(13, 13, -13, -13), m_icon, m_accent);
    const QRectF chevron(rtl ? 12 : width() - 36, (height() - 24) / 2.0, 24, 24);
    SeftaIcons::paint(p, chevron, SeftaIcon::ChevronStart, QColor(SeftaTuitionPalette::faintInk), !rtl);
    const int textLeft = rtl ? 44 : 16 + iconSize + 14;
    const int textRight = rtl ? width() - 16 - iconSize - 14 : width() - 44;
    const int textWidth = std::max(20, textRight - textLeft);
    const QFont titleFont = SeftaTheme::font(SeftaTextSize::title, QFont::Bold);
    const QFont subFont = SeftaTheme::font(SeftaTextSize::body);
    const QFontMetrics tm(titleFont), sm(subFont);
    auto clamp = [](const QFontMetrics &fm, const QString &text, int w, int lines) {
        // Up to `lines` lines, the last one cut with an ellipsis.
        QStringList out;
        QString rest = text;
        for (int i = 0; i < lines && !rest.isEmpty(); ++i) {
            if (i == lines - 1 || fm.horizontalAdvance(rest) <= w) {
                out << fm.elidedText(rest, Qt::ElideRight, w);
                break;
            }
            int cut = rest.size();
            while (cut > 1 && fm.horizontalAdvance(rest.left(cut)) > w)
                cut = rest.lastIndexOf(QLatin1Char(' '), cut - 1) > 0 ? rest.lastIndexOf(QLatin1Char(' '), cut - 1) : cut - 1;
            out << rest.left(cut);
            rest = rest.mid(cut).trimmed();
        }
        return out;
    };
    const QStringList titleLines = clamp(tm, m_title, textWidth, 2);
    const QStringList subLines = m_subtitle.isEmpty() ? QStringList() : clamp(sm, m_subtitle, textWidth, 2);
    const int total = int(titleLines.size()) * tm.lineSpacing() + (subLines.isEmpty() ? 0 : 4 + int(subLines.size()) * sm.lineSpacing());
    int y = (height() - total) / 2;
    // Absolute: the painter would otherwise mirror the alignment by the text's own direction.
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop;
    p.setPen(QColor(SeftaTuitionPalette::ink));
    p.setFont(titleFont);
    for (const QString &line : titleLines) {
        p.drawText(QRect(textLeft, y, textWidth, tm.lineSpacing()), align, line);
        y += tm.lineSpacing();
    }
    y += 4;
    p.setPen(QColor(SeftaTuitionPalette::mutedInk));
    p.setFont(subFont);
    for (const QString &line : subLines) {
        p.drawText(QRect(textLeft, y, textWidth, sm.lineSpacing()), align, line);
        y += sm.lineSpacing();
    }
}

void TuitionChoiceCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void TuitionChoiceCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        activate();
    else
        QWidget::keyPressEvent(event);
}

QLabel *tuitionMoneyLabel(const QString &label, const QString &value, const QColor &colour, bool struck, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    const QString ink = SeftaTheme::css(colour.isValid() ? colour : QColor(SeftaTuitionPalette::ink));
    const QString shown = struck ? QStringLiteral("<span style=\"text-decoration: line-through; text-decoration-color: %1;\">%2</span>")
                                       .arg(SeftaTheme::css(SeftaTuitionPalette::deletedInk), value.toHtmlEscaped())
                                 : value.toHtmlEscaped();
    l->setText(QStringLiteral("%1: <b style=\"color: %2;\">%3</b>").arg(label.toHtmlEscaped(), ink, shown));
    l->setFont(SeftaTheme::font(SeftaTextSize::field));
    l->setObjectName(QStringLiteral("moneyLine"));
    l->setProperty("plainText", label + QStringLiteral(": ") + value);
    return l;
}

QToolButton *tuitionBarAction(SeftaAppBar *bar, SeftaIcon icon, const QString &tooltip, const QString &objectName)
{
    return bar->addEndAction(icon, tooltip, objectName);
}

SeftaSheet tuitionButtonSheet(bool filled, QRgb fill)
{
    namespace P = SeftaTuitionPalette;
    if (filled)
        return SeftaSheet()
            .rule(QStringLiteral("QPushButton"), SeftaBox().ground(fill).ink(P::onAccent).radius(SeftaRadius::control).padding(6, 16))
            .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ground(P::disabledFill));
    return SeftaSheet()
        .rule(QStringLiteral("QPushButton"),
              SeftaBox().ground(P::cardGround).ink(P::ink).border(P::controlBorder).radius(SeftaRadius::control).padding(6, 14))
        .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ink(P::disabledInk));
}

#include "moc_tuition_widgets.cpp"
