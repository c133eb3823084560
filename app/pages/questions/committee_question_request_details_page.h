#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QWidget>

class QVBoxLayout;
class SeftaStateView;

// The follow-up of one question delivery request, teacher by teacher and subject by subject: the totals of received
// and missing subjects, and per teacher a card that opens onto its subjects, each with the button that records or
// withdraws its delivery. The page follows the request live; once the request is gone it keeps showing the data it
// was opened with.
class SEFTA_APP_EXPORT CommitteeQuestionRequestDetailsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("متابعة تسليم الأسئلة");

    // What the page shows of a request: its teachers (as the server gives a committee its schools' teachers, sorted
    // by name) and its question items.
    struct Loaded
    {
        QList<QJsonObject> teachers;
        QList<QJsonObject> items;
    };
    // The delivered state of a request: the subjects' keys, and the whole teachers of a request of the earlier
    // form, which count only while no subject key is recorded.
    struct Delivered
    {
        QSet<QString> keys;
        QSet<QString> teachers;
        bool counts(const QJsonObject &item) const;
    };

    explicit CommitteeQuestionRequestDetailsPage(QJsonObject request, QWidget *parent = nullptr);

    static Delivered deliveredOf(const QJsonObject &request);
    // The request's teachers and items; a request without stored items gets them from its teachers' present
    // assignments in its schools.
    static QCoro::Task<Loaded> loadLegacyAware(QJsonObject request);

private:
    void follow(const QJsonObject &request);
    QCoro::Task<> reload(QJsonObject request);
    void show(const Loaded &loaded, const Delivered &delivered);
    QWidget *teacherCard(const QJsonObject &teacher, const QList<QJsonObject> &items, const Delivered &delivered);

    QString m_requestId;
    QJsonObject m_opened;
    Delivered m_delivered;
    QSet<QString> m_openTeachers;
    quint64 m_generation = 0;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    QVBoxLayout *m_content = nullptr;
    StreamSubscription m_subscription;
};
