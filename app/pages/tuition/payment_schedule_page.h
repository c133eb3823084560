#pragma once

#include "core/sefta_export.h"
#include "services/tuition/sefta_payment_preferences.h"
#include "services/tuition/tuition_account_service.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TuitionSwitch;
class QVBoxLayout;
class SeftaStaleNotice;

// The fixed payment amounts of a school and its file-opening fee, edited in a card: chips of the amounts (a tap edits
// one, its mark removes it), one field for a new or edited amount, and a save that checks and stores everything at once.
class SEFTA_APP_EXPORT SeftaPaymentPreferencesCard : public QWidget
{
    Q_OBJECT
public:
    // load: the preferences of the school with the map as stored (default: the file-fee service); save: the edited
    // preferences with the map as read, refused (seftaStaleWrite) when another person changed a key meanwhile.
    using Load = std::function<QCoro::Task<SeftaFileFeeService::Read>(QString)>;
    using Save = std::function<QCoro::Task<bool>(QString, SeftaPaymentPreferences, QJsonObject)>;
    explicit SeftaPaymentPreferencesCard(QString schoolId, QWidget *parent = nullptr);
    SeftaPaymentPreferencesCard(QString schoolId, Load loader, Save saver, QWidget *parent = nullptr);

    QList<qint64> amounts() const { return m_amounts; }
    std::optional<int> editing() const { return m_editing; }
    bool isLoading() const { return m_loading; }
    QString errorText() const { return m_error; }
    SeftaStaleNotice *staleNotice() const { return m_stale; }
    QLineEdit *feeField() const { return m_fee; }
    QLineEdit *valueField() const { return m_value; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *saveButton() const { return m_save; }

    QCoro::Task<> load();
    // The apply button: add the typed value, or put it in place of the edited one. Returns the refusal shown, if any.
    std::optional<QString> applyValue();
    void editAmount(int index);
    void removeAmount(int index);
    void cancelEntry();
    QCoro::Task<> save();

private:
    void rebuild();
    QString m_schoolId;
    Load m_load;
    Save m_save_;
    // The map as stored when the card read it: a save is judged against it on the server.
    QJsonObject m_stored;
    QList<qint64> m_amounts;
    std::optional<int> m_editing;
    bool m_loading = true;
    bool m_saving = false;
    QString m_error;
    TuitionSwitch *m_stack = nullptr;
    SeftaStaleNotice *m_stale = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLineEdit *m_fee = nullptr;
    QLineEdit *m_value = nullptr;
    QLabel *m_valueLabel = nullptr;
    QLabel *m_countLabel = nullptr;
    QWidget *m_chips = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_save = nullptr;
    QList<QWidget *> m_inputs;
};

// The payment settings of the owner's schools ("الإعدادات"): for the chosen school the accountant, the payment
// preferences, the installment due dates, the approved fee of every grade and the receipt orientations. A save writes
// the settings and re-prices the school's students by grade in one server transaction.
class SEFTA_APP_EXPORT SeftaPaymentSchedulePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الإعدادات");

    // Where the page reads from; by default the school's settings record, its grade documents and its preferences.
    struct Sources {
        std::function<QCoro::Task<QJsonObject>(QString)> schedule;
        std::function<QCoro::Task<QList<QJsonObject>>(QString)> grades;
        SeftaPaymentPreferencesCard::Load preferences;
    };
    explicit SeftaPaymentSchedulePage(QList<QJsonObject> schools, QWidget *parent = nullptr);
    SeftaPaymentSchedulePage(QList<QJsonObject> schools, Sources sources, QWidget *parent = nullptr);

    QString schoolId() const { return m_schoolId; }
    QComboBox *schoolList() const { return m_schools; }
    QLineEdit *accountantField() const { return m_accountant; }
    QList<QDateTime> dates() const { return m_dates; }
    QStringList gradeNames() const;
    QLineEdit *feeField(const QString &grade) const;
    bool isLoading() const { return m_loading; }
    QPushButton *saveButton() const { return m_saveButton; }

    void chooseSchool(const QString &schoolId);
    void addDate(const QDate &day);
    void removeDate(int index);
    QCoro::Task<> save();

private:
    QCoro::Task<> load(QString schoolId, int generation);
    void rebuildForm();
    void rebuildDates();
    QCoro::Task<> pickDate();

    QList<QJsonObject> m_schoolDocs;
    Sources m_sources;
    QString m_schoolId;
    QString m_schoolName;
    int m_generation = 0;
    bool m_loading = false;
    QList<QDateTime> m_dates;
    QList<QPair<QString, QLineEdit *>> m_feeFields;
    QStringList m_grades;
    QMap<QString, double> m_loadedFees;
    QString m_a4 = QStringLiteral("portrait");
    QString m_a5 = QStringLiteral("landscape");
    QString m_loadedAccountant;
    QString m_loadError;

    QComboBox *m_schools = nullptr;
    TuitionSwitch *m_stack = nullptr;
    QVBoxLayout *m_formColumn = nullptr;
    QPointer<QWidget> m_form;
    QLineEdit *m_accountant = nullptr;
    QVBoxLayout *m_datesColumn = nullptr;
    QLabel *m_dateCount = nullptr;
    QPushButton *m_saveButton = nullptr;
    QComboBox *m_a4Box = nullptr;
    QComboBox *m_a5Box = nullptr;
};
