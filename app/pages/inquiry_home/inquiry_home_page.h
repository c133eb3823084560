#pragma once

#include "core/sefta_export.h"
#include "shell/routes/home_routes.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

class QToolButton;
class QVBoxLayout;
class SeftaStateView;

// One school linked to a reception account.
struct SEFTA_APP_EXPORT InquirySchool
{
    QString id;
    QString name;
    bool operator==(const InquirySchool &o) const { return id == o.id && name == o.name; }
};

// The home page of a reception account ("الاستعلامات"): the schools linked to the account, each opening the teacher
// attendance register of that school.
class SEFTA_APP_EXPORT InquiryHomePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الاستعلامات");
    static inline const QString intro =
        QStringLiteral("اختر المدرسة لتسجيل دخول وخروج المدرسين، الغياب والإجازات، ومراجعة السجل والتقارير.");
    static inline const QString noSchools = QStringLiteral("هذا الحساب غير مربوط بأي مدرسة");
    static inline const QString loadError = QStringLiteral("تعذر تحميل المدارس:\n");
    static inline const QString schoolLine = QStringLiteral("سجل حضور المدرسين");

    explicit InquiryHomePage(const SeftaHomeContext &context, QWidget *parent = nullptr);

    // The school ids of a profile: its schoolIds (trimmed texts, empty ones dropped) and its schoolId, each once.
    static QStringList schoolIdsOf(const QJsonObject &profile);
    // The linked schools among the school records: name, else schoolName, else "مدرسة"; sorted by name.
    static QList<InquirySchool> schoolsOf(const QStringList &ids, const QList<QJsonObject> &records);
    static QCoro::Task<QList<InquirySchool>> loadSchools(QJsonObject profile);

    QList<InquirySchool> schools() const { return m_schools; }
    QList<QWidget *> schoolCards() const { return m_cards; }
    SeftaStateView *stateView() const { return m_state; }
    QToolButton *switchAccountButton() const { return m_switch; }
    QToolButton *signOutButton() const { return m_signOut; }
    void openSchool(const InquirySchool &school);
    QCoro::Task<> signOut();

private:
    QCoro::Task<> load();
    void rebuild();

    SeftaHomeContext m_context;
    QList<InquirySchool> m_schools;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_cards;
    QToolButton *m_switch = nullptr;
    QToolButton *m_signOut = nullptr;
};
