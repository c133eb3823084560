#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QPushButton;
class SeftaStateView;
class QToolButton;
class QVBoxLayout;

// The teacher's list of the students of one section: the live roster with each student's note, a search, the
// section's daily attendance page, the students PDF and each student's full report. It only reads.
class SEFTA_APP_EXPORT StudentsPage : public QWidget
{
    Q_OBJECT
public:
    StudentsPage(QString sectionId, QString rosterSectionId, QString title, QWidget *parent = nullptr);

    // The roster section: the roster section id trimmed when not empty, else the section id.
    static QString studentRosterSectionId(const QString &sectionId, const QString &rosterSectionId);
    static bool compareArabicNames(const QJsonObject &a, const QJsonObject &b);

    QString rosterSection() const { return m_roster; }
    bool isLoading() const { return m_loading; }
    const QList<QJsonObject> &students() const { return m_students; }
    SeftaStateView *stateView() const { return m_state; }
    QToolButton *searchAction() const { return m_searchAction; }
    QPushButton *pdfButton() const { return m_pdf; }
    QPushButton *attendanceButton() const { return m_attendance; }
    QWidget *cardAt(int index) const { return m_cardWidgets.value(index); }

    QCoro::Task<> searchStudents();
    QCoro::Task<> openStudentsPdf();
    void openSectionAttendance();
    void openReport(const QJsonObject &student);

private:
    QCoro::Task<> loadSection();
    void renderContent();
    QWidget *studentCard(const QJsonObject &student, int index);

    QString m_sectionId, m_roster, m_title;
    bool m_loading = true;
    bool m_hasList = false;
    QString m_error;
    QList<QJsonObject> m_students;
    SeftaStateView *m_state = nullptr;
    QToolButton *m_searchAction = nullptr;
    QPushButton *m_pdf = nullptr;
    QPushButton *m_attendance = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QList<QWidget *> m_cardWidgets;
    StreamSubscription m_subscription;
};
