#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class SeftaIconBadge;

// The switch card of the administration page: whether teachers of the school send preparations and quizzes directly
// (the school record's flag, live) and how many content-approval requests wait (live count). The switch saves the
// school's settings; it follows the school record, so it moves only once the server has changed the flag. A tap on
// the card elsewhere opens the school's sending control page.
class SEFTA_APP_EXPORT TeacherSubmissionControlCard : public QWidget
{
    Q_OBJECT
public:
    struct Sources {
        std::function<LiveStream<QList<QJsonObject>>(QString)> school;    // the school record (one row or none)
        std::function<LiveStream<QList<QJsonObject>>(QString)> pending;   // the pending unread requests
    };
    static inline const QString title = QStringLiteral("إرسال التحضير والكوز");
    static inline const QString openedMessage = QStringLiteral("تم فتح إرسال التحضير والكوز لجميع المدرسين.");
    static inline const QString pausedMessage = QStringLiteral("تم إيقاف إرسال التحضير والكوز حتى موافقة الإدارة.");
    static inline const QString failurePrefix = QStringLiteral("تعذر تغيير حالة الإرسال: ");

    TeacherSubmissionControlCard(QString schoolId, QString schoolName, Sources sources = {}, QWidget *parent = nullptr);

    // The pill's text ("" = no pill) and the status line under the title.
    static QString pendingBadgeText(int pending);
    static QString statusLine(bool enabled, int pending);

    bool shownEnabled() const { return m_enabled; }
    int shownPending() const { return m_pending; }
    QString shownStatus() const;
    QString shownBadge() const;
    QCheckBox *sendingSwitch() const { return m_switch; }
    // Runs the switch's change as a user's toggle does.
    void setEnabledByUser(bool enabled);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();

    QString m_schoolId;
    QString m_schoolName;
    bool m_enabled = true;
    int m_pending = 0;
    SeftaIconBadge *m_icon = nullptr;
    QLabel *m_badge = nullptr;
    QLabel *m_status = nullptr;
    QCheckBox *m_switch = nullptr;
    StreamSubscription m_schoolSub;
    StreamSubscription m_pendingSub;
};

// "الإدارة": the administrative services of one school for its manager (feature links, contact data, distinguished
// students, success rates, subject activity, the direct-sending switch and teacher attendance). Apart from the
// switch every card opens another page through the route registry.
class SEFTA_APP_EXPORT ManagerAdministrationPage : public QWidget
{
    Q_OBJECT
public:
    ManagerAdministrationPage(QString schoolId, QString schoolName, TeacherSubmissionControlCard::Sources sources = {},
                              QWidget *parent = nullptr);

    TeacherSubmissionControlCard *submissionCard() const { return m_card; }
    QStringList cardTitles() const;

private:
    QString m_schoolId;
    QString m_schoolName;
    TeacherSubmissionControlCard *m_card = nullptr;
    QList<QWidget *> m_entries;
};
