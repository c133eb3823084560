/*
 * Shows three cards and opens a separate page for the one clicked. The card's index ties
 * everything together: the same number picks the text, the icon, the click handler's argument and
 * the route in open(). The page passes on the school's id and name and leaves all further work to
 * the page behind the route. Each card is a real button whose panel is painted by the style and
 * whose text is drawn by child labels, which lets it wrap.
 */
#include "pages/pdf/manager_pdf_center_page.h"

#include "style/sefta_look.h"

#include "shell/routes/pdf_routes.h"

#include "pages/pdf/manager_official_report_page.h"
#include "platform/sefta_pdf_platform.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The two texts of a card; PdfCenterCard joins them for the button's own text and shows them in
// separate labels.
struct CardText
{
    QString title;
    QString subtitle;
};

// The order is fixed by the icons array in the page's constructor and by the branches of open().
// Moving an entry here alone would put a title on a card that opens another page.
const CardText cardTexts[] = {
    {QStringLiteral("استيراد سجل الدرجات العام"), QStringLiteral("جلب سجل الشعبة حسب المدرس والمواد ثم طباعته أو حفظه PDF")},
    {QStringLiteral("نتائج الطلاب"),
     QStringLiteral("بطاقات النتائج والقرار كما تظهر لدى اللجنة الامتحانية - مشاهدة وطباعة فقط")},
    {QStringLiteral("تصدير تقرير PDF"), QStringLiteral("إنشاء التقرير الرسمي الحالي مع الموضوع والرسالة واسم المدير")},
};

// One card of the centre: a button laid out as the icon beside a bold title over its subtitle, both word-wrapped, so
// the card grows in height instead of width in a narrow window. Its text (title, new line, subtitle) stays the
// button's own for screen readers and keyboard use; the labels draw it.
class PdfCenterCard : public QToolButton
{
public:
    // Builds the labels as children of the button and lets a layout size them; the size functions
    // below then ask that layout instead of QToolButton.
    PdfCenterCard(const QIcon &icon, const CardText &text, QWidget *parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("pdfCenterCard"));
        setText(text.title + QLatin1Char('\n') + text.subtitle);
        setAccessibleName(text.title);
        setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The layout system asks heightForWidth() of a widget just when its size policy says so;
        // without this the wrapped lines would not make the card taller.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto *iconLabel = new QLabel(this);
        iconLabel->setPixmap(icon.pixmap(QSize(32, 32)));
        iconLabel->setFixedSize(32, 32);
        row->addWidget(iconLabel, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(text.title, this);
        title->setObjectName(QStringLiteral("title"));
        title->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
        auto *subtitle = new QLabel(text.subtitle, this);
        subtitle->setObjectName(QStringLiteral("subtitle"));
        subtitle->setFont(SeftaTheme::font(SeftaTextSize::body));
        // The labels cover most of the card, so they let mouse events through and clicks and hover
        // reach the button below. Plain text keeps characters such as < from being read as markup.
        for (QLabel *label : {title, subtitle}) {
            label->setWordWrap(true);
            label->setTextFormat(Qt::PlainText);
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(label);
        }
        row->addLayout(texts, 1);
    }

    // QToolButton would measure its own text and icon, which are not what is drawn here; the
    // layout knows the labels' sizes.
    QSize sizeHint() const override { return layout()->totalSizeHint(); }
    QSize minimumSizeHint() const override { return layout()->totalMinimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    // For a width of 300 the side margins take 28, the icon 32 and the spacing 12, leaving 228 for
    // the texts. If the title then needs 20 pixels and the subtitle 36, the height is 12 + 20 + 2
    // + 36 + 12 = 82.
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The button's panel only (its style sheet's ground, border and hover); the labels carry the text.
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // Clears the copy in the style option, not the button's text; otherwise the style would
        // draw text and icon a second time beneath the labels.
        option.text.clear();
        option.icon = QIcon();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

} // namespace

// Creates the cards in index order, so the position in m_cards is the number that open() expects.
ManagerPdfCenterPage::ManagerPdfCenterPage(QString schoolId, QString schoolName, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName))
{
    setLayoutDirection(Qt::RightToLeft);
    QWidget *title = new SeftaAppBar(QStringLiteral("استيراد / تصدير PDF"), this);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    const QIcon icons[] = {SeftaPdfIcons::download(), SeftaPdfIcons::print(), SeftaPdfIcons::pdf()};
    // The bound matches the three entries of both icons and cardTexts; a further card needs an
    // entry in each and a branch in open().
    for (int i = 0; i < 3; ++i) {
        auto *card = new PdfCenterCard(icons[i], cardTexts[i], content);
        SeftaLook::set(card, SeftaSheet()
            .rule(QStringLiteral("#pdfCenterCard"), SeftaBox().ground(SeftaTone::white)
                .border(SeftaTheme::colorScheme().outlineVariant).radius(SeftaRadius::chip))
            .rule(QStringLiteral("#pdfCenterCard:hover"), SeftaBox().ground(SeftaTheme::colorScheme().surfaceVariant)));
        // The index is captured by value, because the loop variable is gone by the time of a
        // click.
        connect(card, &QToolButton::clicked, this, [this, i] { open(i); });
        column->addWidget(card);
        m_cards.append(card);
    }
    column->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // Cards get narrower and taller with the window, so there is nothing to scroll sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    m_messages = SeftaPageFrame::wrap(this, title, scroll).messages;
}

// An index outside the list gives a null pointer rather than a failure, so callers should test the
// result.
QToolButton *ManagerPdfCenterPage::card(int index) const
{
    return m_cards.value(index);
}

// An index other than 0, 1 or 2 ends at once without opening anything. Nothing of the page is used
// after the wait, so unlike the other coroutines here it needs no guard pointer.
QCoro::Task<> ManagerPdfCenterPage::open(int index)
{
    const SeftaPdfRoutes::SchoolArgs school{m_schoolId, m_schoolName};
    if (index == 0)
        co_await SeftaRoutes::push(this, SeftaPdfRoutes::gradeRegister, school);
    else if (index == 1)
        co_await SeftaRoutes::push(this, SeftaPdfRoutes::studentResults, school);
    else if (index == 2)
        co_await SeftaRoutes::push(this, SeftaPdfRoutes::officialLetter, school);
}

#include "moc_manager_pdf_center_page.cpp"
