#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"
#include "widgets/common/sefta_card_list.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaModal;

// The chips of the schools a committee may be linked to: one checkable chip per school (its name, and its group's
// names when it belongs to a group of two schools or more) in a framed area at most 330 px high, or a note when there
// is no school. The chosen ids are shared with the dialog that shows the chooser; ids of schools no longer listed
// stay chosen until the dialog drops them.
class SEFTA_APP_EXPORT CommitteeSchoolChooser : public QWidget
{
    Q_OBJECT
public:
    static inline const QString noSchools = QStringLiteral("لا توجد مدارس ظاهرة حالياً. استخدم زر تحديث المدارس.");

    CommitteeSchoolChooser(std::shared_ptr<QStringList> chosen, QWidget *parent = nullptr);

    void setSchools(const QList<QJsonObject> &schools);
    QList<QJsonObject> schools() const { return m_schools; }
    // The chip label of a school: its name, then " • مجموعة: " and its group's names when the group has two or more.
    static QString chipLabel(const QJsonObject &school);
    QList<QPushButton *> chips() const { return m_chips; }

signals:
    void changed();

private:
    std::shared_ptr<QStringList> m_chosen;
    QList<QJsonObject> m_schools;
    QList<QPushButton *> m_chips;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
};

// The system administrator's exam committees: the live list of committee accounts with their on/off switch, their
// visibility to teachers and their linked schools; adding a committee (the sign-in account and its record in one step
// on the server, with the chosen schools expanded over their groups) and editing a committee's schools.
class SEFTA_APP_EXPORT ExamCommitteeAdminPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("اللجان الامتحانية");
    static inline const QString emptyText = QStringLiteral("لا توجد حسابات لجنة امتحانية بعد");
    static inline const QString addDialogTitle = QStringLiteral("إضافة لجنة امتحانية");
    static inline const QString scopeDialogTitle = QStringLiteral("تعديل المدارس المرتبطة باللجنة");
    static inline const QString createdWithoutSchool = QStringLiteral("تم إنشاء حساب اللجنة بدون مدرسة مرتبطة");
    static inline const QString createdWithSchools = QStringLiteral("تم إنشاء حساب اللجنة وربطه بالمدارس المحددة ومجموعاتها");
    static inline const QString createFailed = QStringLiteral("تعذر إنشاء الحساب: ");
    static inline const QString scopeCleared = QStringLiteral("تم إلغاء ربط المدارس وبقي حساب اللجنة فعالاً");
    static inline const QString scopeSaved = QStringLiteral("تم تحديث المدارس المرتبطة باللجنة");
    static inline const QString scopeFailed = QStringLiteral("تعذر تحديث الربط: ");
    static inline const QString portalOn = QStringLiteral("تم تفعيل اللجنة عند المدرسين");
    static inline const QString portalOff = QStringLiteral("تم إيقاف اللجنة عند المدرسين");
    static inline const QString portalFailed = QStringLiteral("تعذر تغيير حالة اللجنة عند المدرسين: ");
    static inline const QString activeFailed = QStringLiteral("تعذر تغيير حالة حساب اللجنة: ");
    static inline const QString noSchoolsToLink = QStringLiteral("لا توجد مدارس لإنشاء نطاق اللجنة");
    static inline const QString schoolsFailed = QStringLiteral("تعذر تحميل المدارس: ");
    static inline const QString listFailed = QStringLiteral("تعذر تحميل حسابات اللجان: ");

    // Where the page's data comes from; by default the service's live committee accounts and the school records.
    struct Sources
    {
        std::function<LiveStream<QList<QJsonObject>>()> accounts;
        std::function<QCoro::Task<QList<QJsonObject>>()> schools;
    };

    explicit ExamCommitteeAdminPage(QWidget *parent = nullptr);
    ExamCommitteeAdminPage(Sources sources, QWidget *parent = nullptr);

    QList<QJsonObject> shownCommittees() const { return m_committees; }
    QList<QWidget *> cards() const { return m_state->cards(); }
    // The card of an account by its document id (none when not shown).
    QWidget *cardOf(const QString &documentId) const;
    SeftaCardList *stateView() const { return m_state; }
    QPushButton *addButton() const { return m_add; }
    bool isSaving() const { return m_saving; }
    void showCommittees(const QList<QJsonObject> &accounts);

    QCoro::Task<> addCommittee();
    QCoro::Task<> editScope(QJsonObject account);
    QCoro::Task<> toggleActive(QJsonObject account);
    QCoro::Task<> toggleTeacherPortal(QJsonObject account, bool enabled);

    // The dialogs on their own (the page opens them): the add dialog closes with {name, username, password, schoolIds}
    // (a QVariantMap), the scope dialog with the chosen ids (a QStringList); both close with nothing when cancelled.
    static SeftaModal *openAddDialog(QWidget *context, const QList<QJsonObject> &schools,
                                     std::function<QCoro::Task<QList<QJsonObject>>()> reload);
    static SeftaModal *openScopeDialog(QWidget *context, const QList<QJsonObject> &schools, const QStringList &stored,
                                       std::function<QCoro::Task<QList<QJsonObject>>()> reload);

private:
    QWidget *committeeCard(const QJsonObject &account);
    void setSaving(bool saving);
    void follow();

    Sources m_sources;
    SeftaCardList *m_state = nullptr;
    QPushButton *m_add = nullptr;
    QList<QJsonObject> m_committees;
    StreamSubscription m_stream;
    bool m_saving = false;
};
