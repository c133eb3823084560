#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

#include <QCoro/QCoroTask>

class QComboBox;
class QLabel;
class SeftaBusyButton;
class SeftaTextField;

// Adds a teacher record by hand or changes a record's name and school. Closes itself after a successful save.
class SEFTA_APP_EXPORT TeacherEditorPage : public QWidget
{
    Q_OBJECT
public:
    // schools: maps with "id" and "name"; recordId and data of an existing record, none for a new one.
    TeacherEditorPage(QString investorKey, QList<QJsonObject> schools, std::optional<QString> recordId, QJsonObject data,
                      QWidget *parent = nullptr);
    QString schoolId() const { return m_schoolId; }
    SeftaTextField *nameField() const { return m_name; }
    QComboBox *schoolChoice() const { return m_school; }
    SeftaBusyButton *saveButton() const { return m_save; }
    QCoro::Task<> save();

private:
    QString m_investorKey;
    QList<QJsonObject> m_schools;
    std::optional<QString> m_recordId;
    QString m_schoolId;
    SeftaTextField *m_name = nullptr;
    QComboBox *m_school = nullptr;
    QLabel *m_error = nullptr;
    SeftaBusyButton *m_save = nullptr;
};

// Records a salary payment of one teacher for one month, or changes one. Closes itself after a successful save.
class SEFTA_APP_EXPORT SalaryPaymentEditorPage : public QWidget
{
    Q_OBJECT
public:
    // teachers: the owner's teacher records in the salary page's order (never empty); payments: the owner's payments.
    SalaryPaymentEditorPage(QString investorKey, QList<QJsonObject> teachers, QList<QJsonObject> payments,
                            std::optional<QString> paymentId, QJsonObject data, QWidget *parent = nullptr);
    QString teacherId() const;
    int month() const;
    QComboBox *teacherChoice() const { return m_teacher; }
    QComboBox *monthChoice() const { return m_month; }
    SeftaTextField *amountField() const { return m_amount; }
    QString errorText() const;
    SeftaBusyButton *saveButton() const { return m_save; }
    QCoro::Task<> save();

private:
    QString m_investorKey;
    QList<QJsonObject> m_payments;
    std::optional<QString> m_paymentId;
    QComboBox *m_teacher = nullptr;
    QComboBox *m_month = nullptr;
    SeftaTextField *m_amount = nullptr;
    QLabel *m_error = nullptr;
    SeftaBusyButton *m_save = nullptr;
};
