#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/student_app/student_notification_docs.h"
#include "style/sefta_icons.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaModal;

// The signed-in student's notices ("الإشعارات"): every notice of the student's own that has no page of its own,
// newest first and live, with older ones fetched from the archive page by page once 50 are shown. Opening a notice
// marks it read and leads to the marks or lesson pages, or shows it whole in a sheet.
class SEFTA_APP_EXPORT StudentNotificationsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الإشعارات");
    static inline const QString noIdentityTitle = QStringLiteral("تعذر تحديد حساب الطالب");
    static inline const QString noIdentityText = QStringLiteral("لا يوجد معرّف طالب أو مستخدم داخل بيانات الحساب.");
    static inline const QString failedTitle = QStringLiteral("تعذر تحميل الإشعارات");
    static inline const QString failedText = QStringLiteral("التحميل أخذ وقت أكثر من المعتاد. ارجع للقائمة وافتح الإشعارات مرة ثانية.");
    static inline const QString emptyTitle = QStringLiteral("لا توجد إشعارات حالياً");
    static inline const QString emptyText = QStringLiteral("عندما يرسل المدرس أو المدير إشعاراً سيظهر هنا مباشرة.");
    static inline const QString moreText = QStringLiteral("تحميل إشعارات أكثر");
    static inline const QString loadingMoreText = QStringLiteral("جاري التحميل…");
    static inline const QString archiveFailedText = QStringLiteral("تعذّر تحميل الإشعارات الأقدم");
    static inline const QString paymentsText = QStringLiteral("عرض المدفوعات");

    struct Sources
    {
        // The live notices naming the student's record.
        std::function<LiveStream<QList<QJsonObject>>(QString studentId)> notices;
        StudentNotificationDocs::Backend backend;
        static Sources documents();
    };

    explicit StudentNotificationsPage(const QJsonObject &profile, QWidget *parent = nullptr);
    StudentNotificationsPage(const QJsonObject &profile, Sources sources, QWidget *parent = nullptr);

    // What the list shows now, in order.
    const QList<QJsonObject> &shown() const { return m_shown; }
    QPushButton *moreButton() const { return m_more; }
    // Opens a shown notice as a tap on its card does; finishes when its page or sheet is closed.
    QCoro::Task<> openNotice(QJsonObject notice);
    // Loads the next archive page (the "more" button).
    QCoro::Task<> loadMore();
    // The sheet of a notice while it is open.
    SeftaModal *openSheet() const;

private:
    void showMessage(SeftaIcon icon, const QString &title, const QString &text);
    void rebuild();
    QWidget *card(const QJsonObject &notice);
    QCoro::Task<> showDetails(QJsonObject notice);

    QJsonObject m_profile;
    StudentNotificationDocs::Identity m_who;
    Sources m_sources;
    QList<QJsonObject> m_live;
    bool m_hasLive = false;
    QHash<QString, QJsonObject> m_archive;
    QList<QJsonObject> m_shown;
    bool m_loadingMore = false;
    bool m_moreAvailable = true;
    QVBoxLayout *m_list = nullptr;
    QPushButton *m_more = nullptr;
    QWidget *m_message = nullptr;
    QPointer<SeftaModal> m_sheet;
    StreamSubscription m_sub;
};
