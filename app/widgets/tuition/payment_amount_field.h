#pragma once

#include "core/sefta_export.h"

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;

// The payment amount of a dialog: a drop-down of the school's fixed amounts with one more entry for a typed amount; the
// text it fills belongs to its owner, which reads it with SeftaPaymentPreferences::parseAmount.
class SEFTA_APP_EXPORT SeftaPaymentAmountField : public QWidget
{
    Q_OBJECT
public:
    static inline const QString manualValue = QStringLiteral("manual");
    SeftaPaymentAmountField(QLineEdit *amountText, QList<qint64> amounts, const QString &label, const QString &hint,
                            QWidget *parent = nullptr);
    // none, one of the amounts (its plain text) or "manual".
    QString choice() const { return m_choice; }
    void choose(const QString &value);
    QComboBox *dropDown() const { return m_box; }
    bool showsManualField() const;

private:
    QLineEdit *m_text;
    QList<qint64> m_amounts;
    QString m_choice;
    QComboBox *m_box = nullptr;
    QWidget *m_manual = nullptr;
};
