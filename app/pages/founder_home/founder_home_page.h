#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "shell/routes/home_routes.h"
#include "style/sefta_icons.h"

#include <QColor>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
class SeftaStateView;
class QToolButton;
class QVBoxLayout;
class SeftaHomeTile;
class SeftaHomeTileGrid;
class SeftaRoleHeader;

// The home of a founder: an owner's account with read-only rights over the schools linked to it. Six oversight tiles
// (financial summary, success rates, grade-change log, deleted payments, refunds, the financial register), a header and
// the list of the linked schools. Nothing on it writes data.
class SEFTA_APP_EXPORT FounderHomePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("المؤسس");
    static inline const QString roleLabel = QStringLiteral("حساب المؤسس");
    static inline const QString noSchoolsSubtitle = QStringLiteral("لا توجد مدارس مرتبطة بهذا الحساب");
    static inline const QString schoolsHeading = QStringLiteral("المدارس المرتبطة بالمؤسس");
    static inline const QString schoolLine = QStringLiteral("ضمن نطاق اطلاع المؤسس");
    static inline const QString noSchoolsCard = QStringLiteral("لم يتم ربط مدارس بهذا الحساب بعد.");
    static inline const QString loadErrorPrefix = QStringLiteral("تعذر تحميل المدارس: ");

    // Where the linked schools come from (by default the schools collection, read by the ids).
    using SchoolSource = std::function<QCoro::Task<QList<QJsonObject>>(QStringList ids)>;

    // Where the refund tile's totals come from (by default the server's totals of the schools, live).
    using RefundSource = std::function<LiveStream<QJsonValue>(QStringList schoolIds)>;

    explicit FounderHomePage(const SeftaHomeContext &context, QWidget *parent = nullptr);
    FounderHomePage(const SeftaHomeContext &context, SchoolSource source, RefundSource refunds = {}, QWidget *parent = nullptr);

    // The profile's schoolIds (texts, trimmed, blanks dropped, in order); empty when it is not a list.
    static QStringList schoolIdsOf(const QJsonObject &profile);
    // uid, else _documentId, trimmed.
    static QString founderKeyOf(const QJsonObject &profile);
    // fullName, else name, else "المؤسس".
    static QString displayNameOf(const QJsonObject &profile);

    QStringList schoolIds() const { return m_schoolIds; }
    QString founderKey() const { return m_founderKey; }
    QList<QJsonObject> schools() const { return m_schools; }
    bool isLoaded() const { return m_loaded; }
    QList<SeftaHomeTile *> tiles() const;
    QStringList schoolRows() const;
    SeftaRoleHeader *header() const { return m_header; }
    SeftaStateView *stateView() const { return m_state; }
    QToolButton *switchAccountButton() const { return m_switchButton; }
    QToolButton *signOutButton() const { return m_signOutButton; }

    // Sets the refund tile's line from the refunds of the linked schools.
    void showRefunds(int count, double sum);
    QCoro::Task<> loadSchools();
    QCoro::Task<> signOut();

private:
    void showSchools(const QList<QJsonObject> &schools);
    void addTile(SeftaIcon icon, QRgb accent, const QString &title, const QString &subtitle, bool needsFoundSchools,
                 std::function<void()> open);
    void attachRefundBadge(RefundSource refunds);

    SeftaHomeContext m_context;
    SchoolSource m_source;
    QStringList m_schoolIds;
    QString m_founderKey;
    QList<QJsonObject> m_schools;
    bool m_loaded = false;
    QList<bool> m_needsFound;
    QList<std::function<void()>> m_open;
    SeftaStateView *m_state = nullptr;
    SeftaRoleHeader *m_header = nullptr;
    SeftaHomeTileGrid *m_grid = nullptr;
    QVBoxLayout *m_schoolList = nullptr;
    QList<QWidget *> m_schoolRows;
    QToolButton *m_switchButton = nullptr;
    QToolButton *m_signOutButton = nullptr;
};

// The founder's schools, each opening its day register in read-only mode.
class SEFTA_APP_EXPORT FounderAccountingSchoolsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("السجل المالي");
    static inline const QString line = QStringLiteral("السجل اليومي + تقرير حسب مدة + معاينة وطباعة");

    FounderAccountingSchoolsPage(QList<QJsonObject> schools, QString founderKey, QWidget *parent = nullptr);

    // Opens the day register of the school at `index` (read-only).
    void openSchool(int index);

private:
    QList<QJsonObject> m_schools;
    QString m_founderKey;
};
