#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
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


    const QList<QJsonObject> &students() const { return _students; }
    bool hasList() const { return _hasList; }
    QPushButton *moveManyButton() const { return _moveManyButton; }
    QPushButton *importButton() const { return _import; }
    QPushButton *addButton() const { return _add; }
    QLabel *stateText() const { return _state; }
    // The card widget of the student at a displayed place (0-based).
    QWidget *cardAt(int index) const;

    static int _compareNames(const QString &a, const QString &b);
    static QString _destinationName(const QJsonObject &section);
    static QString _iraqWhatsappNumber(const QString &phone);

    QCoro::Task<QList<QJsonObject>> _destinations();
    QCoro::Task<> _openForm(QString studentId, QJsonObject data);
    QCoro::Task<> _deleteStudent(QString studentId, QString name);
    QCoro::Task<> _moveOne(QJsonObject student);
    QCoro::Task<> _moveMany();
    QCoro::Task<> _callGuardian(QString phone);
    QCoro::Task<> _whatsappGuardian(QString phone);
    QCoro::Task<> _importList();

private:
    void _show(const QList<QJsonObject> &students);
    void _showError(const QString &text);
    QWidget *_studentCard(const QJsonObject &student, int place);
    // The destinations; none (after saying why on the page) when the grade has no other section or the read failed.
    QCoro::Task<QList<QJsonObject>> _destinationsOrSay();
    QCoro::Task<> _moveTo(QStringList ids, QJsonObject destination, QString done);

    QString _sectionId;
    QString _title;
    QJsonObject _section;
    QList<QJsonObject> _students;
    bool _hasList = false;
    QPushButton *_add = nullptr;
    QPushButton *_moveManyButton = nullptr;
    QPushButton *_import = nullptr;
    QLabel *_state = nullptr;
    QVBoxLayout *_cards = nullptr;
    QList<QWidget *> _cardWidgets;
    StreamSubscription _subscription;
};
