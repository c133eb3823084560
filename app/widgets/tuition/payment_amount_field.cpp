#include "widgets/tuition/payment_amount_field.h"

#include "services/tuition/sefta_tuition_utils.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/tuition/amount_typing.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

SeftaPaymentAmountField::SeftaPaymentAmountField(QLineEdit *amountText, QList<qint64> amounts, const QString &labelText,
                                                 const QString &hint, QWidget *parent)
    : QWidget(parent), m_text(amountText), m_amounts(std::move(amounts))
{
    setObjectName(QStringLiteral("paymentAmountField"));
    auto *c = new QVBoxLayout(this);
    c->setContentsMargins(0, 0, 0, 0);
    c->addWidget(seftaTextLabel(labelText, this, SeftaTextSize::text, QFont::DemiBold));
    m_box = new QComboBox(this);
    m_box->setObjectName(QStringLiteral("amountChoice"));
    for (qint64 a : std::as_const(m_amounts))
        m_box->addItem(SeftaTuitionUtils::money(double(a)) + QStringLiteral(" د.ع"), QString::number(a));
    m_box->addItem(QStringLiteral("مبلغ يدوي"), manualValue);
    c->addWidget(m_box);
    if (!hint.isEmpty())
        c->addWidget(seftaTextLabel(hint, this, SeftaTextSize::body));
    m_manual = new QWidget(this);
    auto *mc = new QVBoxLayout(m_manual);
    mc->setContentsMargins(0, 0, 0, 0);
    mc->addWidget(seftaTextLabel(QStringLiteral("اكتب المبلغ (د.ع)"), m_manual, SeftaTextSize::text, QFont::DemiBold));
    m_text->setParent(m_manual);
    m_text->setLayoutDirection(Qt::LeftToRight);
    SeftaAmountTyping::groupWhileTyping(m_text);
    mc->addWidget(m_text);
    c->addWidget(m_manual);
    // The amount typed by hand comes right after the choice that shows it (the text was made before the choice).
    QWidget::setTabOrder(m_box, m_text);
    // The first choice follows the text the owner kept.
    const QString now = m_text->text();
    QString initial;
    for (qint64 a : std::as_const(m_amounts))
        if (QString::number(a) == now)
            initial = now;
    if (initial.isEmpty())
        initial = !now.isEmpty() ? manualValue : (m_amounts.isEmpty() ? manualValue : QString());
    m_choice = initial;
    m_box->setCurrentIndex(initial.isEmpty() ? -1 : m_box->findData(initial));
    m_manual->setVisible(m_choice == manualValue);
    connect(m_box, &QComboBox::activated, this, [this](int i) {
        if (i >= 0)
            choose(m_box->itemData(i).toString());
    });
}

void SeftaPaymentAmountField::choose(const QString &value)
{
    if (value.isEmpty())
        return;
    if (value == manualValue) {
        if (m_choice != manualValue)
            m_text->clear();
    } else {
        m_text->setText(value);
    }
    m_choice = value;
    m_box->setCurrentIndex(m_box->findData(value));
    m_manual->setVisible(m_choice == manualValue);
}

bool SeftaPaymentAmountField::showsManualField() const
{
    return m_manual->isVisibleTo(const_cast<SeftaPaymentAmountField *>(this));
}

#include "moc_payment_amount_field.cpp"
