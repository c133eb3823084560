#pragma once

#include "core/sefta_export.h"
#include "services/transport/transport_services.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QVBoxLayout;
class TransportDashboardCard;
class SeftaStateView;

// The manager's transport hub of one school: the school's transport switch (the server keeps it) and, while it is
// on, the school's contractors and a read-only view of its drivers.
class SEFTA_APP_EXPORT ManagerTransportPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("إدارة النقل");
    static inline const QString locked = QStringLiteral("فعّل النقل المدرسي أولًا.");

    ManagerTransportPage(QString schoolId, QString schoolName, QWidget *parent = nullptr);

    bool transportOn() const { return m_on; }
    QString stateText() const;
    QCoro::Task<> reload();
    QCoro::Task<> setEnabled(bool enabled);
    void openContractors();
    void openDrivers();
    QCheckBox *switchBox() const { return m_switch; }

private:
    void rebuild();

    QString m_schoolId, m_schoolName;
    bool m_on = false;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QCheckBox *m_switch = nullptr;
};

// The school's drivers (as the contractors added them), each opening its students; read only.
class SEFTA_APP_EXPORT ManagerDriversViewPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("السائقون");
    static inline const QString noDrivers = QStringLiteral("لا يوجد سائقون مضافون من المتعهد حتى الآن.");
    static inline const QString noStudents = QStringLiteral("لا يوجد طلاب مرتبطون بهذا السائق.");

    explicit ManagerDriversViewPage(QString schoolId, QWidget *parent = nullptr);
    QCoro::Task<> reload();
    QStringList driverTitles() const { return m_titles; }
    // The students of one driver, shown under it (links whose transportEnabled is true only).
    QCoro::Task<> showStudents(QString driverId);
    QStringList studentTitles() const { return m_studentTitles; }
    QString stateText() const;

private:
    QString m_schoolId;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QStringList m_titles, m_studentTitles;
};

// The school's contractors as its manager keeps them: the list, adding a contractor (its username and password are
// shown once) and renaming one.
class SEFTA_APP_EXPORT ManagerContractorsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("المتعهدون");
    static inline const QString noContractors = QStringLiteral("لا يوجد متعهدون مضافون لهذه المدرسة بعد.");

    ManagerContractorsPage(QString schoolId, QString schoolName, QWidget *parent = nullptr);
    QCoro::Task<> reload();
    // Adds a contractor by the given name (none: the name is asked first).
    QCoro::Task<> add(std::optional<QString> name = std::nullopt);
    QCoro::Task<> rename(QString contractorId, std::optional<QString> name = std::nullopt);
    QStringList titles() const { return m_titles; }
    QString stateText() const;

private:
    QString m_schoolId, m_schoolName;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QStringList m_titles;
};
