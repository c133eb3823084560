#pragma once

#include "core/sefta_export.h"
#include "widgets/transport/transport_kit.h"
#include "services/transport/transport_services.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QVBoxLayout;
class TransportStudentCard;

// The current school's students by grade as the contractor sees them: on one of the contractor's lines, on another
// contractor's line, or waiting for a driver; a waiting student is added by choosing a driver, a student of the
// contractor changes driver or leaves transport.
class SEFTA_APP_EXPORT ContractorStudentsPage : public QWidget
{
    Q_OBJECT
public:
    enum class State { Mine, OtherContractor, Waiting };
    static inline const QString title = QStringLiteral("طلاب المدرسة");
    static inline const QString emptyText = QStringLiteral("لا يوجد طلاب مسجلون في هذه المدرسة.");
    static inline const QString noDriver = QStringLiteral("أضف سائقًا أولًا قبل ربط الطالب.");
    static inline const QString noGrade = QStringLiteral("صف غير محدد");

    ContractorStudentsPage(QString contractorId, QString schoolId, QWidget *parent = nullptr);

    static State stateOf(const QJsonObject &row, const QString &contractorId);
    // The rows whose fullName contains the trimmed search, grouped by trimmed gradeName ("صف غير محدد" when empty),
    // groups in plain text order, rows in reply order.
    static QMap<QString, TransportRows> groups(const TransportRows &rows, const QString &search);

    QCoro::Task<> reload();
    void setSearch(const QString &text);
    QList<TransportStudentCard *> cards() const { return m_cards; }
    QStringList groupTitles() const { return m_groupTitles; }
    QString stateText() const { return m_stateText; }
    // Assigns the student to a driver: the chosen driver id, or (none) the driver sheet.
    QCoro::Task<> chooseDriver(QJsonObject row, std::optional<QString> driverId = std::nullopt);
    QCoro::Task<> remove(QJsonObject row);

private:
    void rebuild();

    QString m_contractorId, m_schoolId;
    QString m_search;
    TransportRowsLoad m_load;
    std::optional<TransportRows> m_drivers;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_content = nullptr;
    QSet<QString> m_openGroups;   // the titles of the grade groups the user left open
    QList<TransportStudentCard *> m_cards;
    QStringList m_groupTitles;
    QString m_stateText;
};
