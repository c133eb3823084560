#include "widgets/home/sefta_school_chooser.h"

#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_watermark_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The sheet's white body with rounded top corners and the drag handle.
class ChooserBody : public QWidget
{
public:
    ChooserBody() { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width(), height() + 26), 26, 26);
        p.fillPath(path, QColor(0xF7, 0xF8, 0xFB));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 50));
        p.drawRoundedRect(QRectF(width() / 2.0 - 22, 10, 44, 5), 2.5, 2.5);
    }
};

} // namespace

SeftaModal *SeftaSchoolChooser::open(QWidget *context, const QStringList &schoolNames)
{
    auto *body = new ChooserBody;
    body->setObjectName(QStringLiteral("schoolChooser"));
    body->setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 28, 20, 20);
    column->setSpacing(10);

    auto *title = new QLabel(heading, body);
    title->setObjectName(QStringLiteral("schoolChooserHeading"));
    title->setFont(SeftaTheme::font(18, QFont::Bold));
    column->addWidget(title);

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto *scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto *modal = new SeftaModal(body, SeftaModal::Placement::Bottom);
    const double fraction = std::min(0.82, 0.22 + 0.09 * double(schoolNames.size()));
    modal->setHeightFraction(fraction);
    QPointer<SeftaModal> guard(modal);
    for (int i = 0; i < schoolNames.size(); ++i) {
        auto *content = new QWidget;
        auto *line = new QHBoxLayout(content);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto *icon = new QLabel(content);
        icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::School, 26, QColor::fromRgba(SeftaTheme::seed)));
        line->addWidget(icon);
        auto *name = new QLabel(schoolNames.at(i), content);
        name->setTextFormat(Qt::PlainText);
        name->setFont(SeftaTheme::font(16, QFont::DemiBold));
        name->setWordWrap(true);
        line->addWidget(name, 1);
        auto *chevron = new QLabel(content);
        chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, QColor(0x9A, 0xA3, 0xB2)));
        line->addWidget(chevron);
        auto *row = new SeftaWatermarkCard(content, QMargins(14, 12, 14, 12), Qt::white, std::nullopt, 16,
                                           [guard, i] {
                                               if (guard)
                                                   guard->done(i);
                                           });
        row->setObjectName(QStringLiteral("schoolChoice"));
        row->setProperty("schoolIndex", i);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    return SeftaModal::open(context, modal);
}

QCoro::Task<std::optional<int>> SeftaSchoolChooser::choose(QWidget *context, QStringList schoolNames)
{
    if (schoolNames.isEmpty())
        co_return std::nullopt;
    if (schoolNames.size() == 1)
        co_return 0;
    SeftaModal *modal = open(context, schoolNames);
    const QVariant result = co_await modal->waitForResult();
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toInt();
}
