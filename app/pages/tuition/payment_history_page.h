#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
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
// deletes it; a read-only history has no menus.
class SEFTA_APP_EXPORT StudentPaymentHistoryPage : public QWidget
{
    Q_OBJECT
public:
    using Source = std::function<LiveStream<QList<QJsonObject>>(QString collection, QString studentId)>;

    static inline const QString emptyText = QStringLiteral("لا توجد دفعات مسجلة بعد");

    explicit StudentPaymentHistoryPage(SeftaTuitionStudentArgs args, Source source = {}, QWidget *parent = nullptr);

    // What the page shows: loading, an error text, the empty text or the cards.
    QString stateText() const;
    bool isLoading() const;
    const QList<TuitionCorrectionService::HistoryEntry> &entries() const { return m_entries; }
    // The cards shown, in order; each has the title, tag and line texts as properties.
    QList<QWidget *> cards() const { return m_cards; }

private:
    void listen(int index, const QString &collection);
    void redraw();
    QWidget *liveCard(const TuitionCorrectionService::HistoryEntry &e);
    QWidget *deletedCard(const TuitionCorrectionService::HistoryEntry &e);

    SeftaTuitionStudentArgs m_args;
    Source m_source;
    std::optional<QList<QJsonObject>> m_lists[3];
    std::optional<QString> m_errors[3];
    StreamSubscription m_subscriptions[3];
    QList<TuitionCorrectionService::HistoryEntry> m_entries;
    TuitionSwitch *m_switch = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<QWidget *> m_cards;
};
