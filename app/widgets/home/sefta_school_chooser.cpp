#include "widgets/home/sefta_school_chooser.h"

#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_watermark_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

SeftaModal *SeftaSchoolChooser::open(QWidget *context, const QStringList &schoolNames)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("schoolChooser"));
    body->setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 10, 20, 20);
    column->setSpacing(10);

    auto *handle = new QWidget(body);
    handle->setFixedSize(44, 5);
    handle->setStyleSheet(QStringLiteral("background: #D5D9E2; border-radius: 2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);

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
