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
    static bool _compareArabicNames(const QJsonObject &a, const QJsonObject &b);

    QString rosterSection() const { return _roster; }
    bool isLoading() const { return _loading; }
    const QList<QJsonObject> &students() const { return _students; }
    QLabel *stateText() const { return _state; }
    QToolButton *searchAction() const { return _searchAction; }
    QPushButton *pdfButton() const { return _pdf; }
    QPushButton *attendanceButton() const { return _attendance; }
    QWidget *cardAt(int index) const { return _cardWidgets.value(index); }

    QCoro::Task<> _searchStudents();
    QCoro::Task<> _openStudentsPdf();
    void _openSectionAttendance();
    void _openReport(const QJsonObject &student);

private:
    QCoro::Task<> _loadSection();
    void _render();
    QWidget *_studentCard(const QJsonObject &student, int index);

    QString _sectionId, _roster, _title;
    bool _loading = true;
    bool _hasList = false;
    QString _error;
    QList<QJsonObject> _students;
    QLabel *_state = nullptr;
    QToolButton *_searchAction = nullptr;
    QPushButton *_pdf = nullptr;
    QPushButton *_attendance = nullptr;
    QVBoxLayout *_cards = nullptr;
    QList<QWidget *> _cardWidgets;
    StreamSubscription _subscription;
};
