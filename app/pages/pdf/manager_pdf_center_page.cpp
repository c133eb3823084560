#include "pages/pdf/manager_pdf_center_page.h"

#include "shell/routes/pdf_routes.h"

#include "pages/pdf/manager_official_report_page.h"
#include "platform/sefta_pdf_platform.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct CardText
{
    QString title;
    QString subtitle;
};

const CardText cardTexts[] = {
    {QStringLiteral("استيراد سجل الدرجات العام"), QStringLiteral("جلب سجل الشعبة حسب المدرس والمواد ثم طباعته أو حفظه PDF")},
    {QStringLiteral("نتائج الطلاب"),
     QStringLiteral("بطاقات النتائج والقرار كما تظهر لدى اللجنة الامتحانية - مشاهدة وطباعة فقط")},
    {QStringLiteral("تصدير تقرير PDF"), QStringLiteral("إنشاء التقرير الرسمي الحالي مع الموضوع والرسالة واسم المدير")},
};

} // namespace

ManagerPdfCenterPage::ManagerPdfCenterPage(QString schoolId, QString schoolName, QWidget *parent)
    : QWidget(parent), _schoolId(std::move(schoolId)), _schoolName(std::move(schoolName))
{
    setLayoutDirection(Qt::RightToLeft);
    QWidget *title = new SeftaAppBar(QStringLiteral("استيراد / تصدير PDF"), this);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    const QIcon icons[] = {SeftaPdfIcons::download(), SeftaPdfIcons::print(), SeftaPdfIcons::pdf()};
    for (int i = 0; i < 3; ++i) {
        auto *card = new QToolButton(content);
        card->setObjectName(QStringLiteral("pdfCenterCard"));
        card->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        card->setIcon(icons[i]);
        card->setIconSize(QSize(32, 32));
        card->setText(cardTexts[i].title + QLatin1Char('\n') + cardTexts[i].subtitle);
        card->setAccessibleName(cardTexts[i].title);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        card->setMinimumHeight(72);
        card->setCursor(Qt::PointingHandCursor);
        card->setStyleSheet(SeftaTheme::themed(QStringLiteral("#pdfCenterCard { background: white; border: 1px solid @outlineVariant; border-radius: 10px;"
                                           " padding: 10px; text-align: right; }"
                                           "#pdfCenterCard:hover { background: @surfaceVariant; }")));
        connect(card, &QToolButton::clicked, this, [this, i] { _open(i); });
        column->addWidget(card);
        _cards.append(card);
    }
    column->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    _messages = SeftaPageFrame::wrap(this, title, scroll).messages;
}

QToolButton *ManagerPdfCenterPage::card(int index) const
{
    return _cards.value(index);
}

QCoro::Task<> ManagerPdfCenterPage::_open(int index)
{
    const SeftaPdfRoutes::SchoolArgs school{_schoolId, _schoolName};
    if (index == 0)
        co_await SeftaRoutes::push(this, SeftaPdfRoutes::gradeRegister, school);
    else if (index == 1)
        co_await SeftaRoutes::push(this, SeftaPdfRoutes::studentResults, school);
    else if (index == 2)
        co_await SeftaRoutes::push(this, SeftaPdfRoutes::officialLetter, school);
}
