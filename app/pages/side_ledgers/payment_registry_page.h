#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/side_ledgers/payment_registry.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

#include <QCoro/QCoroTask>

class QVBoxLayout;
class SeftaModal;
class SeftaStateView;

// The owner's personal book of money received from and spent for named people: the current and the archived people,
// adding a person and restoring an archived one. A person's card opens the person's ledger.
class SEFTA_APP_EXPORT PaymentRegistryPage : public QWidget
{
    Q_OBJECT
public:
    // The read-only flag hides every write action.
    explicit PaymentRegistryPage(QString investorKey, bool readOnly = false, QWidget *parent = nullptr);
    SeftaStateView *stateView() const { return m_state; }
    const PaymentRegistry::People &people() const { return m_people; }
    QCoro::Task<> addPerson();
    QCoro::Task<> restorePerson(QJsonObject person);
    void openPerson(const QJsonObject &person);

private:
    void rebuild();

    QString m_investorKey;
    bool m_readOnly = false;
    PaymentRegistry::People m_people;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    StreamSubscription m_stream;
};

// One person's ledger: the entries received and spent with the totals and the net; adds entries, deletes one behind
// the typed word "حذف" (an audit record, the entry itself stays) and archives the person.
class SEFTA_APP_EXPORT PersonPaymentLedgerPage : public QWidget
{
    Q_OBJECT
public:
    PersonPaymentLedgerPage(QString investorKey, QString personId, QString personName, bool archived, bool readOnly = false,
                            QWidget *parent = nullptr);
    SeftaStateView *stateView() const { return m_state; }
    const PaymentRegistry::Ledger &ledger() const { return m_ledger; }
    QCoro::Task<> addEntry();
    QCoro::Task<> deleteEntry(QJsonObject entry);
    QCoro::Task<> archivePerson();

    // The dialogs, open for tests: the add dialog (object names "type", "amount", "note", "day", "cancel", "confirm")
    // and the delete dialog ("word", "cancel", "confirm").
    SeftaModal *openAddDialog();
    SeftaModal *openDeleteDialog(const QJsonObject &entry);

private:
    void listenEntries();
    void rebuild();

    QString m_investorKey;
    QString m_personId;
    QString m_personName;
    bool m_archived = false;
    bool m_readOnly = false;
    std::optional<QList<QJsonObject>> m_deletions;
    std::optional<QList<QJsonObject>> m_entries;
    std::optional<QString> m_deletionsError;
    std::optional<QString> m_entriesError;
    PaymentRegistry::Ledger m_ledger;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    StreamSubscription m_deletionStream;
    StreamSubscription m_entryStream;
};
