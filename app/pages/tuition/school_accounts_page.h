#pragma once

#include "core/sefta_export.h"
#include "pages/tuition/student_account_card.h"
#include "services/documents/live_stream.h"
#include "services/tuition/school_accounts_model.h"
#include "shell/routes/tuition_routes.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include <QComboBox>
#include <QPushButton>

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class TuitionCardGrid;

// A school's accounts folder: the school's students followed live, the totals of fees and payments, the account search,
// the students waiting for the manager, and the grade → section → students browser in which every student is an account
// card. The browser has two modes, cards one level at a time and a quick selection with three lists; its choices live in
// a memory shared by the chain of pages a school switch hands on, and the mode also for the rest of the run.
class SEFTA_APP_EXPORT SchoolAccountsPage : public QWidget, public TuitionRefreshScope
{
    Q_OBJECT
public:
    static inline const QString loadErrorPrefix = QStringLiteral("تعذر تحميل الحسابات: ");
    static inline const QString emptyText = QStringLiteral("لا يوجد طلبة في هذه الحافظة بعد");

    struct Sources {
        std::function<LiveStream<QList<QJsonObject>>(QString schoolId)> students;  // default: live students of the school
        std::function<QCoro::Task<QStringList>(QString schoolId)> grades;          // default: the school's defined grades
    };

    explicit SchoolAccountsPage(SeftaSchoolAccountsArgs args, QWidget *parent = nullptr);
    SchoolAccountsPage(SeftaSchoolAccountsArgs args, Sources sources, QWidget *parent = nullptr);

    void refreshAccounts() override;

    const SeftaSchoolAccountsArgs &args() const { return m_args; }
    const SchoolAccountsModel::Folder &folder() const { return m_folder; }
    std::shared_ptr<SeftaAccountsViewMemory> memory() const { return m_memory; }
    bool hasList() const { return m_hasList; }
    // What the body shows: the summary figures as texts ("الطلبة", "مجموع الأقساط", "المسدّد", "المتبقي").
    QStringList summaryValues() const { return m_summaryValues; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *searchButton() const { return m_searchButton; }
    QPushButton *statementButton() const { return m_statementButton; }
    bool showsEmptyState() const { return m_emptyShown; }
    // The browser: the titles of the choice cards shown, the account cards shown, the header title.
    QStringList browserCardTitles() const;
    QList<StudentAccountCard *> accountCards() const;
    QList<StudentAccountCard *> pendingCards() const;
    // The account cards are made a few at a time after the rest of the body: true while some are still to come.
    bool buildingCards() const { return !m_cardJobs.isEmpty(); }
    QString browserTitle() const { return m_browserTitle; }
    QPushButton *addStudentButton() const { return m_addStudent; }
    QComboBox *schoolList() const { return m_schoolList; }
    QComboBox *gradeList() const { return m_gradeList; }
    QComboBox *sectionList() const { return m_sectionList; }

    // The browser's choices (each redraws and remembers).
    void setGrade(const std::optional<QString> &grade);
    void setSection(const std::optional<QString> &section);
    void toggleView();
    bool isCompactView() const { return m_memory->compactView; }
    void switchSchool(const QString &schoolId);

    void showStudents(const QList<QJsonObject> &rows);
    void showStreamError(const QString &message);

    QCoro::Task<> addPendingStudent(QString grade);
    QCoro::Task<> editPendingStudent(QJsonObject student);
    QCoro::Task<> showAccountSearch();
    // The found receipt: its number and student, then the A5 or A4 receipt of exactly that payment.
    QCoro::Task<> openReceiptFromSearch(QJsonObject payment, QJsonObject student);
    // The statement request: grade and period, then the school accounts statement.
    QCoro::Task<> printSchoolReport();

private:
    void subscribe();
    QCoro::Task<> loadGrades();
    void rebuild();
    // The browser alone made again (its choices changed; the rest of the body shows the same folder).
    void rebuildBrowser();
    // What the body shows besides the summary figures and the account cards' own contents: while it stays the same,
    // a new list of students updates the figures and replaces only the cards whose student changed.
    QStringList viewKey() const;
    // changed: the students that changed by id, when known (else every card is compared with its student).
    void refreshInPlace(const QHash<QString, QJsonObject> *changed = nullptr);
    // Shows the folder as it now is (the body in place when its view stays the same).
    void showFolder(const QHash<QString, QJsonObject> *changed);
    void queueCard(QWidget *holder, const QJsonObject &student, bool pending);
    void buildQueuedCards(int generation);
    QWidget *buildPendingSection(QWidget *parent);
    QWidget *buildBrowser(QWidget *parent);
    QWidget *buildCardsView(QWidget *parent);
    QWidget *buildCompactView(QWidget *parent);
    QWidget *header(const QString &title, const QString &subtitle, std::function<void()> back, QWidget *trailing, QWidget *parent);
    QWidget *viewModeButton(QWidget *parent);
    std::optional<QString> validGrade() const;
    std::optional<QString> validSection() const;
    void remember();
    void openStudent(const QJsonObject &student);

    SeftaSchoolAccountsArgs m_args;
    Sources m_sources;
    std::shared_ptr<SeftaAccountsViewMemory> m_memory;
    QList<QJsonObject> m_rows;       // the list the folder shown is made of
    QList<QJsonObject> m_received;   // the latest list the stream gave
    QStringList m_definedGrades;
    QStringList m_folderGrades;   // the defined grades the folder was built with
    SchoolAccountsModel::Folder m_folder;   // made of m_rows
    // From this many students a list's folder is built on a worker thread; m_folderComing while one is being built,
    // m_listTicket telling the latest list (or failure) from the ones before it.
    static constexpr qsizetype kFolderOffThreadFrom = 1000;
    bool m_folderComing = false;
    int m_listTicket = 0;
    bool m_hasList = false;
    std::optional<QString> m_streamError;
    StreamSubscription m_subscription;
    int m_generation = 0;

    QStackedWidget *m_stack = nullptr;
    QLabel *m_error = nullptr;
    QVBoxLayout *m_bodyColumn = nullptr;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_browser;   // the body's grade → section → students browser
    QStringList m_summaryValues;
    QList<QPointer<QLabel>> m_summaryLabels;
    QStringList m_viewKey;
    struct CardJob {
        QPointer<QWidget> holder;   // its box layout takes the card at its end
        QJsonObject student;
        bool pending = false;
    };
    static constexpr int kCardTurnMs = 12;
    QList<CardJob> m_cardJobs;
    int m_cardGeneration = 0;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_statementButton = nullptr;
    bool m_emptyShown = false;
    QList<QPointer<QWidget>> m_browserCards;
    QList<QPointer<StudentAccountCard>> m_accountCards;
    QList<QPointer<StudentAccountCard>> m_pendingCards;
    QString m_browserTitle;
    QPointer<QPushButton> m_addStudent;
    QPointer<QComboBox> m_schoolList;
    QPointer<QComboBox> m_gradeList;
    QPointer<QComboBox> m_sectionList;
};

// The page of one student found by the account search: the student's card, live, under its own refresh scope (which
// also refreshes the accounts page below it).
class SEFTA_APP_EXPORT StudentSearchResultPage : public QWidget, public TuitionRefreshScope
{
    Q_OBJECT
public:
    StudentSearchResultPage(QJsonObject student, bool readOnly, QString investorKey, QPointer<SchoolAccountsPage> accounts,
                            QWidget *parent = nullptr);
    void refreshAccounts() override;
    StudentAccountCard *card() const { return m_card; }

private:
    void subscribe();
    void show(const QList<QJsonObject> &rows);
    QJsonObject m_found;
    bool m_readOnly;
    QString m_investorKey;
    QPointer<SchoolAccountsPage> m_accounts;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_content;
    QPointer<StudentAccountCard> m_card;
    StreamSubscription m_subscription;
};
