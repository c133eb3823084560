#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"
#include "services/student_home/student_dashboard.h"
#include "shell/routes/home_routes.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;
class SeftaHomeTile;
class SeftaHomeTileGrid;

// The newest four notices of the student as a small timeline (the home screen's "آخر الأحداث"): each row the notice's
// category icon in a circle (ringed while unread), its title, the start of its message, the sender and its age; a tap
// hands the notice to the home, which opens the page where its subject lives. The strip only reads.
class SEFTA_APP_EXPORT StudentLatestEvents : public QWidget
{
    Q_OBJECT
public:
    static inline const QString emptyText = QStringLiteral("لا توجد أحداث جديدة حالياً");
    static inline const QString loadingText = QStringLiteral("جاري التحميل...");
    static inline const QString failedPrefix = QStringLiteral("تعذر تحميل آخر الأحداث: ");

    explicit StudentLatestEvents(std::function<void(const QJsonObject &)> onOpen, std::function<QDateTime()> now = {},
                                 QWidget *parent = nullptr);

    void showLoading();
    // Draws the latest events of these notices (the strip's own choice and order, at most four rows).
    void setNotices(const QList<QJsonObject> &notices);
    void showError(const QString &message);

    QList<QJsonObject> shownNotices() const { return m_shown; }
    QList<QWidget *> rows() const { return m_rows; }
    QString stateText() const;

private:
    QWidget *makeRow(const QJsonObject &notice, bool last);
    void clearRows();

    std::function<void(const QJsonObject &)> m_onOpen;
    std::function<QDateTime()> m_now;
    QVBoxLayout *m_list = nullptr;
    QLabel *m_state = nullptr;
    QList<QWidget *> m_rows;
    QList<QJsonObject> m_shown;
};

// The root page of the student's app: a greeting, the school and class with the student's figures (present and absent
// days, unread notices), the attendance and marks cards, the transport banner when the school runs transport, the
// nine services, the latest events and the account menu (switching, signing out after a three-second wait). The
// figures are read once when the page opens and again on "تحديث" (F5); the latest events follow the notices live.
// The student's activity is recorded when the page opens and whenever the program comes back to the foreground.
class SEFTA_APP_EXPORT StudentHomePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString servicesTitle = QStringLiteral("الخدمات");
    static inline const QString eventsTitle = QStringLiteral("آخر الأحداث");
    static inline const QString showAllText = QStringLiteral("عرض الكل");
    static inline const QString figuresFailedPrefix = QStringLiteral("تعذر تحميل ملخص حسابك: ");
    static inline const QString signOutTitle = QStringLiteral("تسجيل الخروج؟");
    static inline const QString signOutMessage = QStringLiteral(
        "سيتم إخراجك من حسابك على هذا الجهاز، ولن تصلك إشعارات المدرسة حتى تسجّل الدخول مرة أخرى باسم المستخدم وكلمة المرور.");
    static inline const QString signOutConfirm = QStringLiteral("سجّل الخروج");
    static constexpr int signOutDelaySeconds = 3;
    static constexpr int entranceMs = 1400;

    struct Sources
    {
        StudentDashboard::Sources figures;
        std::function<LiveStream<QList<QJsonObject>>(QString studentId)> notices;
        std::function<QCoro::Task<>(QJsonObject profile)> recordActivity;
        std::function<QDateTime()> now;
        static Sources documents();
    };

    explicit StudentHomePage(const SeftaHomeContext &context, QWidget *parent = nullptr);
    StudentHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent = nullptr);

    QJsonObject profile() const { return m_context.profile; }
    StudentDashboard::Summary summary() const { return m_summary; }
    bool isLoading() const { return m_loading; }

    QList<SeftaHomeTile *> tiles() const;
    StudentLatestEvents *latestEvents() const { return m_events; }
    QToolButton *avatarButton() const { return m_avatar; }
    QToolButton *bellButton() const { return m_bell; }
    QToolButton *chatButton() const { return m_chat; }
    QToolButton *refreshButton() const { return m_refresh; }
    QWidget *transportBanner() const { return m_transport; }
    QLabel *greetingLabel() const { return m_greeting; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *schoolLabel() const { return m_school; }
    QLabel *classLabel() const { return m_class; }
    QLabel *marksCardText() const { return m_marksText; }
    QLabel *attendancePercentLabel() const { return m_percent; }
    // The texts of the three counters as they stand (after their count-up).
    QStringList heroFigures() const;
    QString bellBadge() const;

    // Reads the figures again; while it runs the previous ones stay; the load started last wins.
    QCoro::Task<> refresh();
    void openEvent(const QJsonObject &notice);
    QCoro::Task<> showAccountMenu();
    QCoro::Task<> confirmSignOut();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applySummary();
    void recordActivity();
    void followNotices();
    void runEntrance();

    SeftaHomeContext m_context;
    Sources m_sources;
    StudentDashboard::Summary m_summary;
    bool m_loading = false;
    int m_loadGeneration = 0;
    bool m_entered = false;
    StreamSubscription m_noticeSub;

    QToolButton *m_avatar = nullptr;
    QToolButton *m_chat = nullptr;
    QToolButton *m_bell = nullptr;
    QToolButton *m_refresh = nullptr;
    QLabel *m_greeting = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_school = nullptr;
    QLabel *m_class = nullptr;
    QList<QWidget *> m_heroStats;
    QWidget *m_ring = nullptr;
    QLabel *m_percent = nullptr;
    QLabel *m_days = nullptr;
    QLabel *m_marksText = nullptr;
    QWidget *m_transport = nullptr;
    SeftaHomeTileGrid *m_grid = nullptr;
    StudentLatestEvents *m_events = nullptr;
    QList<QWidget *> m_blocks;
    QVariantAnimation *m_entrance = nullptr;
};
