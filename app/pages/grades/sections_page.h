#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class SeftaStateView;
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

    bool isSubjectView() const { return m_subjectView; }
    bool hasList() const { return m_hasList; }
    const QList<QJsonObject> &listed() const { return m_listed; }
    SeftaStateView *stateView() const { return m_state; }
    QLabel *headerText() const { return m_header; }
    QPushButton *addButton() const { return m_add; }
    // The card of the listed section at a place, and its menu button (none without the menu).
    QWidget *cardAt(int index) const { return m_cards.value(index); }
    QToolButton *menuAt(int index) const { return m_menus.value(index); }

    QCoro::Task<> openSection(int index);
    QCoro::Task<> moveSection(int index, int delta);
    QCoro::Task<> deleteSection(QString sectionId, QString sectionName);
    QCoro::Task<> openAddSectionPage();
    QCoro::Task<> openEditSectionPage(QString name, QString sectionId);

private:
    QCoro::Task<> loadGradeData();
    void follow();
    void renderContent();
    QString cardSubject(const QJsonObject &section) const;
    QString cardLabel(const QJsonObject &section) const;
    QWidget *sectionCard(const QJsonObject &section, int index);

    QString m_gradeId, m_gradeName;
    bool m_managerMode = false;
    bool m_subjectView = false;
    bool m_hasList = false;
    bool m_working = false;
    QJsonObject m_grade;
    QList<QJsonObject> m_rows;
    QList<QJsonObject> m_listed;
    QString m_error;
    SeftaAppBar *m_bar = nullptr;
    SeftaStateView *m_state = nullptr;
    QLabel *m_header = nullptr;
    QWidget *m_headerCard = nullptr;
    QPushButton *m_add = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_cards;
    QList<QToolButton *> m_menus;
    StreamSubscription m_subscription;
};
