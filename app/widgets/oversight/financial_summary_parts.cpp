#include "widgets/oversight/financial_summary_parts.h"

#include "services/tuition/sefta_tuition_utils.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/student_page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace FinancialSummaryParts {

namespace {

QWidget *amountLine(const QString &label, const QString &amount, Look look, QWidget *parent)
{
    const bool dark = look == Look::Dark;
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(seftaTextLabel(label, row, SeftaTextSize::field, QFont::DemiBold, dark ? SeftaTheme::css(QColor::fromRgba(SeftaTone::blue91)) : SeftaTheme::css(QColor::fromRgba(SeftaTone::slate35))), 1);
    QLabel *value = seftaTextLabel(amount, row, SeftaTextSize::heading, QFont::Bold, dark ? SeftaTheme::css(QColor::fromRgba(SeftaTone::white)) : SeftaTheme::css(QColor::fromRgba(SeftaTone::slate8)));
    value->setObjectName(QStringLiteral("amount"));
    value->setWordWrap(false);
    line->addWidget(value);
    return row;
}

QWidget *statusCard(SeftaIcon icon, const QString &label, int value, const QColor &colour, Look look, QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QColor tint = colour;
    tint.setAlpha(28);
    QWidget *card = look == Look::Dark ? seftaCard(parent, &column, QStringLiteral("statusCard"), tint.name(QColor::HexArgb), colour.name())
                                       : seftaCard(parent, &column, QStringLiteral("statusCard"));
    column->setAlignment(Qt::AlignHCenter);
    column->addWidget(new SeftaIconBadge(icon, colour, 40, card), 0, Qt::AlignHCenter);
    QLabel *count = seftaTextLabel(QString::number(value), card, SeftaTextSize::headline, QFont::Black, colour.name());
    count->setObjectName(QStringLiteral("count"));
    count->setAlignment(Qt::AlignCenter);
    column->addWidget(count);
    QLabel *name = seftaTextLabel(label, card, SeftaTextSize::body, QFont::DemiBold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate35)));
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    return card;
}

} // namespace

QWidget *headline(const FinancialOversight::Summary &summary, QWidget *host, Look look)
{
    const auto dinars = [](double v) { return SeftaTuitionUtils::money(v) + QStringLiteral(" دينار"); };
    QVBoxLayout *column = nullptr;
    QWidget *panel = look == Look::Dark
                         ? seftaCard(host, &column, QStringLiteral("summaryHeadline"), SeftaTheme::css(QColor::fromRgba(SeftaTone::blue24v2)), SeftaTheme::css(QColor::fromRgba(SeftaTone::blue24v2)))
                         : seftaCard(host, &column, QStringLiteral("summaryHeadline"), SeftaTheme::css(QColor::fromRgba(SeftaTone::blue97)), SeftaTheme::css(QColor::fromRgba(SeftaTone::blue86)));
    column->setSpacing(10);
    column->addWidget(amountLine(QStringLiteral("مجموع الأقساط"), dinars(summary.fees), look, panel));
    column->addWidget(amountLine(QStringLiteral("المبالغ المستلمة"), dinars(summary.paid), look, panel));
    column->addWidget(amountLine(QStringLiteral("المبالغ المتبقية"), dinars(summary.remaining), look, panel));
    return panel;
}

QHBoxLayout *statusCards(const FinancialOversight::Summary &summary, QWidget *host, Look look)
{
    auto *counts = new QHBoxLayout;
    counts->setSpacing(12);
    counts->addWidget(statusCard(SeftaIcon::CheckCircle, QStringLiteral("مكتمل"), summary.completed, QColor::fromRgba(SeftaTone::green59), look, host), 1);
    counts->addWidget(statusCard(SeftaIcon::Calendar, QStringLiteral("بانتظار التسديد"), summary.waiting, QColor::fromRgba(SeftaTone::orange57), look, host), 1);
    return counts;
}

QWidget *schoolCard(const QString &name, const QStringList &lines, QWidget *host, std::function<void()> onTap, const QString &objectName,
                    bool withIcon)
{
    auto *box = new QWidget(host);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (withIcon)
        row->addWidget(new SeftaIconBadge(SeftaIcon::School, QColor::fromRgba(SeftaTone::violet36), 36, box), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = seftaTextLabel(name, box, SeftaTextSize::field, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate8)));
    title->setObjectName(QStringLiteral("schoolName"));
    texts->addWidget(title);
    for (const QString &line : lines)
        texts->addWidget(seftaTextLabel(line, box, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate35))));
    row->addLayout(texts, 1);
    if (onTap) {
        auto *chevron = new QLabel(box);
        chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, QColor::fromRgba(SeftaTone::slate67)));
        row->addWidget(chevron);
    }
    QWidget *card = StudentPageParts::card(box, std::move(onTap));
    card->setObjectName(objectName);
    return card;
}

void schoolBreakdown(QVBoxLayout *column, const FinancialOversight::Summary &summary, QWidget *host, const std::function<void(int)> &open,
                     bool withIcon)
{
    column->addWidget(seftaTextLabel(QStringLiteral("تفصيل المدارس"), host, SeftaTextSize::heading, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate8))));
    for (int i = 0; i < summary.schools.size(); ++i) {
        const FinancialOversight::SchoolSummary &s = summary.schools.at(i);
        const QStringList lines{QStringLiteral("الطلاب: ") + QString::number(s.students),
                                QStringLiteral("المستلم: ") + SeftaTuitionUtils::money(s.paid) + QStringLiteral(" — المتبقي: ")
                                    + SeftaTuitionUtils::money(s.remaining)};
        column->addWidget(schoolCard(s.name, lines, host, [open, i] { open(i); }, QStringLiteral("schoolSummary"), withIcon));
    }
}

} // namespace FinancialSummaryParts
