#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SeftaAppBar;

// The sections of one grade, live. For a grade header (the grade view) the manager opens a section's roster, adds,
// renames, moves and deletes sections; for a subject row (the subject view, a grade without a header) the roster
// sections of the grade name are listed and a tap opens the students under the subject's own section of that class.
// With the manager flag off the page is the teacher's list of assigned sections instead (TeacherAssignedSectionsPage).
class SEFTA_APP_EXPORT SectionsPage : public QWidget
{
    Q_OBJECT
public:
    SectionsPage(QString gradeId, QString gradeName, bool managerMode, QWidget *parent = nullptr);

    bool isSubjectView() const { return _subjectView; }
    bool hasList() const { return _hasList; }
    const QList<QJsonObject> &listed() const { return _listed; }
    QLabel *stateText() const { return _state; }
    QLabel *headerText() const { return _header; }
    QPushButton *addButton() const { return _add; }
    // The card of the listed section at a place, and its menu button (none without the menu).
    QWidget *cardAt(int index) const { return _cards.value(index); }
    QToolButton *menuAt(int index) const { return _menus.value(index); }

    QCoro::Task<> _openSection(int index);
    QCoro::Task<> _moveSection(int index, int delta);
    QCoro::Task<> _deleteSection(QString sectionId, QString sectionName);
    QCoro::Task<> _openAddSectionPage();
    QCoro::Task<> _openEditSectionPage(QString name, QString sectionId);

private:
    QCoro::Task<> _loadGradeData();
    void _follow();
    void _render();
    QString _cardSubject(const QJsonObject &section) const;
    QString _cardLabel(const QJsonObject &section) const;
    QWidget *_sectionCard(const QJsonObject &section, int index);

    QString _gradeId, _gradeName;
    bool _managerMode = false;
    bool _subjectView = false;
    bool _hasList = false;
    bool _working = false;
    QJsonObject _grade;
    QList<QJsonObject> _rows;
    QList<QJsonObject> _listed;
    QString _error;
    SeftaAppBar *_bar = nullptr;
    QLabel *_state = nullptr;
    QLabel *_header = nullptr;
    QWidget *_headerCard = nullptr;
    QPushButton *_add = nullptr;
    QVBoxLayout *_list = nullptr;
    QList<QWidget *> _cards;
    QList<QToolButton *> _menus;
    StreamSubscription _subscription;
};
