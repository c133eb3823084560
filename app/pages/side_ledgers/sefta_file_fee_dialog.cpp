#include "pages/side_ledgers/sefta_file_fee_dialog.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"

#include "core/sefta_error.h"
#include "widgets/tuition/payment_amount_field.h"
#include "services/side_ledgers/sefta_file_fee_ledger.h"
#include "services/tuition/sefta_payment_preferences.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString errorText(const std::exception_ptr &error)
{
    return SeftaFileFeeLedger::shownError(seftaErrorMessage(error));
}

// The page a widget lies on: the top page of its navigator, else its window.
QWidget *pageOf(QWidget *widget)
{
    if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(widget))
        if (QWidget *page = navigator->currentPage(); page && page->isAncestorOf(widget))
            return page;
    return widget->window();
}

} // namespace

SeftaFileFeeDialog::SeftaFileFeeDialog(QString investorKey, bool readOnly, QString schoolId, QString studentId,
                                       QString studentName, QWidget *parent)
    : SeftaDialogCard(QStringLiteral("فتح فايل"), parent), m_investorKey(std::move(investorKey)), m_readOnly(readOnly),
      m_schoolId(std::move(schoolId)), m_studentId(std::move(studentId)), m_studentName(std::move(studentName))
{
    setObjectName(objectName);
    setLayoutDirection(Qt::RightToLeft);
    QVBoxLayout *body = this->body();

    QLabel *name = seftaTextLabel(m_studentName, this, SeftaTextSize::title, QFont::Bold);
    name->setObjectName(QStringLiteral("studentName"));
    body->addWidget(name);

    m_spinner = new QProgressBar(this);
    m_spinner->setObjectName(QStringLiteral("loading"));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(120, 6);
    body->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_paid = seftaTextLabel(QString(), this, SeftaTextSize::field, QFont::Bold);
    m_paid->setObjectName(QStringLiteral("paidAmount"));
    body->addWidget(m_paid);
    m_registered = seftaTextLabel(QStringLiteral("فتح الفايل مسجّل لهذا الطالب"), this, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::teal43)));
    m_registered->setObjectName(QStringLiteral("registered"));
    body->addWidget(m_registered);
    m_notRegistered = seftaTextLabel(QStringLiteral("لم يُسجّل فتح فايل لهذا الطالب"), this);
    m_notRegistered->setObjectName(QStringLiteral("notRegistered"));
    body->addWidget(m_notRegistered);

    m_amountBox = new QWidget(this);
    auto *amountColumn = new QVBoxLayout(m_amountBox);
    amountColumn->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_amountBox);

    QLabel *note = seftaTextLabel(QStringLiteral("المبلغ مستقل عن الأقساط ولا يظهر بحساب الطالب."), this, SeftaTextSize::body, QFont::Normal,
                                  SeftaTheme::css(QColor::fromRgba(SeftaTone::slate47)));
    note->setObjectName(QStringLiteral("note"));
    body->addWidget(note);

    m_errorLabel = seftaTextLabel(QString(), this, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::red40v2)));
    m_errorLabel->setObjectName(QStringLiteral("error"));
    body->addWidget(m_errorLabel);
    m_reload = new QPushButton(QStringLiteral("تحديث السجل"), this);
    m_reload->setObjectName(QStringLiteral("reload"));
    m_reload->setFlat(true);
    m_reload->setCursor(Qt::PointingHandCursor);
    SeftaLook::set(m_reload, SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox().ink(SeftaTone::blue42).clear().noBorder().padding(4, 8)));
    body->addWidget(m_reload, 0, Qt::AlignRight);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("busy"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    body->addWidget(m_progress);

    m_close = addButton(QStringLiteral("إغلاق"), QStringLiteral("text"));
    m_close->setObjectName(QStringLiteral("close"));
    m_refund = addButton(QStringLiteral("استرجاع وحذف"), QStringLiteral("text"));
    m_refund->setObjectName(QStringLiteral("refund"));
    SeftaLook::add(m_refund, SeftaSheet().rule(QStringLiteral("QPushButton"), SeftaBox().ink(SeftaTone::red40v2)));
    m_register = addButton(QStringLiteral("تسجيل فتح فايل"), QStringLiteral("filled"));
    m_register->setObjectName(QStringLiteral("register"));

    QPointer<SeftaFileFeeDialog> self(this);
    connect(m_close, &QPushButton::clicked, this, [self] {
        if (self && !self->m_busy)
            emit self->closeRequested(QString());
    });
    connect(m_refund, &QPushButton::clicked, this, [self] {
        if (self)
            self->refund();
    });
    connect(m_register, &QPushButton::clicked, this, [self] {
        if (self)
            self->registerFee();
    });
    connect(m_reload, &QPushButton::clicked, this, [self] {
        if (self)
            self->load();
    });
    refresh();
}

QLineEdit *SeftaFileFeeDialog::amountText() const
{
    return m_amountText;
}

SeftaPaymentAmountField *SeftaFileFeeDialog::amountField() const
{
    return m_amountField;
}

void SeftaFileFeeDialog::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void SeftaFileFeeDialog::rebuildAmountField()
{
    // A new chooser for the new default fee: its one fixed amount starts selected.
    if (m_amountField)
        m_amountField->deleteLater();
    auto *text = new QLineEdit(m_amountBox);
    text->setObjectName(QStringLiteral("amountText"));
    text->setText(QString::number(m_defaultFee));
    text->setMinimumHeight(40);
    text->setPlaceholderText(QStringLiteral("اكتب المبلغ"));
    m_amountText = text;
    auto *field = new SeftaPaymentAmountField(text, {m_defaultFee}, QStringLiteral("مبلغ فتح الفايل"), QString(), m_amountBox);
    m_amountField = field;
    m_amountBox->layout()->addWidget(field);
}

void SeftaFileFeeDialog::refresh()
{
    const bool hasRecord = m_record.has_value();
    m_spinner->setVisible(m_loading);
    m_paid->setVisible(!m_loading && hasRecord);
    m_registered->setVisible(!m_loading && hasRecord);
    if (hasRecord)
        m_paid->setText(QStringLiteral("المدفوع: ") + SeftaFileFeeLedger::money(SeftaFileFeeLedger::amountOf(*m_record)));
    m_notRegistered->setVisible(!m_loading && !hasRecord && m_readOnly);
    m_amountBox->setVisible(!m_loading && !hasRecord && !m_readOnly && m_ready && m_amountField);
    if (m_amountField)
        m_amountField->setEnabled(!m_busy);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_reload->setVisible(m_error.has_value() && !m_busy);
    m_progress->setVisible(m_busy);

    m_close->setEnabled(!m_busy);
    m_refund->setVisible(!m_readOnly && !m_loading && hasRecord);
    m_refund->setEnabled(!m_busy);
    m_register->setVisible(!m_readOnly && !m_loading && !hasRecord && m_ready);
    m_register->setEnabled(!m_busy);
    // The body scrolls inside the card, so a change of what it shows does not reach the card's holder by itself: once
    // the new widgets are shown, the card and its body measure themselves again.
    QPointer<SeftaFileFeeDialog> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        for (QWidget *w = self->body()->parentWidget(); w && w != self; w = w->parentWidget()) {
            w->updateGeometry();
            if (w->layout())
                w->layout()->invalidate();
        }
        self->updateGeometry();
        if (self->layout())
            self->layout()->invalidate();
        QCoreApplication::postEvent(self, new QEvent(QEvent::LayoutRequest));
    });
}

QCoro::Task<> SeftaFileFeeDialog::load()
{
    QPointer<SeftaFileFeeDialog> self(this);
    m_loading = true;
    m_error.reset();
    m_ready = false;
    refresh();
    const QString schoolId = m_schoolId;
    const QString studentId = m_studentId;
    try {
        std::optional<QJsonObject> record = co_await SeftaFileFeeLedger::forStudent(schoolId, studentId);
        std::optional<SeftaPaymentPreferences> preferences;
        if (!record) {
            const SeftaPaymentPreferences read = co_await SeftaFileFeeLedger::preferences(schoolId);
            preferences = read;
        }
        if (self) {
            m_record = record;
            const qint64 fee = preferences ? preferences->fileOpeningFee : SeftaPaymentPreferences::defaultFileOpeningFee;
            const bool feeChanged = fee != m_defaultFee || !m_amountField;
            m_defaultFee = fee;
            if (feeChanged)
                rebuildAmountField();
            else if (m_amountText)
                m_amountField->choose(QString::number(m_defaultFee));
            m_ready = true;
        }
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self)
            m_error = text;
    }
    if (!self)
        co_return;
    m_loading = false;
    refresh();
}

QCoro::Task<> SeftaFileFeeDialog::registerFee()
{
    if (m_busy || m_loading || m_readOnly || m_record)
        co_return;
    const std::optional<qint64> amount =
        SeftaPaymentPreferences::parseAmount(QJsonValue(m_amountText ? m_amountText->text() : QString()));
    if (!amount) {
        m_error = amountProblem;
        refresh();
        co_return;
    }
    std::function<QCoro::Task<>()> work = [value = *amount, key = m_investorKey, schoolId = m_schoolId,
                                            studentId = m_studentId]() -> QCoro::Task<> {
        co_await SeftaFileFeeLedger::registerFee(value, key, schoolId, studentId);
    };
    co_await write(std::move(work), registeredMessage);
}

QCoro::Task<> SeftaFileFeeDialog::write(std::function<QCoro::Task<>()> work, QString doneMessage)
{
    QPointer<SeftaFileFeeDialog> self(this);
    setBusy(true);
    m_error.reset();
    refresh();
    bool done = false;
    try {
        co_await work();
        done = true;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self)
            m_error = text;
    }
    if (!self)
        co_return;
    setBusy(false);
    refresh();
    if (done)
        emit closeRequested(doneMessage);
}

QCoro::Task<> SeftaFileFeeDialog::refund()
{
    if (m_busy || m_readOnly || !m_record)
        co_return;
    QPointer<SeftaFileFeeDialog> self(this);
    const QJsonObject record = *m_record;
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("استرجاع فتح الفايل");
    spec.message = QStringLiteral("استرجاع ") + SeftaFileFeeLedger::money(SeftaFileFeeLedger::amountOf(record))
                   + QStringLiteral(" وحذف تسجيل فتح الفايل لهذا الطالب؟");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("استرجاع وحذف");
    spec.objectName = QStringLiteral("refundConfirm");
    spec.destructive = true;
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!yes || !self || m_busy)
        co_return;
    std::function<QCoro::Task<>()> work = [record]() -> QCoro::Task<> { co_await SeftaFileFeeLedger::refund(record); };
    co_await write(std::move(work), refundedMessage);
}

SeftaModal *openSeftaFileFeeDialog(QWidget *context, const QString &investorKey, bool readOnly, const QString &schoolId,
                                   const QString &studentId, const QString &studentName)
{
    auto *dialog = new SeftaFileFeeDialog(investorKey, readOnly, schoolId, studentId, studentName);
    auto *modal = new SeftaModal(dialog);
    modal->setDismissOnOutsideTap(false);
    modal->setMaximumContentWidth(400);
    QPointer<QWidget> page(context ? pageOf(context) : nullptr);
    QObject::connect(dialog, &SeftaFileFeeDialog::busyChanged, modal, [modal](bool busy) { modal->setDismissOnBack(!busy); });
    QObject::connect(dialog, &SeftaFileFeeDialog::closeRequested, modal, [modal, page](const QString &message) {
        modal->done();
        if (!message.isEmpty() && page)
            SeftaMessageBar::show(page, message);
    });
    SeftaModal::open(context, modal);
    dialog->load();
    return modal;
}

QCoro::Task<> showSeftaFileFeeDialog(QWidget *context, QString investorKey, bool readOnly, QString schoolId, QString studentId,
                                     QString studentName)
{
    SeftaModal *modal = openSeftaFileFeeDialog(context, investorKey, readOnly, schoolId, studentId, studentName);
    const QVariant closed = co_await modal->waitForResult();
    Q_UNUSED(closed);
}

#include "moc_sefta_file_fee_dialog.cpp"
