#include "widgets/pdf/official_letter_preview.h"

#include "services/pdf/sefta_pdf_fonts.h"

#include <QPainter>
#include <QProgressBar>
#include <QTextLayout>

namespace {

QFont screenFont(int pixels, bool bold)
{
    QFont font = SeftaPdfFonts::font(10, bold);
    font.setPixelSize(pixels);
    return font;
}

// The printed letter's text column on its A4 page (595 × 842 points): 55 from each side, 145 from the top, 70 from
// the bottom, which keeps it inside the frame of a school's stationery. The card uses the same shares of its size.
constexpr double kSide = 55.0 / 595.0;
constexpr double kTop = 145.0 / 842.0;
constexpr double kBottom = 70.0 / 842.0;
// The signature: 52 points in from the left edge of the column.
constexpr double kSignatureInset = 52.0 / 595.0;

// Lays the text into lines of the given width from `top`, right to left, each line `lineHeight` apart; stops at
// `bottom`. Draws them when a painter is given. Returns the y after the last line laid.
double drawLines(QPainter *p, QPaintDevice *device, const QString &text, const QFont &font, double left, double width,
                 double top, double bottom, double lineHeight, Qt::Alignment align)
{
    QString body = text;
    body.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(body, font, device);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    option.setAlignment(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = top;
    QList<QTextLine> lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const double h = lineHeight > 0 ? lineHeight : line.height();
        if (y + line.height() > bottom && !lines.isEmpty())
            break;
        line.setPosition(QPointF(0, y + (h - line.height()) / 2));
        lines.append(line);
        y += h;
    }
    layout.endLayout();
    if (p) {
        for (const QTextLine &line : lines)
            line.draw(p, QPointF(left, 0));
    }
    return y;
}

} // namespace

OfficialLetterPreview::OfficialLetterPreview(QWidget *parent) : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_spinner = new QProgressBar(this);
    m_spinner->setRange(0, 0);   // busy
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(120, 8);
    setLoading();
}

void OfficialLetterPreview::setLoading()
{
    m_state = State::Loading;
    m_spinner->show();
    update();
}

void OfficialLetterPreview::setBackground(const QImage &image)
{
    m_state = State::Ready;
    m_background = image;
    m_spinner->hide();
    update();
}

void OfficialLetterPreview::setFailed()
{
    m_state = State::Failed;
    m_background = QImage();
    m_spinner->hide();
    update();
}

void OfficialLetterPreview::setLetter(const QString &subject, const QString &message, const QString &manager,
                                      const QString &date)
{
    m_subject = subject.trimmed();
    m_message = message.trimmed();
    m_manager = manager.trimmed();
    m_date = date;
    update();
}

QString OfficialLetterPreview::subjectLine() const
{
    return QStringLiteral("م/ ") + (m_subject.isEmpty() ? QStringLiteral("الموضوع") : m_subject);
}

QString OfficialLetterPreview::dateLine() const
{
    return QStringLiteral("التاريخ: ") + m_date;
}

QString OfficialLetterPreview::messageText() const
{
    return m_message.isEmpty() ? QStringLiteral("نص الرسالة يظهر هنا") : m_message;
}

QString OfficialLetterPreview::signatureText() const
{
    return QStringLiteral("المدير\n") + (m_manager.isEmpty() ? QStringLiteral("اسم المدير") : m_manager);
}

int OfficialLetterPreview::heightForWidth(int width) const
{
    return qRound(width * 1.414);
}

QSize OfficialLetterPreview::sizeHint() const
{
    return {420, heightForWidth(420)};
}

void OfficialLetterPreview::resizeEvent(QResizeEvent *)
{
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void OfficialLetterPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = rect();
    p.fillRect(card, Qt::white);
    if (m_state == State::Ready && !m_background.isNull())
        p.drawImage(card, m_background);
    p.setPen(QColor(0xdd, 0xd6, 0xfe));
    p.drawRect(card.adjusted(0.5, 0.5, -0.5, -0.5));
    if (m_state == State::Failed) {
        p.setPen(QColor(0xb9, 0x1c, 0x1c));
        p.setFont(screenFont(13, true));
        p.drawText(card, Qt::AlignCenter, failedText);
        return;
    }

    layoutBoxes(&p);
}

QRectF OfficialLetterPreview::textColumn() const
{
    const QRectF card = rect();
    return card.adjusted(card.width() * kSide, card.height() * kTop, -card.width() * kSide, -card.height() * kBottom);
}

OfficialLetterPreview::Boxes OfficialLetterPreview::textBoxes() const
{
    return const_cast<OfficialLetterPreview *>(this)->layoutBoxes(nullptr);
}

OfficialLetterPreview::Boxes OfficialLetterPreview::layoutBoxes(QPainter *p)
{
    Boxes boxes;
    const QRectF box = textColumn();
    if (p)
        p->setPen(Qt::black);
    double y = drawLines(p, this, subjectLine(), screenFont(13, true), box.left(), box.width(), box.top(), box.bottom(), 0,
                         Qt::AlignHCenter);
    boxes.subject = QRectF(box.left(), box.top(), box.width(), y - box.top());
    y += 5;
    if (p)
        p->setPen(QColor(0x6b, 0x72, 0x80));
    const double dateTop = y;
    y = drawLines(p, this, dateLine(), screenFont(10, false), box.left(), box.width(), y, box.bottom(), 0, Qt::AlignHCenter);
    boxes.date = QRectF(box.left(), dateTop, box.width(), y - dateTop);
    y += 14;

    // The signature sits at the bottom of the column, in from its left edge; the message may use what is above it.
    const QFont signatureFont = screenFont(11, false);
    const QFontMetricsF metrics(signatureFont, this);
    const QStringList signature = signatureText().split(QLatin1Char('\n'));
    double signatureWidth = 0;
    for (const QString &line : signature)
        signatureWidth = std::max(signatureWidth, metrics.horizontalAdvance(line));
    const double signatureHeight = metrics.height() * signature.size();
    const double signatureTop = box.bottom() - signatureHeight;
    const double signatureLeft = box.left() + width() * kSignatureInset;
    boxes.signature = QRectF(signatureLeft, signatureTop, signatureWidth + 2, signatureHeight);

    if (p)
        p->setPen(Qt::black);
    const double messageBottom = drawLines(p, this, messageText(), screenFont(11, false), box.left(), box.width(), y,
                                           signatureTop - 4, 11 * 1.45, Qt::AlignRight | Qt::AlignAbsolute);
    boxes.message = QRectF(box.left(), y, box.width(), messageBottom - y);

    if (p) {
        p->setFont(signatureFont);
        for (int i = 0; i < signature.size(); ++i) {
            p->drawText(QRectF(signatureLeft, signatureTop + i * metrics.height(), signatureWidth + 2, metrics.height()),
                        Qt::AlignHCenter | Qt::AlignVCenter, signature.at(i));
        }
    }
    return boxes;
}

#include "moc_official_letter_preview.cpp"
