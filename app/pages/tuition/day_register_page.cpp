/*
 * Shows one school's register for one day: amounts taken in, refunded, handed over and still open,
 * with the day's movements and PDF reports. Construction fills in missing Sources functions, then
 * start() settles the school and the accountant's name and reload() fetches the school's records
 * into m_all. setDay() and reload() cut the chosen day out of m_all into m_records, and rebuild()
 * redraws the whole column from m_state and m_records. The user actions are coroutines that wait
 * on a Sources function, so after a wait they check a QPointer before touching the page. A
 * hand-over ends in a new reload(), because the open amount comes from the records.
 */
#include "pages/tuition/day_register_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/tuition/tuition_widgets.h"
#include "platform/sefta_pdf_platform.h"
#include "services/auth/auth_service.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/tuition/payment_record.h"
#include "services/tuition/refund_record.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_pdf_service.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_day_picker.h"
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kCurrency = QStringLiteral(" د.ع");

// Shortens the shared formatter for this file. The text carries no currency here; callers append
// it where a line needs one.
QString money(double v) { return SeftaTuitionUtils::money(v); }

// Builds a button in the page's accent colour. Only the hand-over button asks for the filled look;
// the others keep the default.
QPushButton *button(const QString &t, QWidget *parent, bool filled = false)
{
    auto *b = new QPushButton(t, parent);
    b->setMinimumHeight(42);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    SeftaLook::set(b, tuitionButtonSheet(filled, SeftaTuitionPalette::dayAccent));
    return b;
}

// A figure box: the label over the value, with an optional second label and value under a line; a tap when given.
class DayBox : public QWidget
{
public:
    DayBox(SeftaIcon icon, const QString &label, const QString &value, const QString &label2, const QString &value2,
           std::function<void()> tap, QWidget *parent)
        : QWidget(parent), m_tap(std::move(tap))
    {
        setObjectName(QStringLiteral("dayBox"));
        // A plain QWidget subclass does not paint a style sheet background by itself; without this
        // attribute the card ground and border would not show.
        setAttribute(Qt::WA_StyledBackground, true);
        SeftaLook::set(this, SeftaSheet().rule(QStringLiteral("#dayBox"), SeftaBox()
                                                                  .ground(SeftaTuitionPalette::cardGround)
                                                                  .border(SeftaTuitionPalette::cardBorder)
                                                                  .radius(SeftaRadius::panel)));
        setFixedWidth(170);
        auto *c = new QVBoxLayout(this);
        c->setContentsMargins(12, 10, 12, 10);
        auto *i = new QLabel(this);
        i->setPixmap(SeftaIcons::pixmap(icon, 22, QColor(SeftaTuitionPalette::dayAccent)));
        c->addWidget(i);
        c->addWidget(seftaTextLabel(label, this, SeftaTextSize::body, QFont::DemiBold, SeftaTheme::css(SeftaTuitionPalette::secondaryInk)));
        c->addWidget(seftaTextLabel(value, this, SeftaTextSize::figure, QFont::Bold));
        // The second figure needs both its label and its value. A caller that leaves out either
        // one gets a box with a single figure and no dividing line.
        if (!label2.isEmpty() && !value2.isEmpty()) {
            auto *line = new QWidget(this);
            line->setFixedHeight(1);
            SeftaLook::set(line, SeftaBox().ground(SeftaTuitionPalette::cardBorder));
            c->addWidget(line);
            c->addWidget(seftaTextLabel(label2, this, SeftaTextSize::small, QFont::Normal, SeftaTheme::css(SeftaTuitionPalette::secondaryInk)));
            c->addWidget(seftaTextLabel(value2, this, SeftaTextSize::text, QFont::DemiBold));
        }
        // Tests the member, not the parameter: tap was moved from in the initialiser list and no
        // longer holds the callback.
        if (m_tap)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on release and only inside the box, so a press that is dragged off the box and let go
    // elsewhere does nothing.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_tap && rect().contains(event->position().toPoint()))
            m_tap();
    }

private:
    std::function<void()> m_tap;
};

// A row of widgets that wraps onto further lines when the page is narrow.
class WrapRow : public QWidget
{
public:
    explicit WrapRow(QWidget *parent) : QWidget(parent) {}
    void add(QWidget *w)
    {
        // Takes the widget over as a child, which place() relies on because it sets geometry in
        // this row's own coordinates.
        w->setParent(this);
        m_items << w;
        updateGeometry();
    }
    // Makes the surrounding layout ask heightForWidth(). The row's height depends on how many
    // boxes fit side by side, so one fixed hint could not serve a resized page.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    // The hints are measured by the same code that places the boxes. With 170 wide boxes, 560
    // gives three to a line and 180 gives one.
    QSize sizeHint() const override { return QSize(560, heightForWidth(560)); }
    QSize minimumSizeHint() const override { return QSize(180, heightForWidth(180)); }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // Walks the boxes once, either just to measure (apply false) or also to position them (apply
    // true), and returns the total height. Sharing the walk keeps the reported height in step with
    // the real layout. An empty row measures 0.
    int place(int width, bool apply) const
    {
        const int gap = 10;
        int x = 0, y = 0, rowHeight = 0;
        for (QWidget *w : m_items) {
            // Takes the box's minimum width but not less than 170. DayBox fixes its width at 170,
            // so that is what its boxes get.
            const int wWidth = w->width() > 0 ? std::max(w->minimumWidth(), 170) : 170;
            const int h = w->sizeHint().height();
            // Wraps when the box would pass the right limit. At width 560 boxes start at 0, 180
            // and 360 (360 + 170 = 530 fits); the fourth would start at 540 and end at 710, so it
            // opens a new line. The x > 0 test keeps a box wider than the row on the line it
            // starts, instead of leaving an empty line above it.
            if (x > 0 && x + wWidth > width) {
                x = 0;
                y += rowHeight + gap;
                rowHeight = 0;
            }
            // x counts from the right edge, so it is mirrored here: at width 560 the first three
            // boxes get left edges 390, 210 and 30.
            if (apply) {
                // Right to left: the first box at the right edge.
                w->setGeometry(width - x - wWidth, y, wWidth, h);
            }
            x += wWidth + gap;
            rowHeight = std::max(rowHeight, h);
        }
        return y + rowHeight;
    }
    QList<QWidget *> m_items;
};

// Asks for a start and an end date in a modal card. The answer travels as a QVariant holding a
// two-date list; an answer without a valid value, as when nothing was chosen, becomes nullopt.
QCoro::Task<std::optional<QPair<QDate, QDate>>> askPeriod(QWidget *page, QDate selected)
{
    const QDate first(2025, 1, 1), last(2100, 12, 31);
    auto *dialog = new SeftaDialogCard(QStringLiteral("حدد مدة التقرير"));
    auto field = [&](const QString &label, const QDate &value, const QString &name) {
        dialog->body()->addWidget(seftaTextLabel(label, dialog, SeftaTextSize::text, QFont::DemiBold));
        // The value is clamped to the allowed span before the editor sees it. For a selected day
        // of 2024-12-05 the start would be 2024-12-01, and both fields open at 2025-01-01.
        auto *edit = new QDateEdit(std::clamp(value, first, last), dialog);
        edit->setObjectName(name);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        edit->setMinimumDate(first);
        edit->setMaximumDate(last);
        edit->setLayoutDirection(Qt::LeftToRight);
        dialog->body()->addWidget(edit);
        return edit;
    };
    // The proposed period runs from the first of the selected month to the selected day:
    // 2025-03-18 gives 2025-03-01 to 2025-03-18.
    QDateEdit *from = field(QStringLiteral("من تاريخ"), QDate(selected.year(), selected.month(), 1), QStringLiteral("rangeFrom"));
    QDateEdit *to = field(QStringLiteral("إلى تاريخ"), selected, QStringLiteral("rangeTo"));
    QLabel *error = seftaTextLabel({}, dialog, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTuitionPalette::errorInk));
    error->setObjectName(QStringLiteral("error"));
    error->hide();
    dialog->body()->addWidget(error);
    QPushButton *cancel = dialog->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    QPushButton *ok = dialog->addButton(QStringLiteral("عرض التقرير"), QStringLiteral("filled"));
    auto *modal = new SeftaModal(dialog);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(ok, &QPushButton::clicked, modal, [modal, from, to, error] {
        // A reversed period keeps the dialog open with the error shown, so callers receive from <=
        // to. Equal dates pass and mean a single day.
        if (from->date() > to->date()) {
            error->setText(QStringLiteral("تاريخ البداية بعد تاريخ النهاية"));
            error->show();
            return;
        }
        // The order matters: the code after the wait reads index 0 as the start and index 1 as the
        // end.
        modal->done(QVariantList{from->date(), to->date()});
    });
    const QVariant answer = co_await SeftaModal::open(page, modal)->waitForResult();
    if (!answer.isValid())
        co_return std::nullopt;
    const QVariantList pair = answer.toList();
    co_return qMakePair(pair.at(0).toDate(), pair.at(1).toDate());
}

} // namespace

// Passes an empty Sources, so the other constructor installs its default for each function.
SeftaDailyAccountantPage::SeftaDailyAccountantPage(const SeftaDailyAccountantArgs &args, QWidget *parent)
    : SeftaDailyAccountantPage(args, Sources{}, parent)
{
}

// Sets up the functions the page depends on, builds the frame and column, and only then draws and
// starts loading. That order is required: rebuild() writes into m_column, and start() calls
// m_sources straight away.
SeftaDailyAccountantPage::SeftaDailyAccountantPage(const SeftaDailyAccountantArgs &args, Sources sources, QWidget *parent)
    : QWidget(parent), m_args(args), m_sources(std::move(sources)), m_day(QDate::currentDate())
{
    setObjectName(QStringLiteral("SeftaDailyAccountantPage"));
    setLayoutDirection(Qt::RightToLeft);
    // Each function is replaced only if the caller left it empty, so a caller may supply some and
    // keep the defaults for the rest.
    if (!m_sources.profile)
        m_sources.profile = []() -> QCoro::Task<QJsonObject> {
            // A missing profile becomes an empty object, so start() has one kind of value to hand
            // to resolveSchool().
            const std::optional<QJsonObject> p = co_await AuthService::myProfile();
            co_return p.value_or(QJsonObject());
        };
    if (!m_sources.records)
        m_sources.records = [](QString id) { return SeftaDayRegister::load(id); };
    if (!m_sources.accountant)
        m_sources.accountant = [](QString id) { return SeftaDayRegister::accountantName(id); };
    if (!m_sources.handOver)
        m_sources.handOver = [](QString id, QDate day, double amount, QString key) { return SeftaDayRegister::handOver(id, day, amount, key); };
    if (!m_sources.confirm)
        m_sources.confirm = [](QWidget *page, QString message) {
            SeftaConfirmDialogSpec spec;
            spec.title = QStringLiteral("تسليم الأموال للمؤسسة");
            spec.message = message;
            spec.cancelText = QStringLiteral("إلغاء");
            spec.confirmText = QStringLiteral("تأكيد التسليم");
            spec.objectName = QStringLiteral("handOverConfirm");
            return SeftaConfirmDialog::ask(page, spec);
        };
    if (!m_sources.preview)
        m_sources.preview = [](QByteArray bytes, QString name, QString t) -> QCoro::Task<> {
            const bool shown = co_await SeftaPdfOutput::previewBytes(bytes, name, t);
            Q_UNUSED(shown)
        };
    if (!m_sources.print)
        m_sources.print = [](QByteArray bytes, QString job) -> QCoro::Task<> {
            const bool printed = co_await SeftaPdfPlatform::printer().print(bytes, job, TuitionPdfService::reportFormat());
            Q_UNUSED(printed)
        };
    if (!m_sources.period)
        m_sources.period = [](QWidget *page, QDate selected) { return askPeriod(page, selected); };
    if (!m_sources.day)
        m_sources.day = [](QWidget *page, QDate initial) {
            return SeftaDayPicker::pick(page, initial, {.title = QStringLiteral("اختيار اليوم"), .calendarName = QStringLiteral("registerDay"),
                                                        .first = QDate(2025, 1, 1)});
        };
    if (!m_sources.report)
        m_sources.report = [](SeftaDayRegisterReports::Input input, QString school, bool range) {
            // One function serves both report kinds: range false builds the single-day report,
            // true the period report. previewDay() and printDay() pass false, openRange() passes
            // true.
            return range ? SeftaDayRegisterReports::buildRange(input, school) : SeftaDayRegisterReports::buildDaily(input, school);
        };

    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    m_body = new QWidget;
    m_body->setMaximumWidth(1180);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(16, 12, 16, 24);
    m_column->setSpacing(12);
    auto *centre = new QHBoxLayout;
    centre->addWidget(m_body, 1);
    frame.column->addLayout(centre);
    rebuild();
    // The returned task is dropped on purpose of nothing waiting for it: a QCoro task starts at
    // once and runs on without its Task object. It can therefore outlive the page, which is why
    // start() guards itself with a QPointer.
    start();
}

// Looks the current school up by its id among the schools passed to the page. Gives an empty
// string when the id is not among them, which includes the time before start() has settled it.
QString SeftaDailyAccountantPage::schoolName() const
{
    for (const QJsonObject &s : m_args.schools)
        if (json::text(s.value(QLatin1String("_documentId"))) == m_schoolId)
            return json::text(s.value(QLatin1String("name"))).trimmed();
    return {};
}

// Runs the opening steps in the order they depend on each other: the profile decides the school,
// the school is needed for the accountant's name, and both are in place before reload() draws the
// register. Failures of the first two steps are only logged; a failed records load is shown by
// reload().
QCoro::Task<> SeftaDailyAccountantPage::start()
{
    // The coroutine's frame holds a bare this pointer, which dangles if the page is destroyed
    // during a wait. The QPointer turns null then, so it is tested after a wait and before any
    // member is used.
    QPointer<SeftaDailyAccountantPage> self(this);
    QJsonObject profile;
    try {
        auto task = m_sources.profile();
        QJsonObject loaded = co_await task;
        profile = std::move(loaded);
    } catch (...) {
        // The profile only narrows the scope; without it the school the opening page passed stands.
        qDebug().noquote() << QStringLiteral("Day register profile error: ") + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_schoolId = SeftaDayRegister::resolveSchool(profile, m_args.schoolId, m_args.schools);
    // Without a school there is nothing to ask for, so the page stops in this state. reload()
    // makes the same check and leaves the state as it is.
    if (m_schoolId.isEmpty()) {
        m_state = QStringLiteral("noSchool");
        rebuild();
        co_return;
    }
    QString accountant;
    try {
        auto task = m_sources.accountant(m_schoolId);
        QString loaded = co_await task;
        accountant = loaded;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Day register accountant error: ") + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // After a failed lookup this is empty, and rebuild() shows the general word for accountant
    // instead.
    m_accountantName = accountant;
    co_await reload();
}

// Changes the day without a new request: m_all holds the school's records as loaded, and dayOf()
// picks the day out of them. An invalid date is ignored and the current day stays.
void SeftaDailyAccountantPage::setDay(const QDate &day)
{
    if (!day.isValid())
        return;
    m_day = day;
    m_records = SeftaDayRegister::dayOf(m_day, m_schoolId, schoolName(), m_all.payments, m_all.refunds, m_all.closings);
    rebuild();
}

// Fetches the school's records again and redraws twice, first as loading and then with the result
// or the error text.
QCoro::Task<> SeftaDailyAccountantPage::reload()
{
    if (m_schoolId.isEmpty())
        co_return;
    QPointer<SeftaDailyAccountantPage> self(this);
    // Numbers this load so a later one can overtake it. If load 1 is still waiting when load 2
    // starts, m_generation is 2; whenever load 1 answers, 1 != 2 and its result is dropped, even
    // if it arrives last.
    const int generation = ++m_generation;
    m_state = QStringLiteral("loading");
    rebuild();
    QString state = QStringLiteral("ready");
    SeftaDayRegister::Records all;
    try {
        auto task = m_sources.records(m_schoolId);
        SeftaDayRegister::Records loaded = co_await task;
        all = std::move(loaded);
    } catch (...) {
        state = QStringLiteral("error: ") + SeftaDayRegister::loadErrorPrefix + seftaErrorMessage(std::current_exception());
    }
    if (!self || generation != m_generation)
        co_return;
    // After a failure all is still empty, so the earlier records are cleared and cannot appear
    // under a later setDay() as if they were current.
    m_all = all;
    m_state = state;
    // m_day is read after the wait, so a day set while the load was running is the one shown.
    m_records = SeftaDayRegister::dayOf(m_day, m_schoolId, schoolName(), m_all.payments, m_all.refunds, m_all.closings);
    rebuild();
}

// Discards the column and builds it anew from the current state. The text lists are filled beside
// the widgets they describe, so both must change together when a line's wording changes.
void SeftaDailyAccountantPage::rebuild()
{
    seftaClearLayout(m_column);
    m_boxTexts.clear();
    m_movementLines.clear();
    m_handOverLines.clear();
    m_pendingText.clear();
    // Cleared before the early returns below. The noSchool, loading and error views create none of
    // these buttons, so the pointers stay null there and code such as handOverOpenAmount() must
    // test before use.
    m_handOverButton = nullptr;
    m_previewButton = nullptr;
    m_printButton = nullptr;
    m_rangeButton = nullptr;
    if (m_state == QLatin1String("noSchool")) {
        m_column->addStretch(1);
        QLabel *l = seftaTextLabel(SeftaDayRegister::noSchoolText, m_body, SeftaTextSize::title, QFont::DemiBold);
        l->setObjectName(QStringLiteral("noSchool"));
        l->setAlignment(Qt::AlignCenter);
        m_column->addWidget(l);
        m_column->addStretch(1);
        return;
    }
    if (m_state == QLatin1String("loading")) {
        auto *bar = new QProgressBar(m_body);
        // A range of 0 to 0 puts the bar into its busy animation, as no progress count is
        // available.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(240);
        m_column->addStretch(1);
        m_column->addWidget(bar, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }
    if (m_state.startsWith(QLatin1String("error: "))) {
        QVBoxLayout *c = nullptr;
        QWidget *box = seftaCard(m_body, &c, QStringLiteral("dayCard"));
        // Cuts off the 7 characters of "error: ", which mark the state for the code and are not
        // meant for the reader.
        QLabel *l = seftaTextLabel(m_state.mid(7), box, SeftaTextSize::text, QFont::DemiBold, SeftaTheme::css(SeftaTuitionPalette::errorInk));
        l->setObjectName(QStringLiteral("loadError"));
        c->addWidget(l);
        QPushButton *retry = button(QStringLiteral("إعادة المحاولة"), box);
        retry->setObjectName(QStringLiteral("retry"));
        connect(retry, &QPushButton::clicked, this, [this] { reload(); });
        c->addWidget(retry, 0, Qt::AlignRight);
        m_column->addWidget(box);
        m_column->addStretch(1);
        return;
    }

    // For the refund box's callback below. DayBox stores a plain std::function, which, unlike a
    // connection with a receiver, is not dropped when the page goes.
    QPointer<SeftaDailyAccountantPage> self(this);
    const QString accountant = m_accountantName.isEmpty() ? QStringLiteral("المحاسب") : m_accountantName;
    // Header: the accountant, the day and the day picker.
    QVBoxLayout *hc = nullptr;
    QWidget *header = seftaCard(m_body, &hc, QStringLiteral("dayCard"));
    auto *hr = new QHBoxLayout;
    auto *person = new QLabel(header);
    person->setPixmap(SeftaIcons::pixmap(SeftaIcon::Person, 26, QColor(SeftaTuitionPalette::dayAccent)));
    hr->addWidget(person);
    auto *who = new QVBoxLayout;
    who->addWidget(seftaTextLabel(accountant, header, SeftaTextSize::title, QFont::Bold));
    QLabel *dayLabel = seftaTextLabel(m_day.toString(QStringLiteral("yyyy/MM/dd")), header, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(SeftaTuitionPalette::secondaryInk));
    dayLabel->setObjectName(QStringLiteral("registerDayText"));
    // The page runs right to left, where Qt mirrors AlignRight to the left side. AlignAbsolute
    // keeps the date on the real right.
    dayLabel->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
    who->addWidget(dayLabel);
    hr->addLayout(who, 1);
    QPushButton *pick = button(QString(), header);
    pick->setObjectName(QStringLiteral("pickDay"));
    pick->setToolTip(QStringLiteral("اختيار اليوم"));
    pick->setIcon(SeftaIcons::icon(SeftaIcon::Calendar, QColor(SeftaTuitionPalette::dayAccent)));
    pick->setFixedWidth(52);
    connect(pick, &QPushButton::clicked, this, [this] { pickDay(); });
    hr->addWidget(pick);
    hc->addLayout(hr);
    m_column->addWidget(header);

    const SeftaDayRegister::Figures f = m_records.figures();
    auto *boxes = new WrapRow(m_body);
    // Adds one figure box and the matching text, in the form "label: value" or "label: value /
    // label2: value2". Without value2 the box gets an empty string, which makes DayBox leave out
    // its second part.
    auto addBox = [&](SeftaIcon icon, const QString &label, double value, const QString &label2 = {}, std::optional<double> value2 = {},
                      std::function<void()> tap = {}) {
        boxes->add(new DayBox(icon, label, money(value), label2, value2 ? money(*value2) : QString(), std::move(tap), boxes));
        m_boxTexts << label + QStringLiteral(": ") + money(value) + (value2 ? QStringLiteral(" / ") + label2 + QStringLiteral(": ") + money(*value2) : QString());
    };
    addBox(SeftaIcon::Payments, QStringLiteral("المسدد نقداً"), f.cash);
    addBox(SeftaIcon::Wallet, QStringLiteral("المسدد بالبطاقة"), f.card);
    addBox(SeftaIcon::Insights, QStringLiteral("إجمالي التسديد"), f.received());
    const bool readOnly = m_args.readOnly;
    // Narrows the passed schools to the register's own, so the refund registry opens for that
    // school alone. The callback keeps its own copy, since it runs long after rebuild() has
    // returned.
    const QList<QJsonObject> scoped = [&] {
        QList<QJsonObject> out;
        for (const QJsonObject &s : m_args.schools)
            if (json::text(s.value(QLatin1String("_documentId"))) == m_schoolId)
                out << s;
        return out;
    }();
    addBox(SeftaIcon::Restart, QStringLiteral("المبالغ المسترجعة للطلاب"), f.refunded, QStringLiteral("المستفاد من الاسترجاع"), f.benefit,
           [self, scoped] {
               if (self)
                   SeftaRoutes::open(self, SeftaTuitionRoutes::refundRegistry, SeftaPaymentScheduleArgs{scoped});
           });
    addBox(SeftaIcon::CheckCircle, QStringLiteral("تم تسليمه"), f.handedOver);
    addBox(SeftaIcon::Bank, QStringLiteral("باقي للتسليم"), f.open());
    m_column->addWidget(boxes);

    auto *reports = new QHBoxLayout;
    m_previewButton = button(QStringLiteral("معاينة"), m_body);
    m_previewButton->setObjectName(QStringLiteral("previewDay"));
    m_printButton = button(QStringLiteral("طباعة"), m_body);
    m_printButton->setObjectName(QStringLiteral("printDay"));
    connect(m_previewButton, &QPushButton::clicked, this, [this] { previewDay(); });
    connect(m_printButton, &QPushButton::clicked, this, [this] { printDay(); });
    reports->addWidget(m_previewButton, 1);
    reports->addWidget(m_printButton, 1);
    m_column->addLayout(reports);
    m_rangeButton = button(QStringLiteral("تقرير حسب مدة"), m_body);
    m_rangeButton->setObjectName(QStringLiteral("rangeReport"));
    connect(m_rangeButton, &QPushButton::clicked, this, [this] { openRange(); });
    m_column->addWidget(m_rangeButton);

    // Hand-overs are listed only when the day has some. They are numbered from 1 in list order,
    // and each line carries the current accountant's name, not one read from the record.
    if (!m_records.closings.isEmpty()) {
        QVBoxLayout *cc = nullptr;
        QWidget *closings = seftaCard(m_body, &cc, QStringLiteral("dayCard"));
        cc->addWidget(seftaTextLabel(QStringLiteral("عمليات التسليم للمؤسسة اليوم"), closings, SeftaTextSize::field, QFont::Bold));
        int n = 0;
        for (const QJsonObject &c : m_records.closings) {
            const QString line = QString::number(++n) + QStringLiteral("    ") + money(SeftaDayRegister::amount(c.value(QLatin1String("deliveredAmount"))))
                                 + kCurrency + QStringLiteral("    تم التسليم بواسطة ") + accountant;
            m_handOverLines << line;
            cc->addWidget(seftaTextLabel(line, closings, SeftaTextSize::text));
        }
        m_column->addWidget(closings);
    }

    const double open = f.open();
    // Three outcomes: an open amount on a writable page gives the hand-over button; nothing open
    // gives the "none pending" text; a read-only page with an open amount gets neither, and
    // m_pendingText stays empty.
    if (!readOnly && open > 0) {
        m_handOverButton = button(QStringLiteral("تسليم ") + money(open) + QStringLiteral(" د.ع للمؤسسة"), m_body, true);
        m_handOverButton->setObjectName(QStringLiteral("handOver"));
        // The day can be changed while a hand-over is under way, which rebuilds this button.
        // Taking the flag into account keeps the new one disabled too.
        m_handOverButton->setEnabled(!m_handingOver);
        connect(m_handOverButton, &QPushButton::clicked, this, [this] { handOverOpenAmount(); });
        m_column->addWidget(m_handOverButton);
    } else if (open <= 0) {
        m_pendingText = SeftaDayRegister::noPendingText;
        QLabel *none = seftaTextLabel(m_pendingText, m_body, SeftaTextSize::text, QFont::DemiBold, SeftaTheme::css(SeftaTuitionPalette::paidInk));
        none->setObjectName(QStringLiteral("noPending"));
        m_column->addWidget(none);
    }

    m_column->addWidget(seftaTextLabel(QStringLiteral("حركات اليوم"), m_body, SeftaTextSize::heading, QFont::Bold));
    QVBoxLayout *mc = nullptr;
    QWidget *moves = seftaCard(m_body, &mc, QStringLiteral("dayCard"));
    // Adds one movement to the card and its text to m_movementLines, as "+ name | subtitle" for
    // money in and "- name | subtitle" for money out. A blank name is replaced by the general word
    // for student.
    auto movement = [&](bool in, const QString &studentName, const QString &subtitle) {
        auto *row = new QHBoxLayout;
        auto *mark = new QLabel(moves);
        mark->setPixmap(SeftaIcons::pixmap(in ? SeftaIcon::Add : SeftaIcon::Close, 20, QColor(in ? SeftaTuitionPalette::paidInk : SeftaTuitionPalette::deletedInk)));
        row->addWidget(mark);
        const QString name = studentName.trimmed().isEmpty() ? QStringLiteral("طالب") : studentName;
        auto *lines = new QVBoxLayout;
        lines->addWidget(seftaTextLabel(name, moves, SeftaTextSize::text, QFont::DemiBold));
        lines->addWidget(seftaTextLabel(subtitle, moves, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTuitionPalette::secondaryInk)));
        row->addLayout(lines, 1);
        mc->addLayout(row);
        m_movementLines << (in ? QStringLiteral("+ ") : QStringLiteral("- ")) + name + QStringLiteral(" | ") + subtitle;
    };
    // Payments come first and refunds after them; the two lists are not merged by time.
    for (const QJsonObject &document : m_records.payments) {
        const PaymentRecord p = PaymentRecord::fromJson(document);
        movement(true, p.studentName(), QStringLiteral("وارد ") + money(p.amount()) + QStringLiteral(" د.ع • ") + SeftaDayRegister::methodPart(document));
    }
    for (const QJsonObject &document : m_records.refunds) {
        const RefundRecord r = RefundRecord::fromJson(document);
        movement(false, r.studentName(), QStringLiteral("مبلغ مسترجع للطالب ") + money(r.amount()) + kCurrency);
    }
    if (m_records.payments.isEmpty() && m_records.refunds.isEmpty())
        mc->addWidget(seftaTextLabel(QStringLiteral("لا توجد حركات في هذا اليوم"), moves, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(SeftaTuitionPalette::secondaryInk)));
    m_column->addWidget(moves);
    m_column->addStretch(1);
}

// Opens the day picker at the current day. A dismissed picker gives nullopt and changes nothing.
QCoro::Task<> SeftaDailyAccountantPage::pickDay()
{
    QPointer<SeftaDailyAccountantPage> self(this);
    auto task = m_sources.day(this, m_day);
    const std::optional<QDate> picked = co_await task;
    if (self && picked)
        setDay(*picked);
}

// Hands the day's whole open amount over to the institution after a confirmation. It repeats the
// checks behind the button, so a call from elsewhere, a second click or a call during loading ends
// here without effect.
QCoro::Task<> SeftaDailyAccountantPage::handOverOpenAmount()
{
    if (m_args.readOnly || m_handingOver || m_state != QLatin1String("ready"))
        co_return;
    const double open = m_records.figures().open();
    if (open <= 0)
        co_return;
    QPointer<SeftaDailyAccountantPage> self(this);
    // Set before the first wait, so a second call made while the confirmation is open returns at
    // the check above.
    m_handingOver = true;
    if (m_handOverButton)
        m_handOverButton->setEnabled(false);
    // Day and school are copied along with the amount before waiting. The hand-over is then
    // recorded for exactly what the message names, even if the page moves to another day
    // meanwhile.
    const QDate day = m_day;
    const QString school = m_schoolId;
    const QString message = QStringLiteral("تأكيد تسليم ") + money(open) + QStringLiteral(" د.ع ليوم ") + day.toString(QStringLiteral("yyyy/MM/dd"))
                            + QStringLiteral(" للمؤسسة؟");
    bool confirmed = false;
    {
        auto task = m_sources.confirm(this, message);
        const bool answer = co_await task;
        confirmed = answer;
    }
    if (!self)
        co_return;
    if (!confirmed) {
        m_handingOver = false;
        // This may be a different button from the one disabled above, or none, if rebuild() ran
        // during the wait; hence the member is read again and tested.
        if (m_handOverButton)
            m_handOverButton->setEnabled(true);
        co_return;
    }
    QString error;
    double recorded = 0;
    try {
        auto task = m_sources.handOver(school, day, open, m_args.investorKey);
        const double amount = co_await task;
        // The message reports the amount the hand-over returned, not the one asked for, so the two
        // may differ.
        recorded = amount;
    } catch (...) {
        error = SeftaDayRegister::handOverErrorPrefix + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // Must be cleared before reload(), whose rebuild() sets the new button's enabled state from
    // this flag.
    m_handingOver = false;
    SeftaMessageBar::show(this, error.isEmpty() ? QStringLiteral("تم تسجيل تسليم ") + money(recorded) + QStringLiteral(" د.ع للمؤسسة") : error);
    // Either way the day is read again: after a refusal it shows what is open now.
    co_await reload();
}

// Packs one set of records with its period for the report builders. A single day passes the same
// date as first and last; openRange() passes the chosen period and its own records. The
// accountant's name goes in as loaded, possibly empty, without the substitute word rebuild() uses.
SeftaDayRegisterReports::Input SeftaDailyAccountantPage::reportInput(const SeftaDayRegister::Day &records, const QDate &first,
                                                                    const QDate &last) const
{
    SeftaDayRegisterReports::Input in;
    in.accountantName = m_accountantName;
    in.first = first;
    in.last = last;
    in.payments = records.payments;
    in.refunds = records.refunds;
    in.closings = records.closings;
    return in;
}

// Builds the daily PDF from the records already on the page, without a new load, and opens it in
// the preview.
QCoro::Task<> SeftaDailyAccountantPage::previewDay()
{
    QPointer<SeftaDailyAccountantPage> self(this);
    // Built before the wait, so the report's contents are fixed at the click and a reload in
    // between does not alter them.
    const SeftaDayRegisterReports::Input input = reportInput(m_records, m_day, m_day);
    try {
        auto task = m_sources.report(input, m_schoolId, false);
        const QByteArray bytes = co_await task;
        if (!self)
            co_return;
        auto shown = m_sources.preview(bytes, SeftaDayRegisterReports::dailyFileName(m_day), QStringLiteral("معاينة السجل اليومي"));
        co_await shown;
    } catch (...) {
        // Exceptions from building and from previewing both arrive here. The page may be gone by
        // then, and in that case the error is dropped, as there is nowhere to show it.
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر إنشاء التقرير: ") + seftaErrorMessage(std::current_exception()));
    }
}

// Takes the same path as previewDay() with the same daily report, but sends the bytes to the
// printer under a job name made of the report title and the date.
QCoro::Task<> SeftaDailyAccountantPage::printDay()
{
    QPointer<SeftaDailyAccountantPage> self(this);
    const SeftaDayRegisterReports::Input input = reportInput(m_records, m_day, m_day);
    try {
        auto task = m_sources.report(input, m_schoolId, false);
        const QByteArray bytes = co_await task;
        if (!self)
            co_return;
        auto printed = m_sources.print(bytes, SeftaDayRegisterReports::dailyTitle + QStringLiteral(" - ") + m_day.toString(QStringLiteral("yyyy-MM-dd")));
        co_await printed;
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر طباعة التقرير: ") + seftaErrorMessage(std::current_exception()));
    }
}

// Asks for a period, loads the records, and previews a report over that period. Cancelling the
// dialog ends it before anything is loaded.
QCoro::Task<> SeftaDailyAccountantPage::openRange()
{
    QPointer<SeftaDailyAccountantPage> self(this);
    std::optional<QPair<QDate, QDate>> period;
    {
        auto task = m_sources.period(this, m_day);
        std::optional<QPair<QDate, QDate>> answer = co_await task;
        period = answer;
    }
    if (!self || !period)
        co_return;
    try {
        // The school's records read afresh, then the period's own.
        auto load = m_sources.records(m_schoolId);
        // Kept in a local and not stored in m_all, so the day on screen, its figures and the load
        // counter are unaffected by a period report.
        const SeftaDayRegister::Records all = co_await load;
        if (!self)
            co_return;
        const SeftaDayRegister::Day range =
            SeftaDayRegister::rangeOf(period->first, period->second, m_schoolId, schoolName(), all.payments, all.refunds, all.closings);
        // The input carries the period's records and dates in place of m_records and m_day, and
        // true selects the range builder.
        auto task = m_sources.report(reportInput(range, period->first, period->second), m_schoolId, true);
        const QByteArray bytes = co_await task;
        if (!self)
            co_return;
        auto shown = m_sources.preview(bytes, SeftaDayRegisterReports::rangeFileName(period->first, period->second),
                                       QStringLiteral("التقرير المالي ") + period->first.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" - ")
                                           + period->second.toString(QStringLiteral("yyyy/MM/dd")));
        co_await shown;
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر إنشاء التقرير: ") + seftaErrorMessage(std::current_exception()));
    }
}

#include "moc_day_register_page.cpp"
