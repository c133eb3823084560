#pragma once

#include "core/sefta_export.h"

#include "services/committee/exam_committee_service.h"
#include "services/documents/live_stream.h"
#include "shell/routes/home_routes.h"
#include "style/sefta_icons.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SeftaHomeTile;
class SeftaHomeTileGrid;
class SeftaStateView;

// The first page of a signed-in exam committee. Everything it shows comes from the profile it was opened with (a
// scope the administrator changes shows after the next sign-in), the names of the committee's schools and two live
// counts: the monthly plan unlock requests waiting for the committee (a card shows while there is one) and the grade
// changes it has not seen (on the "سجل الدرجات" tile). Twelve tiles open the committee's pages; all are disabled
// while the committee has no school. The school timetable links ask for a school and open its exam or quiz
// timetables. Sign-out happens at the first press, without a question.
class SEFTA_APP_EXPORT ExamCommitteeHomePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("اللجنة الامتحانية");
    static inline const QString linkedSchoolsPrefix = QStringLiteral("المدارس المرتبطة: ");
    static inline const QString schoolsErrorPrefix = QStringLiteral("تعذر تحميل مدارس اللجنة: ");
    static inline const QString unlockTitle = QStringLiteral("طلبات فتح خطط شهرية");
    static inline const QString unlockLineSuffix = QStringLiteral(" طلب بانتظار الموافقة أو الرفض");
    static inline const QString gradeChangesTitle = QStringLiteral("سجل الدرجات");
    static inline const QString gradeChangesSubtitle = QStringLiteral("تعديل وحذف واستبدال الدرجات");
    static inline const QString unreadChangesSuffix = QStringLiteral(" تغيير غير مقروء");
    static constexpr int wideWidth = 900;

    // Where the page's data comes from; by default the service's reads and the session's user id.
    struct Sources
    {
        std::function<QCoro::Task<QList<CommitteeSchoolOption>>(QJsonObject)> schoolOptions;
        std::function<LiveStream<int>(QString)> pendingUnlocks;
        std::optional<QString> signedInUid;
    };

    explicit ExamCommitteeHomePage(const SeftaHomeContext &context, QWidget *parent = nullptr);
    ExamCommitteeHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent = nullptr);

    // The derived values of the profile.
    static QString committeeName(const QJsonObject &profile);
    static QString linkedSchoolsText(const QJsonObject &profile);
    // The tile accent chosen by the tile's title.
    static QColor accentForTitle(const QString &title);
    // The badge text of a count ("" for none, "99+" above 99).
    static QString badgeText(int count);
    static int columnsForWidth(int width) { return width >= wideWidth ? 4 : 2; }

    QJsonObject profile() const { return m_context.profile; }
    QStringList schoolIds() const { return m_schoolIds; }
    QString viewerId() const { return m_viewerId; }
    QList<CommitteeSchoolOption> schoolOptions() const { return m_options; }

    QList<SeftaHomeTile *> tiles() const;
    SeftaHomeTile *gradeChangesTile() const;
    SeftaHomeTileGrid *grid() const { return m_grid; }
    SeftaStateView *stateView() const { return m_state; }
    QWidget *heroCard() const { return m_hero; }
    QLabel *heroCount() const { return m_heroCount; }
    QLabel *heroSubtitle() const { return m_heroSubtitle; }
    QWidget *unlockCard() const { return m_unlockCard; }
    QLabel *unlockLine() const { return m_unlockLine; }
    QWidget *timetableLinks() const { return m_timetableLinks; }
    QPushButton *examTimetablesButton() const { return m_examLink; }
    QPushButton *quizTimetablesButton() const { return m_quizLink; }
    QWidget *featureLinks() const { return m_featureLinks; }
    QToolButton *switchAccountButton() const { return m_switchButton; }
    QToolButton *signOutButton() const { return m_signOutButton; }

    // The live counts as they arrive (the streams call these; tests may too).
    void showPendingUnlocks(int count);
    void showUnseenGradeChanges(int count);
    QCoro::Task<> loadSchools();
    QCoro::Task<> openTimetables(QString scheduleType);
    void openUnlockRequests();
    void showAccountSwitcher();
    QCoro::Task<> signOut();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void addTile(SeftaIcon icon, const QString &title, const QString &subtitle, std::function<void()> open);
    void embedOtherAreas();

    SeftaHomeContext m_context;
    Sources m_sources;
    QStringList m_schoolIds;
    QString m_viewerId;
    QList<CommitteeSchoolOption> m_options;
    QList<std::function<void()>> m_open;
    SeftaStateView *m_state = nullptr;
    QWidget *m_hero = nullptr;
    QLabel *m_heroCount = nullptr;
    QLabel *m_heroSubtitle = nullptr;
    QWidget *m_unlockCard = nullptr;
    QLabel *m_unlockLine = nullptr;
    QWidget *m_timetableLinks = nullptr;
    QPushButton *m_examLink = nullptr;
    QPushButton *m_quizLink = nullptr;
    QVBoxLayout *m_linksSlot = nullptr;
    QPointer<QWidget> m_featureLinks;
    QPointer<QWidget> m_badge;
    QList<QLabel *> m_badges;
    SeftaHomeTileGrid *m_grid = nullptr;
    QToolButton *m_switchButton = nullptr;
    QToolButton *m_signOutButton = nullptr;
    StreamSubscription m_unlocks;
};
