#include "pages/shell/legal_pages.h"

#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "shell/sefta_shell_settings.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr QRgb kPage = SeftaTone::grey98;
constexpr QRgb kBlue = SeftaTone::blue39;

// A rounded box of one colour around its layout.
class Box : public QWidget
{
public:
    Box(const QColor &fill, const QColor &border, double radius, QWidget *parent)
        : QWidget(parent), m_fill(fill), m_border(border), m_radius(radius)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        p.fillPath(path, m_fill);
        p.setPen(QPen(m_border, 1));
        p.drawPath(path);
    }

private:
    QColor m_fill;
    QColor m_border;
    double m_radius;
};

} // namespace

SeftaLegalPage::SeftaLegalPage(const QString &title, SeftaIcon icon, const QList<Section> &sections, QWidget *parent)
    : QWidget(parent), m_title(title), m_sections(sections)
{
    setLayoutDirection(Qt::RightToLeft);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new SeftaAppBar(title, this);
    bar->setTransparent(true);
    outer->addWidget(bar);

    auto *scroll = seftaVerticalScroll(this);
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);

    auto *header = new Box(QColor::fromRgba(SeftaTone::blue94), QColor::fromRgba(SeftaTone::blue89), 22, list);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 18, 18, 18);
    headerRow->setSpacing(14);
    auto *iconLabel = new QLabel(header);
    iconLabel->setPixmap(SeftaIcons::pixmap(icon, 40, QColor::fromRgba(kBlue)));
    headerRow->addWidget(iconLabel);
    auto *headerTitle = new QLabel(title, header);
    headerTitle->setObjectName(QStringLiteral("LegalPageHeaderTitle"));
    headerTitle->setFont(SeftaTheme::font(SeftaTextSize::banner, QFont::ExtraBold));
    headerTitle->setWordWrap(true);
    headerRow->addWidget(headerTitle, 1);
    column->addWidget(header);

    for (const Section &section : sections) {
        auto *card = new Box(QColor::fromRgba(SeftaTone::white), QColor::fromRgba(SeftaTheme::cardBorder), 18, list);
        card->setObjectName(QStringLiteral("LegalSection"));
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(16, 14, 16, 14);
        cardColumn->setSpacing(6);
        auto *heading = new QLabel(section.first, card);
        heading->setObjectName(QStringLiteral("LegalSectionHeading"));
        heading->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
        heading->setWordWrap(true);
        QPalette pal = heading->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(kBlue));
        heading->setPalette(pal);
        cardColumn->addWidget(heading);
        auto *body = new SeftaClampedText(section.second, 1000, card);
        body->setObjectName(QStringLiteral("LegalSectionBody"));
        body->setFont(SeftaTheme::font(SeftaTextSize::text));
        body->setLineHeight(1.65);
        body->setColor(QColor::fromRgba(SeftaTone::slate19));
        cardColumn->addWidget(body);
        column->addWidget(card);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);
}

void SeftaLegalPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kPage));
}

QList<SeftaLegalPage::Section> PrivacyPolicyPage::sectionsFor(const QString &contact)
{
    QList<Section> sections = {
        {QStringLiteral("مقدمة"),
         QStringLiteral("نحترم خصوصية مستخدمي Sefta ونلتزم بحماية البيانات المستخدمة لتقديم خدمات إدارة المدرسة والتعليم.")},
        {QStringLiteral("البيانات التي قد نعالجها"),
         QStringLiteral("قد تشمل البيانات معلومات الحساب والاسم وبيانات المدرسة والصف والشعبة والحضور والغياب والدرجات والسلوك "
                        "والجدول والإشعارات والمدفوعات التعليمية، ورقم الهاتف أو البريد الإلكتروني عندما تضيفهما المدرسة أو المستخدم.")},
        {QStringLiteral("كيفية استخدام البيانات"),
         QStringLiteral("تستخدم البيانات لتشغيل حسابات Sefta، وإدارة العملية التعليمية، وعرض السجلات والتقارير، وإرسال الإشعارات "
                        "المرتبطة بالخدمة، وتحسين أمان واستقرار النظام.")},
        {QStringLiteral("مشاركة البيانات"),
         QStringLiteral("لا نبيع البيانات الشخصية. قد تتم معالجة البيانات عبر مزودي البنية التقنية اللازمة لتشغيل الخدمة، وتظهر "
                        "البيانات للمستخدمين المخولين داخل المدرسة وفق صلاحيات حساباتهم.")},
        {QStringLiteral("حماية البيانات"),
         QStringLiteral("نتخذ إجراءات تقنية وتنظيمية مناسبة لحماية البيانات، مع العلم أن أي خدمة إلكترونية لا يمكن ضمان حمايتها بنسبة 100%.")},
        {QStringLiteral("بيانات الطلاب"),
         QStringLiteral("تدخل المدرسة أو المستخدمون المخولون بيانات الطلاب لأغراض الإدارة والتعليم، وتتحمل الجهة التعليمية مسؤولية "
                        "امتلاك الصلاحية اللازمة لإدخال هذه البيانات وصحتها.")},
        {QStringLiteral("الاحتفاظ والحذف"),
         QStringLiteral("يتم الاحتفاظ بالبيانات بالقدر اللازم لتقديم الخدمة والالتزامات المرتبطة بها. يمكن التواصل معنا بخصوص طلبات "
                        "الوصول أو التصحيح أو الحذف، مع مراعاة متطلبات المدرسة والالتزامات القانونية.")},
    };
    // The contact line is always there: without a configured address, privacy questions go to the school's
    // administration, which enters and answers for its students' data.
    const QString address = contact.trimmed();
    sections.append({contactHeading, contactPrefix + (address.isEmpty() ? contactFallback : address)});
    sections.append({lastUpdateHeading, lastUpdateDate});
    return sections;
}

PrivacyPolicyPage::PrivacyPolicyPage(QWidget *parent)
    : SeftaLegalPage(pageTitle, SeftaIcon::Shield, sectionsFor(SeftaShellSettings::current().privacyContact), parent)
{
}

QList<SeftaLegalPage::Section> TermsPage::allSections()
{
    return {
        {QStringLiteral("استخدام Sefta"),
         QStringLiteral("باستخدام Sefta يوافق المستخدم على استخدام الخدمة للأغراض التعليمية والإدارية المشروعة ووفق الصلاحيات الممنوحة لحسابه.")},
        {QStringLiteral("الحسابات"),
         QStringLiteral("المستخدم مسؤول عن المحافظة على بيانات الدخول وعدم مشاركتها مع غير المخولين، وعن إبلاغ الإدارة عند الاشتباه "
                        "باستخدام غير مصرح به.")},
        {QStringLiteral("صحة البيانات"),
         QStringLiteral("المدرسة والمستخدمون المخولون مسؤولون عن صحة البيانات المدخلة، بما فيها بيانات الطلاب والدرجات والحضور والغياب "
                        "والجداول والمدفوعات.")},
        {QStringLiteral("الصلاحيات"),
         QStringLiteral("لا يجوز محاولة تجاوز صلاحيات الحساب أو الوصول إلى بيانات أو حسابات غير مصرح بها أو العبث بالنظام.")},
        {QStringLiteral("التقارير والقرارات"),
         QStringLiteral("يوفر Sefta أدوات لتنظيم وعرض البيانات والتقارير، وتبقى المدرسة مسؤولة عن اعتماد السجلات والقرارات الرسمية المبنية عليها.")},
        {QStringLiteral("توفر الخدمة"),
         QStringLiteral("قد تتوقف بعض الخدمات مؤقتاً للصيانة أو لأسباب تقنية خارجة عن السيطرة، ونعمل على استعادة الخدمة بأسرع وقت ممكن.")},
        {QStringLiteral("الملكية الفكرية"),
         QStringLiteral("اسم Sefta وتصميمه وبرمجياته ومكوناته الخاصة محمية، ولا يجوز نسخها أو إعادة توزيعها أو استغلالها دون إذن.")},
        {QStringLiteral("تعليق الحساب"),
         QStringLiteral("يجوز تعليق أو إيقاف الحساب عند إساءة الاستخدام أو مخالفة هذه الشروط أو متطلبات أمان المنصة.")},
        {QStringLiteral("التحديثات"),
         QStringLiteral("قد يتم تحديث هذه الشروط عند تطوير الخدمة. يظهر تاريخ آخر تحديث في هذه الصفحة.")},
        {lastUpdateHeading, lastUpdateDate},
    };
}

TermsPage::TermsPage(QWidget *parent) : SeftaLegalPage(pageTitle, SeftaIcon::Gavel, allSections(), parent) {}

#include "moc_legal_pages.cpp"
