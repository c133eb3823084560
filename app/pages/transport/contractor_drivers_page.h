#pragma once

#include "core/sefta_export.h"
#include "widgets/transport/transport_kit.h"
#include "services/transport/transport_services.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QVBoxLayout;
class SeftaModal;
class TransportStudentCard;

// The values of the add-driver dialog.
struct SEFTA_APP_EXPORT TransportNewDriver
{
    QString fullName;
    QString phone;
    QString vehicleType;
    QString vehicleNumber;
};

// The contractor's drivers of the current school: search, add (the new username and password are shown once),
// details, the driver's students, and removal (alone, or after moving the students to another driver).
class SEFTA_APP_EXPORT ContractorDriversPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("السائقون");
    static inline const QString emptyText = QStringLiteral("لا يوجد سائقون مطابقون للبحث.");
    static inline const QString loadError = QStringLiteral("تعذر تحميل السائقين:\n");
    static inline const QString multiSchool = QStringLiteral("السائق مرتبط بمدارس متعددة؛ تُدار إزالته من إدارة النظام للحفاظ على طلابه.");
    static inline const QString noOtherDriver = QStringLiteral("لا يوجد سائق آخر لنقل الطلاب إليه. أضف سائقًا آخر أولًا.");

    ContractorDriversPage(QString contractorId, QString schoolId, QString schoolName, QWidget *parent = nullptr);

    // The rows whose "fullName vehicleNumber" contains the trimmed search text.
    static TransportRows shown(const TransportRows &rows, const QString &search);
    // vehicleType and vehicleNumber, those not empty, joined by " • ".
    static QString vehicleLine(const QJsonObject &row);
    // Whether the page may delete this driver itself (the driver serves this school only).
    static bool deletableHere(const QJsonObject &row, const QString &schoolId);

    QCoro::Task<> reload();
    void setSearch(const QString &text);
    QList<TransportStudentCard *> cards() const { return m_cards; }
    QString stateText() const { return m_stateText; }
    TransportRows shownRows() const { return shown(m_load.rows, m_search); }

    // The add flow: the dialog, then the creation and the credentials dialog. `answer` replaces the dialog in tests.
    QCoro::Task<> add(std::optional<TransportNewDriver> answer = std::nullopt);
    static SeftaModal *openAddDialog(QWidget *context);
    QCoro::Task<> deleteDriverWithChoice(QJsonObject row);
    QCoro::Task<> transferStudentsThenDeleteDriver(QJsonObject row);
    void showDriverDetails(const QJsonObject &row);
    void openStudents(const QJsonObject &row);

private:
    void rebuild();
    QCoro::Task<std::optional<QString>> chooseTarget(QString title, TransportRows others);

    QString m_contractorId, m_schoolId, m_schoolName;
    QString m_search;
    TransportRowsLoad m_load;
    QLineEdit *m_searchField = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_content = nullptr;
    QList<TransportStudentCard *> m_cards;
    QString m_stateText;
};
