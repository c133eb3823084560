#include "widgets/brand/full_text_sheet.h"

#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "style/sefta_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The sheet's white body with rounded top corners and the drag handle.
class SheetBody : public QWidget
{
public:
    explicit SheetBody(QWidget *parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width(), height() + 28), 28, 28);
        p.fillPath(path, Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 50));
        p.drawRoundedRect(QRectF(width() / 2.0 - 18, 10, 36, 4), 2, 2);
    }
};

} // namespace

SeftaModal *FullTextSheet::open(QWidget *context, const QString &text, const QString &title)
{
    auto *body = new SheetBody;
    body->setObjectName(QStringLiteral("FullTextSheet"));
    body->setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 24, 20, 12);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    auto *titleLabel = new QLabel(title, body);
    titleLabel->setFont(SeftaTheme::font(20, QFont::Bold));
    titleLabel->setWordWrap(true);
    header->addWidget(titleLabel, 1);
    auto *close = new QToolButton(body);
    close->setObjectName(QStringLiteral("FullTextSheetClose"));
    close->setToolTip(closeTooltip);
    close->setAccessibleName(closeTooltip);
    close->setIcon(SeftaIcons::icon(SeftaIcon::Close, QColor::fromRgba(SeftaTheme::nearBlack)));
    close->setIconSize(QSize(22, 22));
    close->setAutoRaise(true);
    close->setFixedSize(40, 40);
    header->addWidget(close);
    column->addLayout(header);

    auto *divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto *reader = new QTextBrowser(body);
    reader->setObjectName(QStringLiteral("FullTextSheetText"));
    reader->setFrameShape(QFrame::NoFrame);
    reader->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; padding: 0; }"));
    reader->setOpenLinks(false);
    reader->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reader->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reader->setFont(SeftaTheme::font(17));
    reader->setLayoutDirection(Qt::RightToLeft);
    reader->setPlainText(text);
    // Line height 1.8 times the 17 px text size, right-to-left paragraphs.
    QTextCursor cursor(reader->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(1.8 * 17, QTextBlockFormat::FixedHeight);
    format.setLayoutDirection(Qt::RightToLeft);
    cursor.mergeBlockFormat(format);
    column->addWidget(reader, 1);

    auto *modal = new SeftaModal(body, SeftaModal::Placement::Bottom);
    modal->setHeightFraction(heightFraction);
    QObject::connect(close, &QToolButton::clicked, modal, [modal]() { modal->done(); });
    return SeftaModal::open(context, modal);
}

QCoro::Task<void> FullTextSheet::show(QWidget *context, const QString &text, const QString &title)
{
    SeftaModal *modal = open(context, text, title);
    co_await modal->waitForResult();
}
