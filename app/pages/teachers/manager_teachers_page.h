#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/teachers/teacher_cards.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// A school's teachers ("مدرسو المدرسة"): the school's teacher accounts followed live and folded by person, each card
// with its login data, the assignment linking, the subject transfer and the removal from the school; the add button
// (a new account, or a teacher of the school's other schools); under the cards the school's transfer and archive
// history, from which an archived teacher is restored. Every change is one server procedure.
class SEFTA_APP_EXPORT ManagerTeachersPage : public QWidget
{
    Q_OBJECT
public:
    ManagerTeachersPage(QString schoolId, QString schoolName, QWidget *parent = nullptr);

    const QString &schoolId() const { return m_schoolId; }
    const QString &schoolName() const { return m_schoolName; }
    // The cards of the school (before the search) and those shown.
    const QList<TeacherCard> &allCards() const { return m_cards; }
    QList<TeacherCard> shownCards() const;
    const QList<TeacherHistoryItem> &historyItems() const { return m_history; }
    QString stateText() const;
    QLineEdit *searchField() const { return m_search; }
    QPushButton *addButton() const { return m_add; }

    // The actions, each reporting its outcome on the message bar.
    QCoro::Task<> openAddTeacherDialog();
    QCoro::Task<> createNewTeacher();
    QCoro::Task<> addTeacherFromInvestorSchools();
    void showTeacherLogin(const TeacherCard &card);
    void openLinking(const TeacherCard &card);
    QCoro::Task<> replaceOrUnlinkTeacher(TeacherCard card);
    QCoro::Task<> archiveTeacher(TeacherCard card);
    QCoro::Task<> restoreArchivedTeacher(QString recordId);
    // Reads the history again (after an action, and at the first emission).
    QCoro::Task<> reloadHistory();

private:
    void render();
    void renderHistory();
    QWidget *makeCard(const TeacherCard &card, int number);

    QString m_schoolId;
    QString m_schoolName;
    QList<QJsonObject> m_documents;
    QList<TeacherCard> m_cards;
    QList<TeacherHistoryItem> m_history;
    bool m_hasResult = false;
    QString m_error;
    StreamSubscription m_sub;
    QLabel *m_count = nullptr;
    QLabel *m_shownCount = nullptr;
    SeftaStateView *m_state = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_add = nullptr;
    QVBoxLayout *m_list = nullptr;
    QVBoxLayout *m_historyList = nullptr;
    QWidget *m_historyBox = nullptr;
};
