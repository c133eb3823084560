/*
 * Shows refunds on two pages: a register for one period with totals, PDF output and a row menu,
 * and a list of schools with their refund totals. The register page keeps no refunds itself: chips
 * and the period dialog change RefundRegisterState, whose registerChanged signal leads to redraw.
 * The schools page first loads the schools, then listens for totals, and its model's signals build
 * or replace the cards; a tapped card opens a register for that school. Both pages switch between
 * spinner, message and content by fixed index. Coroutines hold a QPointer to their page and test
 * it after waiting, because the page may be closed meanwhile.
 */
#include "pages/tuition/refund_registry_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/tuition/tuition_widgets.h"
#include "platform/sefta_pdf_platform.h"
#include "services/auth/auth_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_archive.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/tuition/refund_pdf_service.h"
#include "services/tuition/refund_record.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_account_service.h"
#include "shell/routes/tuition_routes.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tuition_palettes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QDateEdit>
#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy/MM/dd - HH:mm"));
}

QWidget *whiteCard(QWidget *parent)
{
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("registryCard"));
    // A plain QWidget paints a style sheet background only with this attribute. The rule below
    // selects by object name, so the labels and buttons inside the card don't take on its border.
    card->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(card, SeftaSheet().rule(QStringLiteral("#registryCard"),
                                          SeftaBox().ground(SeftaTuitionPalette::cardGround).border(SeftaTuitionPalette::cardBorder).radius(SeftaRadius::tile)));
    return card;
}

QLabel *stateLabel()
{
    auto *l = new QLabel;
    l->setObjectName(QStringLiteral("registryMessage"));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    // Error texts are shown here; as plain text, any markup in them appears literally.
    l->setTextFormat(Qt::PlainText);
    l->setMinimumHeight(90);
    l->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::DemiBold));
    return l;
}

// Hands PDF bytes over: previewed in the program, saved to the PDF folder, or sent to the print dialog.
QCoro::Task<> handOver(QWidget *page, QString action, QByteArray bytes, QString fileName, QString previewName, QString title, bool landscape)
{
    // The page may be destroyed while the file is being saved. The parameters are taken by value
    // so that they live in the coroutine frame across the waits.
    QPointer<QWidget> where(page);
    if (action == QLatin1String("preview")) {
        const bool shown = co_await SeftaPdfOutput::previewBytes(bytes, previewName, title);
        Q_UNUSED(shown);
    } else if (action == QLatin1String("download")) {
        const QString path = co_await SeftaPdfArchive::save(bytes, fileName);
        if (where)
            SeftaMessageBar::show(where, QStringLiteral("تم حفظ ملف PDF بنجاح\n") + path);
    } else {
        // Any action other than preview and download prints. The format only tells the printer the
        // page's orientation; the bytes are already laid out.
        const SeftaPdfPageFormat format = landscape ? SeftaPdfPageFormat::a4().landscape() : SeftaPdfPageFormat::a4();
        const bool printed = co_await SeftaPdfPlatform::printer().print(bytes, fileName, format);
        Q_UNUSED(printed);
    }
}

} // namespace

// --- The register ---

RefundRegistryPage::RefundRegistryPage(QStringList schoolIds, QString title, bool canClearBenefit, RefundPeriodSource source, QWidget *parent)
    : QWidget(parent), m_schoolIds(std::move(schoolIds)), m_canClear(canClearBenefit)
{
    setObjectName(QStringLiteral("RefundRegistryPage"));
    setLayoutDirection(Qt::RightToLeft);
    // The state starts reading in its own constructor, before the table and the signal connection
    // exist; the redraw at the end of this constructor catches up with it. As a child of the page
    // it is destroyed with it.
    m_state = new RefundRegisterState(m_schoolIds, m_canClear, std::move(source), this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Scrolling, SeftaPageFrame::Ground::Plain);
    setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(this, SeftaSheet().rule(QStringLiteral("#RefundRegistryPage"), SeftaBox().ground(SeftaTuitionPalette::pageGround)));
    frame.column->setContentsMargins(16, 12, 16, 24);
    frame.column->setSpacing(12);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    const QStringList chipTexts{QStringLiteral("اليوم فقط"), QStringLiteral("السنة ") + QString::number(QDate::currentDate().year()),
                                QStringLiteral("من تاريخ إلى تاريخ")};
    for (int i = 0; i < chipTexts.size(); ++i) {
        auto *chip = new QPushButton(chipTexts.at(i), this);
        chip->setObjectName(QStringLiteral("periodChip"));
        // A click toggles a checkable button by itself, even the one already chosen. Each click
        // handler therefore ends in a redraw, which sets all the chips from the state's period.
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setMinimumHeight(34);
        SeftaLook::set(chip, SeftaSheet()
                                 .rule(QStringLiteral("QPushButton"), SeftaBox()
                                                                          .ground(SeftaTuitionPalette::cardGround)
                                                                          .ink(SeftaTuitionPalette::toolInk)
                                                                          .border(SeftaTuitionPalette::controlBorder)
                                                                          .radius(SeftaRadius::round(34))
                                                                          .padding(4, 14))
                                 .rule(QStringLiteral("QPushButton:checked"), SeftaBox()
                                                                                  .ground(SeftaTuitionPalette::checkedGround)
                                                                                  .borderColour(SeftaTuitionPalette::checkedBorder)
                                                                                  .ink(SeftaTuitionPalette::checkedInk)
                                                                                  .weight(600)));
        chips->addWidget(chip);
        m_chips << chip;
    }
    chips->addStretch(1);
    connect(m_chips[0], &QPushButton::clicked, this, [this] { setToday(); });
    connect(m_chips[1], &QPushButton::clicked, this, [this] { setYear(); });
    connect(m_chips[2], &QPushButton::clicked, this, [this] { pickCustom(); });
    frame.column->addLayout(chips);

    QWidget *summary = whiteCard(this);
    auto *sc = new QVBoxLayout(summary);
    sc->setContentsMargins(16, 12, 16, 12);
    sc->setSpacing(6);
    // redraw fills these four by index: period, number of refunds, amount refunded, benefit. The
    // period line has the lighter font.
    for (int i = 0; i < 4; ++i) {
        auto *l = new QLabel(summary);
        l->setObjectName(QStringLiteral("summaryLine"));
        l->setWordWrap(true);
        l->setFont(SeftaTheme::font(i == 0 ? SeftaTextSize::text : SeftaTextSize::field, i == 0 ? QFont::Normal : QFont::DemiBold));
        sc->addWidget(l);
        m_summary << l;
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const QList<QPair<QString, QString>> registerActions{{QStringLiteral("معاينة"), QStringLiteral("preview")},
                                                         {QStringLiteral("تحميل PDF"), QStringLiteral("download")},
                                                         {QStringLiteral("طباعة"), QStringLiteral("print")}};
    for (const auto &[label, action] : registerActions) {
        auto *b = new QPushButton(label, summary);
        b->setObjectName(QStringLiteral("registerAction"));
        b->setProperty("action", action);
        b->setMinimumHeight(36);
        b->setCursor(Qt::PointingHandCursor);
        // The action is copied under a new name, as a structured binding can't be captured
        // directly before C++20.
        connect(b, &QPushButton::clicked, this, [this, a = action] { runRegisterAction(a); });
        buttons->addWidget(b);
        m_registerButtons << b;
    }
    buttons->addStretch(1);
    sc->addLayout(buttons);
    frame.column->addWidget(summary);

    // The order of adding fixes the indexes used in redraw and stateText: 0 is the spinner, 1 the
    // message, 2 the table.
    m_switch = new TuitionSwitch(this);
    m_switch->addWidget(seftaSpinnerPane());
    m_message = stateLabel();
    m_switch->addWidget(m_message);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("refundTable"));
    m_table->setModel(m_state);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setWordWrap(false);
    // The columns fit what the first rows hold: measuring every row of a long register would hold the page.
    m_table->horizontalHeader()->setResizeContentsPrecision(30);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Rows keep one fixed height, so the view needn't measure their contents.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setMinimumHeight(260);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // A plain click opens the menu only in the actions column, while the context menu below works
    // on any cell. visualRect and the requested point are both in viewport coordinates, so the
    // viewport, not the table, maps them to the screen.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() == RefundRegisterState::ActionsColumn)
            openRowMenu(index.row(), m_table->viewport()->mapToGlobal(m_table->visualRect(index).bottomLeft()));
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_table->indexAt(at);
        if (index.isValid())
            openRowMenu(index.row(), m_table->viewport()->mapToGlobal(at));
    });
    m_switch->addWidget(m_table);
    m_switch->setCurrentIndex(0);
    frame.column->addWidget(m_switch, 1);

    connect(m_state, &RefundRegisterState::registerChanged, this, [this] { redraw(); });
    // The state's first signal was sent before the connection above, so without this call the
    // chips and summary would stay blank until the next change.
    redraw();
}

void RefundRegistryPage::setToday()
{
    // The clock is read at the click, so on a page left open past midnight the chip moves to the
    // new day.
    m_state->setPeriod(TuitionCorrectionService::Period::Today, TuitionCorrectionService::todayRange(QDateTime::currentDateTime()));
}

void RefundRegistryPage::setYear()
{
    m_state->setPeriod(TuitionCorrectionService::Period::Year, TuitionCorrectionService::yearRange(QDateTime::currentDateTime()));
}

bool RefundRegistryPage::setCustom(const QDate &from, const QTime &startTime, const QDate &to, const QTime &endTime)
{
    // No value means the ends don't form a valid period. The state then keeps its current period,
    // and redraw puts back the check mark that a click may have moved.
    const std::optional<TuitionCorrectionService::Range> r = TuitionCorrectionService::customRange(from, startTime, to, endTime);
    if (!r) {
        SeftaMessageBar::show(this, QStringLiteral("وقت النهاية يجب أن يكون بعد وقت البداية"));
        redraw();
        return false;
    }
    m_state->setPeriod(TuitionCorrectionService::Period::Custom, *r);
    return true;
}

QCoro::Task<> RefundRegistryPage::pickCustom()
{
    // The page can be closed while the dialog is open, so after the wait nothing of it may be
    // touched before self is tested.
    QPointer<RefundRegistryPage> self(this);
    redraw();  // the chip keeps the current period's look until a range is chosen
    auto *card = new SeftaDialogCard(QStringLiteral("حدد مدة سجل الاسترجاعات"));
    card->setObjectName(QStringLiteral("refundPeriodDialog"));
    // Adds a labelled row to the card and returns its editor; the card owns the widgets, so the
    // pointers hold as long as the dialog does.
    auto dateField = [card](const QString &label, const QDate &value, const char *name) {
        auto *row = new QHBoxLayout;
        auto *l = new QLabel(label, card);
        l->setMinimumWidth(90);
        row->addWidget(l);
        auto *d = new QDateEdit(card);
        d->setObjectName(QLatin1String(name));
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        d->setMinimumDate(QDate(2025, 1, 1));
        d->setMaximumDate(QDate(2100, 12, 31));
        d->setDate(value);
        d->setLayoutDirection(Qt::LeftToRight);
        row->addWidget(d, 1);
        card->body()->addLayout(row);
        return d;
    };
    auto timeField = [card](const QString &label, const QTime &value, const char *name) {
        auto *row = new QHBoxLayout;
        auto *l = new QLabel(label, card);
        l->setMinimumWidth(90);
        row->addWidget(l);
        auto *t = new QTimeEdit(card);
        t->setObjectName(QLatin1String(name));
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        // Seconds are dropped because the editor shows none: an end of 23:59:59 is offered as
        // 23:59:00, and the value handed back is the minute the user sees.
        t->setTime(QTime(value.hour(), value.minute()));
        t->setLayoutDirection(Qt::LeftToRight);
        row->addWidget(t, 1);
        card->body()->addLayout(row);
        return t;
    };
    // The fields start from the period now shown, so the user adjusts it instead of entering it
    // anew.
    QDateEdit *from = dateField(QStringLiteral("من تاريخ"), m_state->range().start.date(), "periodFrom");
    QTimeEdit *start = timeField(QStringLiteral("اختر وقت البداية"), m_state->range().start.time(), "periodStart");
    QDateEdit *to = dateField(QStringLiteral("إلى تاريخ"), m_state->range().end.date(), "periodTo");
    QTimeEdit *end = timeField(QStringLiteral("اختر وقت النهاية"), m_state->range().end.time(), "periodEnd");
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *choose = card->addButton(QStringLiteral("اختيار"), QStringLiteral("filled"));
    choose->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    // Closing without a value gives an answer that isn't a list, which the type test after the
    // wait takes as cancelled.
    connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    connect(choose, &QPushButton::clicked, modal, [modal, from, start, to, end] {
        // The order here, start day, start time, end day, end time, must match the positions read
        // from the list below and the parameters of setCustom.
        modal->done(QVariantList{from->date(), start->time(), to->date(), end->time()});
    });
    SeftaModal *shown = SeftaModal::open(this, modal);
    const QVariant answer = co_await shown->waitForResult();
    if (!self || answer.typeId() != QMetaType::QVariantList)
        co_return;
    const QVariantList v = answer.toList();
    self->setCustom(v[0].toDate(), v[1].toTime(), v[2].toDate(), v[3].toTime());
}

QString RefundRegistryPage::stateText() const
{
    // The label keeps its last text after the page moves on, so it counts only while the message
    // is the one on show.
    return m_switch->currentIndex() == 1 ? m_message->text() : QString();
}

QStringList RefundRegistryPage::summaryLines() const
{
    QStringList out;
    for (QLabel *l : m_summary)
        out << l->text();
    return out;
}

QMenu *RefundRegistryPage::rowMenu(int row)
{
    static const QHash<QString, QString> labels{{QStringLiteral("preview"), QStringLiteral("معاينة")},
                                                {QStringLiteral("download"), QStringLiteral("تحميل PDF")},
                                                {QStringLiteral("print"), QStringLiteral("طباعة")},
                                                {QStringLiteral("deleteBenefit"), QStringLiteral("حذف")}};
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setLayoutDirection(Qt::RightToLeft);
    // A new menu is made for each opening; this attribute deletes it on closing, so menus don't
    // pile up under the page.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The record is copied now and handed to the actions. The live register can add or move rows
    // while the menu is open, and the row number could then mean another refund.
    const QJsonObject record = m_state->record(row);
    for (const QString &action : rowActions(row)) {
        QAction *a = action == QLatin1String("deleteBenefit")
                         ? menu->addAction(SeftaIcons::icon(SeftaIcon::Delete, QColor(SeftaTuitionPalette::deletedInk)), labels.value(action))
                         : menu->addAction(labels.value(action));
        a->setData(action);
        connect(a, &QAction::triggered, this, [this, action, record] { runRowAction(action, record); });
    }
    return menu;
}

void RefundRegistryPage::openRowMenu(int row, const QPoint &globalPos)
{
    // The row can be gone by the time the menu is asked for. popup returns at once, so the menu
    // outlives this call.
    if (row < 0 || row >= m_state->rowCount())
        return;
    rowMenu(row)->popup(globalPos);
}

void RefundRegistryPage::redraw()
{
    const TuitionCorrectionService::Register &shown = m_state->shown();
    const TuitionCorrectionService::Range range = m_state->range();
    // The chips are in the order of the Period values, so a chip's position is compared with the
    // period's number; a change to either order must be made in both.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(i == static_cast<int>(m_state->period()));
    // The summary is written for every status. While loading or after a failure the register is
    // empty, so the period stands there with zero refunds and zero totals.
    m_summary[0]->setText(QStringLiteral("المدة: ") + stamp(range.start) + QStringLiteral(" → ") + stamp(range.end));
    m_summary[1]->setText(QStringLiteral("عدد العمليات: ") + QString::number(shown.rows.size()));
    m_summary[2]->setText(QStringLiteral("المبالغ المسترجعة للطلاب: ") + SeftaTuitionUtils::money(shown.refunded) + QStringLiteral(" د.ع"));
    m_summary[3]->setText(QStringLiteral("المستفاد من الاسترجاع: ") + SeftaTuitionUtils::money(shown.benefit) + QStringLiteral(" د.ع"));
    // With no rows there is nothing to put in a PDF, which also covers loading and failure.
    for (QPushButton *b : std::as_const(m_registerButtons))
        b->setEnabled(!shown.rows.isEmpty());
    switch (m_state->status()) {
    case RefundRegisterState::Status::Failed:
        m_message->setText(QStringLiteral("تعذر تحميل سجل الاسترجاعات: ") + m_state->error());
        SeftaLook::ink(m_message, SeftaTuitionPalette::errorInk);
        m_switch->setCurrentIndex(1);
        return;
    case RefundRegisterState::Status::Loading:
        m_switch->setCurrentIndex(0);
        return;
    case RefundRegisterState::Status::Loaded:
        break;
    }
    // Reached only when Loaded, so an empty list here really means no refunds in the period, not
    // an answer still awaited.
    if (shown.rows.isEmpty()) {
        m_message->setText(emptyText);
        SeftaLook::set(m_message, SeftaBox().ink(SeftaTuitionPalette::secondaryInk).ground(SeftaTuitionPalette::cardGround).radius(SeftaRadius::tile));
        m_switch->setCurrentIndex(1);
        return;
    }
    m_switch->setCurrentIndex(2);
}

void RefundRegistryPage::runRowAction(const QString &action, const QJsonObject &row)
{
    // The one action that changes data makes no PDF. clearBenefit runs on as its own coroutine and
    // reports its own failures.
    if (action == QLatin1String("deleteBenefit")) {
        clearBenefit(row);
        return;
    }
    const QString fileName = RefundPdfService::receiptFileName(row, QDateTime::currentMSecsSinceEpoch());
    // A preview is named after the shown period, while a saved or printed receipt gets its own
    // file name with the current time in milliseconds passed in.
    const TuitionCorrectionService::Range range = m_state->range();
    const QString previewName = RefundPdfService::rangeFileName(range.start, range.end);
    // This lambda isn't a coroutine: it passes its values to handOver, which keeps them by value.
    // Nothing depends on the captures once handOver has started.
    SeftaPageTask::run(this, nullptr, [this, action, row, fileName, previewName] {
        return handOver(this, action, RefundPdfService::receiptPdf(row), fileName, previewName, QStringLiteral("معاينة عملية الاسترجاع"), false);
    }, QStringLiteral("تعذر إنشاء ملف PDF: "));
}

void RefundRegistryPage::runRegisterAction(const QString &action)
{
    // Repeats the test behind the disabled buttons, so a call from elsewhere can't produce an
    // empty register.
    if (m_state->shown().rows.isEmpty())
        return;
    // The rows and range are copied together before the task starts. A live change or another
    // period chosen while it runs can't mix one period's rows with another's dates.
    const QList<QJsonObject> rows = m_state->shown().rows;
    const TuitionCorrectionService::Range range = m_state->range();
    const QString name = RefundPdfService::rangeFileName(range.start, range.end);
    SeftaPageTask::run(this, nullptr, [this, action, rows, range, name] {
        // The same name serves the file and the preview, and the register is printed in landscape,
        // unlike a single receipt.
        return handOver(this, action, RefundPdfService::registerPdf(rows, range.start, range.end), name, name,
                        QStringLiteral("معاينة سجل المبالغ المسترجعة"), true);
    }, QStringLiteral("تعذر إنشاء ملف PDF: "));
}

// Moves a refund's benefit to the amount refunded to students, after four gates in order: the
// page's permission and the record, the user's role, the confirmation, and a usable id. The row is
// taken by value because the menu that supplied it is deleted long before the last step.
QCoro::Task<> RefundRegistryPage::clearBenefit(QJsonObject row)
{
    QPointer<RefundRegistryPage> self(this);
    if (!m_canClear || !TuitionCorrectionService::canClearBenefit(row))
        co_return;
    // Stays false if the profile can't be read, so a failed role check refuses the change just as
    // a wrong role does.
    bool allowed = false;
    try {
        const std::optional<QJsonObject> profile = co_await AuthService::myProfile();
        allowed = TuitionAccountService::canManageAccounts(profile);
    } catch (...) {
        qDebug().noquote() << "Refund register role check error: " + seftaErrorMessage(std::current_exception());
    }
    // Tested before any use of this, since the page may have closed while the profile was being
    // fetched.
    if (!self)
        co_return;
    if (!allowed) {
        SeftaMessageBar::show(this, TuitionAccountService::refusedRoleMessage);
        co_return;
    }
    const RefundRecord refund = RefundRecord::fromJson(row);
    // The amount named in the dialog is the one in the row as it was when the menu opened.
    const double benefit = refund.benefitAmount();
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف مبلغ المستفاد؟");
    spec.message = QStringLiteral("سيختفي مبلغ ") + SeftaTuitionUtils::money(benefit)
                   + QStringLiteral(" د.ع من المستفاد من الاسترجاع، ويُنقل إلى إجمالي المبالغ المسترجعة للطلاب بالأعلى.");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف ونقل للمسترجع");
    spec.destructive = true;
    spec.objectName = QStringLiteral("clearBenefitDialog");
    const bool confirmed = co_await SeftaConfirmDialog::ask(this, spec);
    // Declining and losing the page both end here, before anything is written.
    if (!confirmed || !self)
        co_return;
    const QString refundId = refund.id();
    if (refundId.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("تعذر تحديد عملية الاسترجاع"));
        co_return;
    }
    try {
        // A false answer isn't an error: the user is told that the benefit had been removed
        // earlier. The table isn't touched here; its rows change only through the state's live
        // read.
        const bool cleared = co_await TuitionCorrectionService::clearBenefit(refundId);
        if (self)
            SeftaMessageBar::show(self, cleared ? QStringLiteral("تم حذف مبلغ المستفاد وإضافته إلى إجمالي المبالغ المسترجعة")
                                                : QStringLiteral("تم حذف مبلغ المستفاد لهذه العملية سابقاً"));
    } catch (...) {
        // The failure can arrive after the page has closed, and there is then nowhere to show it.
        if (self)
            SeftaMessageBar::show(self, QStringLiteral("تعذر حذف مبلغ المستفاد: ") + seftaErrorMessage(std::current_exception()));
    }
}

// --- Refunds per school ---

MonitorRefundSchoolsPage::MonitorRefundSchoolsPage(QStringList schoolIds, RefundTotalsSource refunds, SchoolsSource schools, QWidget *parent)
    : QWidget(parent), m_ids(TuitionCorrectionService::cleanIds(schoolIds)), m_refunds(std::move(refunds)), m_schools(std::move(schools)),
      m_model(new RefundSchoolsModel(this))
{
    // Connected before load fills the model, because the cards are made only in answer to its
    // signals: a reset builds them all, a data change replaces just the rows named.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { buildCards(); });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        for (int row = from.row(); row <= to.row(); ++row)
            replaceCard(row);
    });
    setObjectName(QStringLiteral("MonitorRefundSchoolsPage"));
    setLayoutDirection(Qt::RightToLeft);
    if (!m_refunds)
        m_refunds = defaultRefundTotalsSource();
    // This coroutine lambda captures nothing and takes the ids by value, so it needs nothing from
    // the page while the query runs.
    if (!m_schools)
        m_schools = [](QStringList ids) -> QCoro::Task<QList<QJsonObject>> {
            SeftaDocumentQuery query;
            query.documentIds = ids;
            const QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("schools"), query);
            co_return rows;
        };
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("المبالغ المسترجعة للطلاب"), SeftaPageFrame::Body::Scrolling,
                                                       SeftaPageFrame::Ground::Plain);
    setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(this, SeftaSheet().rule(QStringLiteral("#MonitorRefundSchoolsPage"), SeftaBox().ground(SeftaTuitionPalette::pageGround)));
    frame.column->setContentsMargins(16, 12, 16, 24);
    // As on the register page, the order gives the indexes: 0 spinner, 1 message, 2 list of cards.
    m_switch = new TuitionSwitch(this);
    m_switch->addWidget(seftaSpinnerPane());
    m_message = stateLabel();
    m_switch->addWidget(m_message);
    m_list = new QWidget(this);
    auto *column = new QVBoxLayout(m_list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_switch->addWidget(m_list);
    frame.column->addWidget(m_switch);
    frame.column->addStretch(1);
    // Without ids there is nothing to ask for, so neither the query nor the totals stream is
    // started.
    if (m_ids.isEmpty()) {
        m_message->setText(noSchoolsText);
        m_switch->setCurrentIndex(1);
        return;
    }
    m_switch->setCurrentIndex(0);
    // Comes last because load runs inside this constructor up to its first wait and may already
    // write to the label and the switch.
    load();
}

// Runs in two stages: one query for the schools, then a live stream of totals for those found. A
// failure of the first replaces the list with a message; a failure of the second leaves the cards
// standing.
QCoro::Task<> MonitorRefundSchoolsPage::load()
{
    QPointer<MonitorRefundSchoolsPage> self(this);
    QList<QJsonObject> rows;
    try {
        rows = co_await m_schools(m_ids);
    } catch (...) {
        if (self) {
            m_message->setText(QStringLiteral("تعذر تحميل المدارس: ") + seftaErrorMessage(std::current_exception()));
            SeftaLook::ink(m_message, SeftaTuitionPalette::errorInk);
            m_switch->setCurrentIndex(1);
        }
        co_return;
    }
    if (!self)
        co_return;
    QList<QJsonObject> found;
    QStringList ids;
    // Keeps the order in which the schools were requested and drops ids without a document. With
    // ids b, a, c and answers a, b, the result is b, a in both lists. The break takes one document
    // per id, so found and ids stay the same length.
    for (const QString &id : std::as_const(m_ids))
        for (const QJsonObject &s : rows)
            if (text(s, "_documentId") == id) {
                found << s;
                ids << id;
                break;
            }
    if (found.isEmpty()) {
        m_message->setText(noSchoolsText);
        m_switch->setCurrentIndex(1);
        co_return;
    }
    // The schools go in before the stream starts, so the first totals already have cards to land
    // on.
    m_model->setSchools(found);
    m_switch->setCurrentIndex(2);
    try {
        // The subscription is a member, so it stays alive after this coroutine ends. Just the ids
        // found are asked about.
        m_subscription = m_refunds(ids).listen(
            this,
            [this](const QJsonValue &answer) { m_model->setTotals(TuitionCorrectionService::refundTotalsOf(answer)); },
            [this](const std::exception_ptr &e) {
                // Shown as if there were no refunds; the register opened from a card says what failed.
                qDebug().noquote() << "Refunds per school stream error: " + seftaErrorMessage(e);
                // Empty totals also clear any figures shown before the error.
                m_model->setTotals({});
            });
    } catch (...) {
        // If the stream can't even be started the cards stay as setSchools left them.
        qDebug().noquote() << "Refunds per school stream error: " + seftaErrorMessage(std::current_exception());
    }
}

QWidget *MonitorRefundSchoolsPage::cardAt(int row)
{
    // The tap handler keeps the row number, not the school. That holds because a model reset
    // rebuilds all the cards. The card is a child of m_list but not yet in its layout; the callers
    // place it.
    auto *card = new TuitionChoiceCard(QColor(SeftaTuitionPalette::refundSchoolAccent), SeftaIcon::Payments, m_model->titleAt(row),
                                       m_model->subtitleAt(row), [this, row] { openSchool(row); }, 88, m_list);
    card->setObjectName(QStringLiteral("refundSchoolCard"));
    return card;
}

void MonitorRefundSchoolsPage::buildCards()
{
    // Deletion waits for the event loop, so a card whose own handler led here isn't destroyed
    // while it runs.
    for (QWidget *c : std::as_const(m_cards))
        c->deleteLater();
    m_cards.clear();
    // The cast relies on the constructor having given m_list a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(m_list->layout());
    for (int i = 0; i < m_model->rowCount(); ++i) {
        QWidget *card = cardAt(i);
        column->addWidget(card);
        // Appended in model order, so a card's position in m_cards equals its row, which
        // replaceCard depends on.
        m_cards << card;
    }
}

void MonitorRefundSchoolsPage::replaceCard(int row)
{
    auto *column = static_cast<QVBoxLayout *>(m_list->layout());
    QWidget *old = m_cards.at(row);
    // The place is taken from the layout before anything changes. With cards A, B, C and row 1,
    // inserting at 1 gives A, new, B, C, and removing B leaves the new card in its place.
    const int at = column->indexOf(old);
    QWidget *card = cardAt(row);
    column->insertWidget(at, card);
    column->removeWidget(old);
    // Out of the layout the old card would still be painted at its last position until it is
    // deleted.
    old->hide();
    old->deleteLater();  // a tap on it may be running
    m_cards[row] = card;
}

QString MonitorRefundSchoolsPage::stateText() const
{
    return m_switch->currentIndex() == 1 ? m_message->text() : QString();
}

QList<QPair<QString, QString>> MonitorRefundSchoolsPage::cardTexts() const
{
    // Read from the model, not from the widgets, so the texts are there even while the list isn't
    // on show.
    QList<QPair<QString, QString>> out;
    for (int i = 0; i < m_model->rowCount(); ++i)
        out << qMakePair(m_model->titleAt(i), m_model->subtitleAt(i));
    return out;
}

void MonitorRefundSchoolsPage::openSchool(int index)
{
    // The row was fixed when the card was made, so it is checked against the model as it is now.
    if (index < 0 || index >= m_model->rowCount())
        return;
    // The register gets a list holding this one school, and its name goes into the title.
    SeftaRoutes::open(this, SeftaTuitionRoutes::refundRegistryOf,
                      SeftaRefundRegistryArgs{{m_model->idAt(index)}, QStringLiteral("المبالغ المسترجعة - ") + m_model->titleAt(index), false});
}

#include "moc_refund_registry_page.cpp"
