#pragma once

#include "core/sefta_export.h"
#include "widgets/common/sefta_card_column.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class ManagerAllStudentsState;
class QLabel;
class SeftaStateView;
class QMenu;
class QTimer;
class QToolButton;
class QVBoxLayout;
class StudentPlatformActions;

// The school manager's register of all students of the manager's schools ("إدارة الطلاب"): every grade level as a
// collapsible card, inside it every section, inside a section one card per student with the account state, the last
// time the student was seen, contact actions and the record menu; below the grades the accounts department's intake
// requests waiting for the manager. Students are read per section, only once the grade is opened.
//
// The page draws its state (ManagerAllStudentsState: the reads, the intake list and the saves) and asks the user;
// every task it starts goes through the page task runner, so a failure is shown on the page and the button that
// started it comes back.
class SEFTA_APP_EXPORT ManagerAllStudentsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ManagerAllStudentsPage(QStringList schoolIds, QWidget *parent = nullptr);

    ManagerAllStudentsState *state() const { return m_state; }

    // --- What tests and the benchmark look at ---
    bool gradesLoaded() const;
    QStringList gradeNames() const;
    QList<QJsonObject> sectionsOf(const QString &grade) const;
    QWidget *gradeCard(const QString &grade) const { return m_gradeCards.value(grade); }
    SeftaStateView *stateView() const { return m_stateView; }
    QWidget *pendingPanel() const { return m_pendingPanel; }
    QList<QJsonObject> pendingStudents() const;
    bool sectionLoaded(const QString &key) const;
    QList<QJsonObject> sectionStudents(const QString &key) const;
    QWidget *studentCard(const QString &studentId) const { return m_studentCards.value(studentId).data(); }
    // The student cards that exist now, and whether some of the open sections' cards are still being made.
    qsizetype studentCardCount() const;
    bool buildingCards() const { return m_cardNext < m_cardQueue.size(); }
    std::optional<QDateTime> lastSeen(const QString &studentId) const;
    bool lastSeenLoaded(const QString &grade) const;
    QToolButton *searchAction() const { return m_searchButton; }
    QToolButton *refreshAction() const { return m_refreshButton; }
    QToolButton *exportAction() const { return m_exportButton; }
    // Put before every failure of the students' login-sheet export.
    static inline const QString exportErrorPrefix = QStringLiteral("تعذر تصدير حسابات الطلاب: ");

    static QString sectionKey(const QJsonObject &section, const QString &grade);
    static QColor lastSeenColor(const std::optional<QDateTime> &seen, const QDateTime &now);
    static QString lastSeenHint(const std::optional<QDateTime> &seen);

    // --- Actions: each runs on its own and shows its failure on the page ---
    void setGradeOpen(const QString &grade, bool open);
    void setSectionOpen(const QString &key, const QString &grade, bool open);
    void refresh();
    void searchStudents();
    void exportLoginSheet();
    void openEditMove(const QJsonObject &student);
    void deleteStudent(const QJsonObject &student);
    void editStudentAddress(const QJsonObject &student);
    void editGuardianPhone(const QJsonObject &student);
    void openGuardianWhatsApp(const QString &phone);
    void callGuardian(const QString &phone);
    void approvePendingStudent(const QJsonObject &student);
    void returnPendingStudentToAccounts(const QJsonObject &student);

signals:
    void rendered();

private:
    // The student cards of one open section, kept across redraws; rebuilt when the section's students or the
    // grade's last-seen values change.
    struct BuiltList
    {
        QPointer<QWidget> widget;
        int version = 0;
        bool withSeen = false;
    };

    // Runs the flow of this page through the page task runner while the page lives.
    void start(QWidget *busy, std::function<QCoro::Task<>(ManagerAllStudentsPage *)> flow, QString errorPrefix = {});
    void loadLastSeen(const QString &grade);
    void loadSection(const QJsonObject &section, const QString &grade);

    QCoro::Task<> searchFlow();
    QCoro::Task<> editMoveFlow(QJsonObject student);
    QCoro::Task<> deleteFlow(QJsonObject student);
    QCoro::Task<> addressFlow(QJsonObject student);
    QCoro::Task<> guardianPhoneFlow(QJsonObject student);
    // The guardian's phone and the address prompts: asked, checked, saved on the student as read; a save refused
    // because the student changed meanwhile asks again on the student read anew, with what was typed.
    struct ContactPrompt
    {
        QString title, label, hint, shown;
        bool multiLine = false, leftToRight = false;
    };
    QCoro::Task<> contactFlow(QJsonObject student, ContactPrompt prompt, std::function<QString(QString)> refusalOf,
                              std::function<QCoro::Task<>(ManagerAllStudentsState *, QJsonObject, QString)> save,
                              std::function<QString(const QString &)> doneText);
    // After a refused contact save: rethrows any failure but a stale copy; for that one says why, reads the student
    // again into `student` and answers the prompt's label with the reason in front.
    QCoro::Task<QString> afterStaleContact(std::exception_ptr error, QJsonObject &student, QString label);
    QCoro::Task<> whatsAppFlow(QString phone);
    QCoro::Task<> callFlow(QString phone);
    QCoro::Task<> approveFlow(QJsonObject student);
    QCoro::Task<> returnFlow(QJsonObject student);

    void scheduleRender();
    void render();
    void scheduleSectionRedraw(const QStringList &keys);
    void redrawSections();
    void scheduleCardTurn();
    void buildCardTurn();
    QWidget *buildSectionStudents(const QJsonObject &section, const QString &grade);
    QWidget *buildStudentCard(const QJsonObject &student, const QString &grade);
    QWidget *buildStudentList(const QString &key, const QString &grade);
    QWidget *buildPendingPanel();
    void fillRecordMenu(QMenu *menu, const QJsonObject &student);
    StudentPlatformActions *accountActions();
    void createAccount(const QJsonObject &student);
    void changeUsername(const QJsonObject &student);
    void showLogin(const QJsonObject &student);

    ManagerAllStudentsState *m_state = nullptr;
    QPointer<StudentPlatformActions> m_accountActions;
    QSet<QString> m_expandedGrades, m_expandedSections;
    bool m_renderQueued = false;

    SeftaStateView *m_stateView = nullptr;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_pendingPanel = nullptr;
    QHash<QString, QWidget *> m_gradeCards;
    QHash<QString, QPointer<QWidget>> m_studentCards;
    QHash<QString, BuiltList> m_builtLists;
    // The section boxes on screen, by section key, so that one section's news redraws that box alone.
    struct SectionSlot
    {
        QPointer<QWidget> box;
        QJsonObject section;
        QString grade;
    };
    QHash<QString, SectionSlot> m_sectionSlots;
    QStringList m_dirtySections;
    bool m_sectionRedrawQueued = false;
    // The cards still to be made, for every open section in page order; each turn of the event loop makes as many
    // as fit in a few milliseconds, so that opening a large grade never holds the screen still.
    struct CardToBuild
    {
        QPointer<SeftaCardColumn> list;
        QJsonObject student;
        QString grade;
    };
    QList<CardToBuild> m_cardQueue;
    qsizetype m_cardNext = 0;
    QTimer *m_cardTimer = nullptr;
    QWidget *m_shelf = nullptr;   // hidden holder of the kept card lists between redraws
    QToolButton *m_searchButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QToolButton *m_exportButton = nullptr;
};
