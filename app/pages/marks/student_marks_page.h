#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/marks/student_marks.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

// The student's marks ("درجاتي") in three tabs: exam marks with their averages, level and committee decision, quiz
// marks and paper marks. The page follows the student's marks documents live; the school's marks lock, as the
// student's record on the server says it (or the profile), keeps every tab closed.
class SEFTA_APP_EXPORT StudentMarksPage : public QWidget
{
    Q_OBJECT
public:
    // profile empty: the signed-in student's own profile is read first (a page opened from a tapped push).
    StudentMarksPage(QJsonObject profile, QString initialSubject = {}, int initialTab = 0, QWidget *parent = nullptr);
    StudentMarksPage(QJsonObject profile, QString initialSubject, int initialTab, StudentMarks::SectionReader sections,
                     QWidget *parent = nullptr);

    enum class Phase { Profile, NoStudent, CheckingLock, Locked, WaitingForMarks, StreamError, Shown };
    Phase phase() const { return m_phase; }
    int currentTab() const;
    QTabBar *tabBar() const { return m_tabs; }
    // The title and message of the message shown in place of the tabs (empty while the tabs are shown).
    QString messageTitle() const;
    QString messageText() const;
    // Every text a tab shows, in order (headings, rows, card titles, messages).
    QStringList tabTexts(int tab) const;
    // The subject titles of a tab's cards in order, and which of them are open.
    QStringList cardTitles(int tab) const;
    QList<bool> cardsOpen(int tab) const;
    // Marks lists received from the live stream so far.
    int listsReceived() const { return m_lists; }
    bool examLoaded() const { return m_examLoaded; }

signals:
    void changed();

private:
    void start();
    QCoro::Task<> loadProfile();
    QCoro::Task<> checkLock();
    void follow();
    void showMessage(int icon, const QString &title, const QString &text);
    void showTabs();
    void rebuildEntryTab(int tab);
    QCoro::Task<> rebuildExamTab(QList<QJsonObject> documents);
    void fillExamTab(const QList<QJsonObject> &entries);
    void tabMessage(int tab, const QString &title, const QString &text);
    QVBoxLayout *resetTab(int tab);
    QWidget *animated(QWidget *card, int position, const QString &key, int tab);

    QJsonObject m_profile;
    QString m_studentId;
    QString m_initialSubject;
    int m_initialTab = 0;
    StudentMarks::SectionReader m_sections;
    Phase m_phase = Phase::CheckingLock;
    QList<QJsonObject> m_documents;
    int m_lists = 0;
    int m_examRuns = 0;
    bool m_examLoaded = false;
    StreamSubscription m_sub;
    QSet<QString> m_seenCards[3];
    QHash<QString, bool> m_openCards[3];

    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_body = nullptr;
    QScrollArea *m_tabAreas[3] = {nullptr, nullptr, nullptr};
    QWidget *m_message = nullptr;
    QLabel *m_messageIcon = nullptr;
    QLabel *m_messageTitle = nullptr;
    QLabel *m_messageText = nullptr;
};
