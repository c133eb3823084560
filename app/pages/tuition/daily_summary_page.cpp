/*
 * Shows one day's new students and payment operations for one school or all linked schools, and
 * turns them into a PDF. A change of day or school goes through reload(), which awaits the load
 * and then lets rebuild() redraw the content area from m_state and m_data. m_state is a string:
 * "loading", "ready", or "error: " followed by the message. Loading, picking a day and previewing
 * come from replaceable functions that are awaited, so the page may be gone when they finish, and
 * the coroutines check a QPointer before touching it again.
 */
#include "pages/tuition/daily_summary_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/tuition/tuition_widgets.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/tuition/daily_summary_pdf.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_day_picker.h"
#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The formatter only gets the amount without its sign, and the minus is put in front here: -2500
// becomes "-" and the text for 2500.
QString money(double v) { return v < 0 ? QStringLiteral("-") + SeftaTuitionUtils::money(-v) : SeftaTuitionUtils::money(v); }

} // namespace

// Empty sources make the other constructor fill in its default for each function.
SeftaDailySummaryPage::SeftaDailySummaryPage(const SeftaDailySummaryArgs &args, QWidget *parent) : SeftaDailySummaryPage(args, Sources{}, parent) {}

// Starts on today with all schools chosen. The ids are collected before the first school is
// checked against them, and the widgets exist before the closing reload() uses them.
SeftaDailySummaryPage::SeftaDailySummaryPage(const SeftaDailySummaryArgs &args, Sources sources, QWidget *parent)
    : QWidget(parent), m_args(args), m_sources(std::move(sources)), m_day(QDate::currentDate()), m_school(SeftaDailySummary::allSchools)
{
    setObjectName(QStringLiteral("SeftaDailySummaryPage"));
    setLayoutDirection(Qt::RightToLeft);
    // Each source is filled only when it is empty, so a caller can replace one and keep the
    // defaults of the others.
    if (!m_sources.load)
        m_sources.load = [](QStringList ids, QString chosen, QDate day) { return SeftaDailySummary::load(ids, chosen, day); };
    if (!m_sources.day)
        m_sources.day = [](QWidget *page, QDate initial) {
            return SeftaDayPicker::pick(page, initial, {.title = QStringLiteral("اختيار يوم الملخص"), .calendarName = QStringLiteral("summaryDay")});
        };
    // Whether the preview was shown makes no difference to openPdf(), so the answer is dropped;
    // only an exception reaches its catch.
    if (!m_sources.preview)
        m_sources.preview = [](QByteArray bytes, QString name, QString t) -> QCoro::Task<> {
            const bool shown = co_await SeftaPdfOutput::previewBytes(bytes, name, t);
            Q_UNUSED(shown)
        };
    // Ids are trimmed and blank ones skipped, so the load gets usable ids only.
    for (const QJsonObject &s : m_args.schools) {
        const QString id = json::text(s.value(QLatin1String("_documentId"))).trimmed();
        if (!id.isEmpty())
            m_schoolIds << id;
    }
    // The requested school counts only when it is among the collected ids; otherwise the choice
    // stays on all schools.
    const QString first = m_args.firstSchoolId.trimmed();
    if (!first.isEmpty() && m_schoolIds.contains(first))
        m_school = first;

    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *body = new QWidget;
    body->setMaximumWidth(1180);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);
    auto *centre = new QHBoxLayout;
    centre->addWidget(body, 1);
    frame.column->addLayout(centre);

    QVBoxLayout *cc = nullptr;
    QWidget *choices = seftaCard(body, &cc, QStringLiteral("summaryCard"));
    auto *row = new QHBoxLayout;
    m_dayButton = new QPushButton(body);
    m_dayButton->setObjectName(QStringLiteral("summaryDayButton"));
    m_dayButton->setIcon(SeftaIcons::icon(SeftaIcon::Calendar, QColor(SeftaTuitionPalette::accent)));
    m_dayButton->setMinimumHeight(42);
    m_dayButton->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    m_dayButton->setCursor(Qt::PointingHandCursor);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(m_dayButton, &QPushButton::clicked, this, [this] { pickDay(); });
    row->addWidget(m_dayButton);
    row->addWidget(seftaTextLabel(QStringLiteral("المدرسة"), choices, SeftaTextSize::text, QFont::DemiBold));
    m_schools = new QComboBox(choices);
    m_schools->setObjectName(QStringLiteral("summarySchool"));
    m_schools->setMinimumHeight(40);
    m_schools->addItem(QStringLiteral("كل المدارس المرتبطة"), SeftaDailySummary::allSchools);
    // The item data is trimmed just like m_schoolIds, otherwise findData() would miss a chosen id
    // that came with spaces.
    for (const QJsonObject &s : m_args.schools) {
        const QString name = json::text(s.value(QLatin1String("name"))).trimmed();
        m_schools->addItem(name.isEmpty() ? QStringLiteral("مدرسة") : name, json::text(s.value(QLatin1String("_documentId"))).trimmed());
    }
    // findData() gives -1 when nothing matches, and max turns that into row 0, the entry for all
    // schools.
    m_schools->setCurrentIndex(std::max(0, m_schools->findData(m_school)));
    // activated fires for the user's choice only, so the setCurrentIndex() in chooseSchool() does
    // not call back into it.
    connect(m_schools, &QComboBox::activated, this, [this](int index) { chooseSchool(m_schools->itemData(index).toString()); });
    row->addWidget(m_schools, 1);
    cc->addLayout(row);
    column->addWidget(choices);

    // The results have their own container, so rebuild() can empty it without touching the day
    // button and the school box.
    m_contentArea = new QWidget(body);
    m_content = new QVBoxLayout(m_contentArea);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(12);
    column->addWidget(m_contentArea);
    column->addStretch(1);
    // Must stay last: reload() calls rebuild() before its first wait, and that already needs
    // m_dayButton and m_content.
    reload();
}

// The label printed in the PDF. A blank name or an id without a match gives the general word for a
// school.
QString SeftaDailySummaryPage::schoolLabel() const
{
    if (m_school == SeftaDailySummary::allSchools)
        return QStringLiteral("كل المدارس المرتبطة");
    for (const QJsonObject &s : m_args.schools)
        if (json::text(s.value(QLatin1String("_documentId"))).trimmed() == m_school) {
            const QString name = json::text(s.value(QLatin1String("name"))).trimmed();
            return name.isEmpty() ? QStringLiteral("المدرسة") : name;
        }
    return QStringLiteral("المدرسة");
}

// An invalid date changes nothing and starts no load; a valid one reloads even when it is the day
// already shown.
void SeftaDailySummaryPage::setDay(const QDate &day)
{
    if (!day.isValid())
        return;
    m_day = day;
    reload();
}

// An id outside m_schoolIds falls back to all schools, and the box is then set again so that it
// shows the choice really in force.
void SeftaDailySummaryPage::chooseSchool(const QString &schoolIdOrAll)
{
    m_school = schoolIdOrAll == SeftaDailySummary::allSchools || m_schoolIds.contains(schoolIdOrAll) ? schoolIdOrAll : SeftaDailySummary::allSchools;
    m_schools->setCurrentIndex(std::max(0, m_schools->findData(m_school)));
    reload();
}

QCoro::Task<> SeftaDailySummaryPage::pickDay()
{
    QPointer<SeftaDailySummaryPage> self(this);
    auto task = m_sources.day(this, m_day);
    const std::optional<QDate> picked = co_await task;
    // An empty result keeps the current day, and the page may have been destroyed while the picker
    // was open.
    if (self && picked)
        setDay(*picked);
}

QCoro::Task<> SeftaDailySummaryPage::reload()
{
    QPointer<SeftaDailySummaryPage> self(this);
    // Numbers the loads so that a late answer can be told apart: if load 4 still waits when
    // another day is picked, m_generation becomes 5, and load 4 finds 4 != 5 and leaves the screen
    // alone.
    const int generation = ++m_generation;
    m_state = QStringLiteral("loading");
    rebuild();
    // The outcome is held in locals during the wait, because an outdated load must not write to
    // the members. After a failure the data stays empty and replaces the previous day's.
    QString state = QStringLiteral("ready");
    SeftaDailySummary::Data data;
    try {
        auto task = m_sources.load(m_schoolIds, m_school, m_day);
        SeftaDailySummary::Data loaded = co_await task;
        data = std::move(loaded);
    } catch (...) {
        // rebuild() recognises the "error: " prefix and cuts it off, so both places must change
        // together.
        state = QStringLiteral("error: ") + SeftaDailySummary::loadErrorPrefix + seftaErrorMessage(std::current_exception());
    }
    // A newer load replaces this one on the screen.
    if (!self || generation != m_generation)
        co_return;
    m_data = data;
    m_state = state;
    rebuild();
}

// Runs twice for a load that is still current: once for the progress bar, once for the outcome.
void SeftaDailySummaryPage::rebuild()
{
    m_dayButton->setText(m_day.toString(QStringLiteral("yyyy/MM/dd")));
    seftaClearLayout(m_content);
    m_boxTexts.clear();
    m_previewLines.clear();
    // The old button belonged to the layout just cleared. openPdf() tests this pointer after its
    // wait, and it stays null while loading or after an error.
    m_pdf = nullptr;
    if (m_state == QLatin1String("loading")) {
        auto *bar = new QProgressBar(m_contentArea);
        // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(240);
        m_content->addWidget(bar, 0, Qt::AlignHCenter);
        return;
    }
    if (m_state.startsWith(QLatin1String("error: "))) {
        QVBoxLayout *c = nullptr;
        QWidget *box = seftaCard(m_contentArea, &c, QStringLiteral("summaryCard"));
        // 7 is the length of "error: ", its space included.
        QLabel *l = seftaTextLabel(m_state.mid(7), box, SeftaTextSize::text, QFont::DemiBold, SeftaTheme::css(SeftaTuitionPalette::errorInk));
        l->setObjectName(QStringLiteral("loadError"));
        c->addWidget(l);
        m_content->addWidget(box);
        return;
    }
    const SeftaDailySummary::Data &d = m_data;
    // One column for every 170 pixels, kept between 1 and 6: a width of 500 gives 2, 120 gives 1
    // instead of 0, and 1200 gives 6 instead of 7.
    auto *grid = new TuitionCardGrid([](int width) { return std::max(1, std::min(6, width / 170)); }, m_contentArea);
    auto box = [&](SeftaIcon icon, const QString &t, const QString &value) {
        QVBoxLayout *c = nullptr;
        QWidget *b = seftaCard(grid, &c, QStringLiteral("summaryBox"));
        auto *i = new QLabel(b);
        i->setPixmap(SeftaIcons::pixmap(icon, 22, QColor(SeftaTuitionPalette::accent)));
        c->addWidget(i);
        c->addWidget(seftaTextLabel(t, b, SeftaTextSize::body, QFont::DemiBold, SeftaTheme::css(SeftaTuitionPalette::secondaryInk)));
        c->addWidget(seftaTextLabel(value, b, SeftaTextSize::figure, QFont::Bold));
        grid->addCard(b);
        // Keeps the text of each box as "title: value", in the order drawn.
        m_boxTexts << t + QStringLiteral(": ") + value;
    };
    box(SeftaIcon::PersonAdd, QStringLiteral("طلاب جدد"), QString::number(d.newStudents.size()));
    box(SeftaIcon::Payments, QStringLiteral("التسديدات"), money(d.paymentTotal()));
    box(SeftaIcon::Delete, QStringLiteral("الدفعات المحذوفة"), money(d.deletedTotal()));
    box(SeftaIcon::Restart, QStringLiteral("المسترجع"), money(d.refundTotal()));
    box(SeftaIcon::Wallet, QStringLiteral("المستفاد"), money(d.benefitTotal()));
    box(SeftaIcon::Insights, QStringLiteral("الصافي"), money(d.netTotal()));
    m_content->addWidget(grid);

    // A reload can finish while a PDF is still being made, so the new button takes its text and
    // enabled state from m_pdfBusy.
    m_pdf = new QPushButton(m_pdfBusy ? QStringLiteral("جاري إنشاء PDF...") : QStringLiteral("تحميل PDF لكل عمليات اليوم"), m_contentArea);
    m_pdf->setObjectName(QStringLiteral("summaryPdf"));
    m_pdf->setIcon(SeftaIcons::icon(SeftaIcon::Pdf, QColor(SeftaTuitionPalette::onAccent)));
    m_pdf->setMinimumHeight(44);
    m_pdf->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    m_pdf->setCursor(Qt::PointingHandCursor);
    SeftaLook::set(m_pdf, tuitionButtonSheet(true));
    m_pdf->setEnabled(!m_pdfBusy);
    connect(m_pdf, &QPushButton::clicked, this, [this] { openPdf(); });
    m_content->addWidget(m_pdf);

    QVBoxLayout *pc = nullptr;
    QWidget *preview = seftaCard(m_contentArea, &pc, QStringLiteral("summaryCard"));
    if (d.isEmpty()) {
        const QString none = QStringLiteral("لا توجد عمليات مسجلة في هذا اليوم.");
        m_previewLines << none;
        pc->addWidget(seftaTextLabel(none, preview, SeftaTextSize::text, QFont::DemiBold, SeftaTheme::css(SeftaTuitionPalette::secondaryInk)));
    } else {
        pc->addWidget(seftaTextLabel(QStringLiteral("محتوى التقرير"), preview, SeftaTextSize::title, QFont::Bold));
        // Puts the number of operations before an amount: three payments give "3 عملية - " and
        // then their total.
        auto ops = [](const QList<QJsonObject> &l) { return QString::number(l.size()) + QStringLiteral(" عملية - "); };
        const QString dinar = QStringLiteral(" دينار");
        m_previewLines << QStringLiteral("• الطلاب المضافون: ") + QString::number(d.newStudents.size())
                       << QStringLiteral("• التسديدات: ") + ops(d.payments) + money(d.paymentTotal()) + dinar
                       << QStringLiteral("• الدفعات المحذوفة: ") + ops(d.deletions) + money(d.deletedTotal()) + dinar
                       << QStringLiteral("• الاسترجاعات: ") + ops(d.refunds) + money(d.refundTotal()) + dinar
                       << QStringLiteral("• المستفاد من الاسترجاع: ") + money(d.benefitTotal()) + dinar
                       << QStringLiteral("• التسليم للمؤسسة: ") + ops(d.closings) + money(d.deliveredTotal()) + dinar;
        // The net line joins the list only after this loop, since it gets its own larger, bold
        // label and would otherwise be drawn twice. as_const keeps the loop from detaching the
        // list.
        for (const QString &l : std::as_const(m_previewLines))
            pc->addWidget(seftaTextLabel(l, preview, SeftaTextSize::text));
        const QString net = QStringLiteral("الصافي: ") + money(d.netTotal()) + dinar;
        m_previewLines << net;
        pc->addWidget(seftaTextLabel(net, preview, SeftaTextSize::field, QFont::Bold));
    }
    m_content->addWidget(preview);
}

QCoro::Task<> SeftaDailySummaryPage::openPdf()
{
    // Ignores a second call while one is running, and any call without a finished load, when
    // m_data does not match the chosen day and school.
    if (m_pdfBusy || m_state != QLatin1String("ready"))
        co_return;
    QPointer<SeftaDailySummaryPage> self(this);
    m_pdfBusy = true;
    if (m_pdf) {
        m_pdf->setEnabled(false);
        m_pdf->setText(QStringLiteral("جاري إنشاء PDF..."));
    }
    // The copy ties the report and its file name to one loaded day, even if a reload replaces
    // m_data during the preview.
    const SeftaDailySummary::Data data = m_data;
    const QString label = schoolLabel();
    try {
        const QByteArray bytes = SeftaDailySummaryPdf::build(data, label);
        auto shown = m_sources.preview(bytes, SeftaDailySummaryPdf::fileName(data.day), SeftaDailySummaryPdf::title);
        // The wait is inside the try, so a failed preview is reported like a failed build. The
        // button stays disabled until the preview's task ends.
        co_await shown;
    } catch (...) {
        // The message bar needs the page, which may have been destroyed before the exception
        // arrived.
        if (self)
            SeftaMessageBar::show(this, SeftaDailySummaryPdf::errorPrefix + seftaErrorMessage(std::current_exception()));
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, so the button cannot stay locked. m_pdf may by now
    // be a newer button than the one disabled above, or null if the page is loading or shows an
    // error.
    m_pdfBusy = false;
    if (m_pdf) {
        m_pdf->setEnabled(true);
        m_pdf->setText(QStringLiteral("تحميل PDF لكل عمليات اليوم"));
    }
}

#include "moc_daily_summary_page.cpp"
