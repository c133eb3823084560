/*
 * Builds two right-to-left form pages that add or edit a record, one for a teacher and one for a
 * salary payment, and hands the result to TeacherSalaryLedger. Each constructor fills its inputs
 * from the stored JSON, and the presence of a record id selects the edit title. The save button
 * and the Return key lead to the same save() coroutine, which checks the input, shows a refusal in
 * the page's error label or awaits the ledger call, then closes the page. Payments are also
 * checked for duplicates against the list passed to the constructor.
 */
#include "pages/side_ledgers/salary_editors.h"

#include "core/clock.h"
#include "widgets/side_ledgers/owner_ledger_widgets.h"
#include "services/side_ledgers/teacher_salary_ledger.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_text_field.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

using TSL = TeacherSalaryLedger;

// Adds the caption before the box so that it sits above it in the column. The box is returned
// empty; the caller adds items with an id or number as item data, and later reads that data
// instead of the visible text.
QComboBox *choice(const QString &label, const QString &objectName, QWidget *parent, QVBoxLayout *column)
{
    column->addWidget(seftaTextLabel(label, parent, SeftaTextSize::text, QFont::DemiBold));
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setMinimumHeight(44);
    column->addWidget(box);
    return box;
}

// Starts hidden, so it takes no room in the layout until save() has a refusal to show.
QLabel *errorLabel(QWidget *parent)
{
    QLabel *error = seftaTextLabel({}, parent, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::danger()));
    error->setObjectName(QStringLiteral("error"));
    error->hide();
    return error;
}

SeftaBusyButton *makeSaveButton(QWidget *parent)
{
    auto *save = new SeftaBusyButton(QStringLiteral("حفظ"), parent);
    save->setObjectName(QStringLiteral("save"));
    save->setProperty("seftaVariant", QStringLiteral("filled"));
    save->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Save, 18, SeftaTheme::colorScheme().onPrimary)));
    save->setBusyText(QStringLiteral("جاري الحفظ..."));
    save->setMinimumHeight(48);
    return save;
}

// Pops only while this page is still the navigator's current one. A save may finish after another
// page has been opened on top, and an unconditional pop would then close that other page.
void closePage(QWidget *page)
{
    if (SeftaAppNavigator *nav = SeftaAppNavigator::of(page); nav && nav->currentPage() == page)
        nav->pop();
}

} // namespace

// --- the teacher editor ---

TeacherEditorPage::TeacherEditorPage(QString investorKey, QList<QJsonObject> schools, std::optional<QString> recordId,
                                     QJsonObject data, QWidget *parent)
    : QWidget(parent), m_investorKey(std::move(investorKey)), m_schools(std::move(schools)), m_recordId(std::move(recordId))
{
    setObjectName(QStringLiteral("teacherEditorPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_recordId ? QStringLiteral("تعديل المدرس") : QStringLiteral("إضافة مدرس"));
    QVBoxLayout *column = OwnerLedgerWidgets::centredColumn(frame.column, this, 24);

    m_name = new SeftaTextField(QStringLiteral("اسم المدرس"), SeftaTextField::Kind::Text, this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->input()->setMaxLength(200);
    m_name->setText(TSL::text(data.value(QLatin1String("name"))));
    column->addWidget(m_name);

    // The stored school wins; a blank one falls back to the first school in the list. With a
    // single school no box is built, so this value is what save() sends.
    m_schoolId = TSL::text(data.value(QLatin1String("schoolId"))).trimmed();
    if (m_schoolId.isEmpty() && !m_schools.isEmpty())
        m_schoolId = TSL::text(m_schools.first().value(QLatin1String("id")));
    if (m_schools.size() >= 2) {
        m_school = choice(QStringLiteral("المدرسة"), QStringLiteral("school"), this, column);
        // Stays -1 when the stored school is not in the list. The box then shows no selection
        // while m_schoolId keeps the stored id, so saving a changed name does not move the teacher
        // to another school.
        int current = -1;
        for (const QJsonObject &s : std::as_const(m_schools)) {
            const QJsonValue name = s.value(QLatin1String("name"));
            const QString id = TSL::text(s.value(QLatin1String("id")));
            m_school->addItem(name.isUndefined() || name.isNull() ? QStringLiteral("مدرسة") : TSL::text(name), id);
            if (id == m_schoolId && current < 0)
                current = m_school->count() - 1;
        }
        // Needed even for -1, because a combo box selects its first item by itself when items are
        // added to an empty box.
        m_school->setCurrentIndex(current);
        // The activated signal comes from the user's choice and not from setCurrentIndex, so
        // m_schoolId changes only on a deliberate pick.
        connect(m_school, &QComboBox::activated, this, [this](int index) { m_schoolId = m_school->itemData(index).toString(); });
    }

    m_error = errorLabel(this);
    column->addWidget(m_error);
    m_save = makeSaveButton(this);
    m_save->setWork(this, [this]() -> QCoro::Task<> { co_await save(); }, QStringLiteral("تعذر حفظ المدرس: "));
    column->addWidget(m_save);
    // Return clicks the button rather than calling save() directly, so both routes run the work
    // given to setWork.
    connect(m_name->input(), &QLineEdit::returnPressed, this, [this] { m_save->click(); });
    // Focus is requested once control is back in the event loop, after construction has ended. The
    // input is the timer's context object, so nothing runs if it is destroyed first.
    QTimer::singleShot(0, m_name->input(), [input = m_name->input()] { input->setFocus(); });
}

// A name of spaces alone counts as empty after trimming and stops here with a message. A new
// teacher is passed to the ledger with an empty record id.
QCoro::Task<> TeacherEditorPage::save()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_error->setText(QStringLiteral("اكتب اسم المدرس"));
        m_error->show();
        co_return;
    }
    m_error->hide();
    // The page can be destroyed while the coroutine is suspended, so after the await it is reached
    // only through this guarded pointer.
    QPointer<TeacherEditorPage> self(this);
    const QString id = co_await TeacherSalaryLedger::saveTeacher(m_investorKey, m_recordId.value_or(QString()), name, m_schoolId);
    Q_UNUSED(id)
    if (self)
        closePage(self);
}

// --- the payment editor ---

SalaryPaymentEditorPage::SalaryPaymentEditorPage(QString investorKey, QList<QJsonObject> teachers, QList<QJsonObject> payments,
                                                 std::optional<QString> paymentId, QJsonObject data, QWidget *parent)
    : QWidget(parent), m_investorKey(std::move(investorKey)), m_payments(std::move(payments)), m_paymentId(std::move(paymentId))
{
    setObjectName(QStringLiteral("salaryPaymentEditorPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_paymentId ? QStringLiteral("تعديل الراتب") : QStringLiteral("إضافة راتب"));
    QVBoxLayout *column = OwnerLedgerWidgets::centredColumn(frame.column, this, 24);

    m_teacher = choice(QStringLiteral("المدرس"), QStringLiteral("teacher"), this, column);
    const QString storedTeacher = TSL::text(data.value(QLatin1String("teacherId")));
    // Matching goes by id, so two teachers with the same name stay distinct. If an id appears
    // twice, the first row is selected.
    int current = -1;
    for (const QJsonObject &t : std::as_const(teachers)) {
        const QJsonValue name = t.value(QLatin1String("name"));
        m_teacher->addItem(name.isUndefined() || name.isNull() ? QStringLiteral("مدرس") : TSL::text(name), TSL::idOf(t));
        if (TSL::idOf(t) == storedTeacher && current < 0)
            current = m_teacher->count() - 1;
    }
    // A payment whose teacher record was deleted keeps its teacher as a choice (under the name stored with it), so
    // correcting the amount never moves the salary to another teacher.
    if (current < 0 && m_paymentId && !storedTeacher.isEmpty()) {
        const QJsonValue name = data.value(QLatin1String("teacherName"));
        m_teacher->addItem(name.isUndefined() || name.isNull() ? QStringLiteral("مدرس") : TSL::text(name), storedTeacher);
        current = m_teacher->count() - 1;
    }
    // A new payment without a matching teacher starts on the first one. With no teachers at all
    // the box has no current item and teacherId() returns an empty string.
    m_teacher->setCurrentIndex(current < 0 ? 0 : current);

    m_month = choice(QStringLiteral("الشهر"), QStringLiteral("month"), this, column);
    for (int m = 1; m <= 12; ++m)
        m_month->addItem(QStringLiteral("الشهر ") + QString::number(m), m);
    // A month outside 1 to 12 is replaced by the current month in local time. Items were added in
    // order from 1, so month 9 is at index 8 and carries 9 as its data, which month() returns.
    int month = TSL::readMonth(data.value(QLatin1String("month")));
    if (month < 1 || month > 12)
        month = Clock::currentDateTimeUtc().toLocalTime().date().month();
    m_month->setCurrentIndex(month - 1);

    m_amount = new SeftaTextField(QStringLiteral("الراتب المدفوع"), SeftaTextField::Kind::Text, this);
    m_amount->setObjectName(QStringLiteral("amount"));
    m_amount->input()->setPlaceholderText(QStringLiteral("مثال: 900000"));
    // Keeps the digits reading left to right inside the right-to-left page.
    m_amount->input()->setLayoutDirection(Qt::LeftToRight);
    m_amount->input()->setMaxLength(30);
    m_amount->input()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // A numeric amount is rounded to a whole number and written in plain digits: 1250.6 becomes
    // "1251", and 1234567 does not turn into exponent form as the default double formatting would
    // make it. An amount stored as text loses its commas, so "900,000" becomes "900000". A missing
    // or null amount leaves the field empty.
    const QJsonValue amount = data.value(QLatin1String("amount"));
    if (amount.isDouble())
        m_amount->setText(QString::number(static_cast<qlonglong>(std::llround(amount.toDouble()))));
    else if (!amount.isUndefined() && !amount.isNull())
        m_amount->setText(TSL::text(amount).remove(QLatin1Char(',')));
    column->addWidget(m_amount);

    m_error = errorLabel(this);
    column->addWidget(m_error);
    m_save = makeSaveButton(this);
    m_save->setWork(this, [this]() -> QCoro::Task<> { co_await save(); }, QStringLiteral("تعذر حفظ الراتب: "));
    column->addWidget(m_save);
    connect(m_amount->input(), &QLineEdit::returnPressed, this, [this] { m_save->click(); });
}

QString SalaryPaymentEditorPage::teacherId() const
{
    return m_teacher->currentData().toString();
}

int SalaryPaymentEditorPage::month() const
{
    return m_month->currentData().toInt();
}

// Hiding the label does not clear its text, so the hidden flag decides whether an error stands.
// isHidden() reports the label's own state and therefore works even before the page is shown, when
// isVisible() would be false.
QString SalaryPaymentEditorPage::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

// The amount is parsed first, then the teacher and month are checked for a duplicate; either
// refusal ends the save before anything reaches the ledger.
QCoro::Task<> SalaryPaymentEditorPage::save()
{
    const std::optional<double> amount = TeacherSalaryLedger::parseTypedAmount(m_amount->text());
    if (!amount) {
        m_error->setText(TeacherSalaryLedger::invalidAmountMessage);
        m_error->show();
        co_return;
    }
    // Teacher and month are read once, so the pair that passed the duplicate check is the pair
    // that gets saved.
    const QString teacher = teacherId();
    const int chosenMonth = month();
    if (const std::optional<QString> refusal =
            TeacherSalaryLedger::duplicateRefusal(m_payments, m_paymentId.value_or(QString()), teacher, chosenMonth)) {
        m_error->setText(*refusal);
        m_error->show();
        co_return;
    }
    // Clears the refusal of an earlier attempt before the wait begins.
    m_error->hide();
    QPointer<SalaryPaymentEditorPage> self(this);
    const QString id = co_await TeacherSalaryLedger::savePayment(m_investorKey, m_paymentId.value_or(QString()), teacher,
                                                                 chosenMonth, *amount);
    Q_UNUSED(id)
    if (self)
        closePage(self);
}

#include "moc_salary_editors.cpp"
