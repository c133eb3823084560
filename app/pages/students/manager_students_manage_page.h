#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class SeftaStateView;
class QPushButton;
class QVBoxLayout;

// A manager's roster of one section: the live list of its students in alphabetical order with the guardian's
// phone actions, and the changes of membership: add and edit, class-list import, moving one or several students
// to another section of the grade, and hiding a student. Every change renumbers the sections it touches.
class SEFTA_APP_EXPORT ManagerStudentsManagePage : public QWidget
{
    Q_OBJECT
public:
    ManagerStudentsManagePage(QString sectionId, QString sectionTitle, QJsonObject section, QWidget *parent = nullptr);


    const QList<QJsonObject> &students() const { return m_students; }
    bool hasList() const { return m_hasList; }
    QPushButton *moveManyButton() const { return m_moveManyButton; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *addButton() const { return m_add; }
    SeftaStateView *stateView() const { return m_state; }
    // The card widget of the student at a displayed place (0-based).
    QWidget *cardAt(int index) const;

    static int compareNames(const QString &a, const QString &b);
    static QString destinationName(const QJsonObject &section);
    static QString iraqWhatsappNumber(const QString &phone);

    QCoro::Task<QList<QJsonObject>> loadDestinations();
    QCoro::Task<> openForm(QString studentId, QJsonObject data);
    QCoro::Task<> deleteStudent(QString studentId, QString name);
    QCoro::Task<> moveOne(QJsonObject student);
    QCoro::Task<> moveMany();
    QCoro::Task<> callGuardian(QString phone);
    QCoro::Task<> whatsappGuardian(QString phone);
    QCoro::Task<> importList();

private:
    void showStudents(const QList<QJsonObject> &students);
    void showError(const QString &text);
    QWidget *studentCard(const QJsonObject &student, int place);
    // The destinations; none (after saying why on the page) when the grade has no other section or the read failed.
    QCoro::Task<QList<QJsonObject>> destinationsOrSay();
    QCoro::Task<> moveTo(QStringList ids, QJsonObject destination, QString done);

    QString m_sectionId;
    QString m_title;
    QJsonObject m_section;
    QList<QJsonObject> m_students;
    bool m_hasList = false;
    QPushButton *m_add = nullptr;
    QPushButton *m_moveManyButton = nullptr;
    QPushButton *m_import = nullptr;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QList<QWidget *> m_cardWidgets;
    StreamSubscription m_subscription;
};
