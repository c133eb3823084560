#pragma once

#include "core/sefta_export.h"
#include "pages/tuition/payment_history_state.h"
#include "services/tuition/tuition_correction_service.h"
#include "shell/routes/tuition_routes.h"

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class TuitionSwitch;

// The complete payment history of one student: every live payment with its refund state and every deleted payment
// (from its deletion record), newest first. It follows the student's payments, deletion records and refunds live,
// so an edit, deletion or refund shows without a reload. The menu of a payment without any refund edits, refunds or
// deletes it; a read-only history has no menus. The page is a view of its PaymentHistoryState: a change of one
// payment, refund or deletion builds only the cards of the rows the state names again.
class SEFTA_APP_EXPORT StudentPaymentHistoryPage : public QWidget
{
    Q_OBJECT
public:
    using Source = PaymentHistoryState::Source;

    static inline const QString emptyText = PaymentHistoryState::emptyText;

    explicit StudentPaymentHistoryPage(SeftaTuitionStudentArgs args, Source source = {}, QWidget *parent = nullptr);

    // What the page shows: loading, an error text, the empty text or the cards.
    QString stateText() const;
    bool isLoading() const;
    const QList<TuitionCorrectionService::HistoryEntry> &entries() const { return m_state->entries(); }
    PaymentHistoryState *state() const { return m_state; }
    // The cards shown, in order; each has the title, tag and line texts as properties.
    QList<QWidget *> cards() const { return m_cards; }

private:
    void showPhase();
    void buildCards();
    void insertCards(int first, int last);
    void removeCards(int first, int last);
    void replaceCards(int first, int last);
    QWidget *cardOf(const TuitionCorrectionService::HistoryEntry &e);
    QWidget *liveCard(const TuitionCorrectionService::HistoryEntry &e);
    QWidget *deletedCard(const TuitionCorrectionService::HistoryEntry &e);

    SeftaTuitionStudentArgs m_args;
    PaymentHistoryState *m_state = nullptr;
    TuitionSwitch *m_switch = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<QWidget *> m_cards;
};
