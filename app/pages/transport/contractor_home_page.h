#pragma once

#include "core/sefta_export.h"
#include "shell/routes/home_routes.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QToolButton;
class QVBoxLayout;
class TransportDashboardCard;
class TransportIdentityHeader;
class SeftaStateView;

// The home of a transport contractor: the linked schools with transport switched on (a selector when there are two
// or more), the contractor's header and five tools for the current school.
class SEFTA_APP_EXPORT ContractorHomePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("إدارة النقل - المتعهد");
    static inline const QString noSchool = QStringLiteral("لا توجد مدرسة مرتبطة ومفعّل بها النقل. راجع إدارة النظام.");
    static inline const QString loadFailed = QStringLiteral("تعذر التحقق من المدارس المرتبطة. أعد المحاولة.");
    static inline const QString signOutMessage = QStringLiteral("هل أنت متأكد من تسجيل الخروج من الحساب؟");

    explicit ContractorHomePage(const SeftaHomeContext &context, QWidget *parent = nullptr);

    QString contractorId() const;
    QString contractorName() const;
    QStringList linkedSchoolIds() const;
    QString schoolId() const;
    QString schoolLabel(const QString &id) const;
    // The current school after a load: the chosen id, else the profile's schoolId, when a row has it; else the
    // first row's; none without rows.
    static std::optional<QString> settleSchool(const std::optional<QString> &chosen, const QString &profileSchool,
                                               const QList<QJsonObject> &rows);

    QCoro::Task<> loadSchools();
    void chooseSchool(const QString &id);
    QList<TransportDashboardCard *> tiles() const { return m_tiles; }
    TransportIdentityHeader *header() const { return m_header; }
    QComboBox *schoolSelector() const { return m_selector; }
    QString stateText() const;
    QCoro::Task<> signOut();

private:
    void rebuild();

    SeftaHomeContext m_context;
    QList<QJsonObject> m_rows;
    bool m_loading = true;
    bool m_failed = false;
    std::optional<QString> m_chosen;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QComboBox *m_selector = nullptr;
    TransportIdentityHeader *m_header = nullptr;
    QList<TransportDashboardCard *> m_tiles;
    SeftaStateView *m_state = nullptr;
};
