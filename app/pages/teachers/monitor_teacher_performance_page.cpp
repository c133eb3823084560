#include "pages/teachers/monitor_teacher_performance_page.h"

#include "shell/routes/committee_routes.h"
#include "shell/routes/oversight_routes.h"
#include "shell/sefta_routes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/pro_card.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

MonitorTeacherPerformancePage::MonitorTeacherPerformancePage(QStringList schoolIds, QWidget *parent)
    : QWidget(parent), m_schoolIds(std::move(schoolIds))
{
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("أداء المدرسين"));
    QVBoxLayout *column = frame.column;
    QWidget *host = column->parentWidget();

    auto *introBody = new QWidget;
    auto *introRow = new QHBoxLayout(introBody);
    introRow->setContentsMargins(0, 0, 0, 0);
    introRow->setSpacing(12);
    introRow->addWidget(new SeftaIconBadge(SeftaIcon::Analytics, QColor::fromRgba(SeftaTheme::seed), 44, introBody), 0, Qt::AlignTop);
    auto *intro = new QLabel(QStringLiteral("معلومات المدرسين ونسب النجاح في مكان واحد، ضمن مدارس المتابعة فقط."), introBody);
    intro->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
    intro->setWordWrap(true);
    introRow->addWidget(intro, 1);
    column->addWidget(new SeftaWatermarkCard(introBody, QMargins(16, 14, 16, 14), QColor::fromRgba(SeftaTone::white), std::nullopt, 18, {}, host));
    column->addSpacing(14);

    const SeftaSchoolsArgs scope{m_schoolIds};
    auto option = [&](SeftaIcon icon, const QString &title, const QString &subtitle, std::function<void()> onTap) {
        auto *c = new ProCard(icon, title, subtitle, std::move(onTap), host);
        column->addWidget(c);
        column->addSpacing(10);
        m_options << c;
    };
    option(SeftaIcon::Groups, QStringLiteral("معلومات المدرسين"), QStringLiteral("المدرسون والمواد والمدارس المرتبطة بهم"),
           [this, scope] { SeftaRoutes::open(this, SeftaCommitteeRoutes::teachersInfo, scope); });
    option(SeftaIcon::Insights, QStringLiteral("نسب النجاح"), QStringLiteral("نسبة النجاح حسب المدرس والمادة"),
           [this, scope] { SeftaRoutes::open(this, SeftaOversightRoutes::successRates, scope); });
    column->addStretch(1);
}

QStringList MonitorTeacherPerformancePage::optionTitles() const
{
    QStringList out;
    for (QWidget *w : m_options)
        if (auto *c = qobject_cast<ProCard *>(w))
            out << c->title();
    return out;
}

#include "moc_monitor_teacher_performance_page.cpp"
