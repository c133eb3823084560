#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/students/student_record.h"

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

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

// The school manager's register of all students of the manager's schools ("إدارة الطلاب"): every grade level as a
// collapsible card, inside it every section, inside a section one card per student with the account state, the last
// time the student was seen, contact actions and the record menu; below the grades the accounts department's intake
// requests waiting for the manager. Students are read per section, only once the grade is opened.
class StudentPlatformActions;

class SEFTA_APP_EXPORT ManagerAllStudentsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ManagerAllStudentsPage(QStringList schoolIds, QWidget *parent = nullptr);

    // --- What tests and the benchmark look at ---
    bool gradesLoaded() const { return _gradesDone && _sectionsDone; }
    QStringList gradeNames() const { return _gradeNames; }
    QList<QJsonObject> sectionsOf(const QString &grade) const { return _groups.value(grade); }
    QWidget *gradeCard(const QString &grade) const { return _gradeCards.value(grade); }
    QLabel *stateText() const { return _state; }
    QWidget *pendingPanel() const { return _pendingPanel; }
    QList<QJsonObject> pendingStudents() const;
    bool sectionLoaded(const QString &key) const;
    QList<QJsonObject> sectionStudents(const QString &key) const;
    QWidget *studentCard(const QString &studentId) const { return _studentCards.value(studentId).data(); }
    std::optional<QDateTime> lastSeen(const QString &studentId) const { return _lastSeen.value(studentId); }
    bool lastSeenLoaded(const QString &grade) const { return _lastSeenLoaded.contains(grade); }
    QToolButton *searchAction() const { return _searchButton; }
    QToolButton *refreshAction() const { return _refreshButton; }
    // The app account of this student is being made: its "إضافة للمنصة" entry stays disabled meanwhile.
    void setAccountBeingCreated(const QString &studentId, bool running);

    static QString sectionKey(const QJsonObject &section, const QString &grade);
    static QColor _lastSeenColor(const std::optional<QDateTime> &seen, const QDateTime &now);
    static QString _lastSeenHint(const std::optional<QDateTime> &seen);
    // The intake test of the pending panel (StudentRecord::isPendingIntake).
    static bool _isPendingStudentData(const QJsonObject &student) { return StudentRecord(student).isPendingIntake(); }

    // --- Actions ---
    void setGradeOpen(const QString &grade, bool open);
    void setSectionOpen(const QString &key, const QString &grade, bool open);
    void _refresh();
    QCoro::Task<> _searchStudents();
    QCoro::Task<> _openEditMove(QJsonObject student);
    QCoro::Task<> _deleteStudent(QJsonObject student);
    QCoro::Task<> _editStudentAddress(QJsonObject student);
    QCoro::Task<> _editGuardianPhone(QJsonObject student);
    QCoro::Task<> _openGuardianWhatsApp(QString phone);
    QCoro::Task<> _callGuardian(QString phone);
    QCoro::Task<> _approvePendingStudent(QJsonObject student);
    QCoro::Task<> _returnPendingStudentToAccounts(QJsonObject student);
    QCoro::Task<> _loadGradeLastSeen(QString grade);
    void _refreshStudentSection(const QJsonObject &student);

signals:
    void rendered();

private:
    struct SectionLoad
    {
        bool done = false;
        bool failed = false;
        QString error;
        QList<QJsonObject> rows;
        int version = 0;
    };
    // The student cards of one open section, kept across redraws; rebuilt when the section's students or the
    // grade's last-seen values change.
    struct BuiltList
    {
        QPointer<QWidget> widget;
        int version = 0;
        bool withSeen = false;
    };

    void _initializeDataFutures();
    // The one-shot load of `grades` or `sections` (filtered on the server when the page covers one school).
    QCoro::Task<> _loadStructure(QString collection, quint64 generation);
    QCoro::Task<> _loadSectionStudents(QString key, QJsonObject section, QString grade, quint64 generation);
    void _scheduleRender();
    void _render();
    QWidget *_buildSectionStudents(const QJsonObject &section, const QString &grade);
    QWidget *_studentCard(const QJsonObject &student, const QString &grade);
    QWidget *_studentList(const QString &key, const QString &grade, const SectionLoad &load);
    QWidget *_pendingRequestsPanel();
    void _fillRecordMenu(QMenu *menu, const QJsonObject &student);
    bool _inSchools(const QJsonObject &doc) const;
    StudentPlatformActions *accountActions();
    void _createAccount(const QJsonObject &student);
    void _changeUsername(const QJsonObject &student);
    void _showLogin(const QJsonObject &student);
    QPointer<StudentPlatformActions> _accountActions;

    QStringList _schoolIds;
    quint64 _generation = 0;
    bool _gradesDone = false, _sectionsDone = false;
    QString _gradesError, _sectionsError;
    QList<QJsonObject> _grades, _sections;
    QStringList _gradeNames;
    QHash<QString, QList<QJsonObject>> _groups;
    QSet<QString> _expandedGrades, _expandedSections;
    QHash<QString, SectionLoad> _sectionCache;
    QSet<QString> _lastSeenLoading, _lastSeenLoaded;
    QHash<QString, std::optional<QDateTime>> _lastSeen;
    QList<QJsonObject> _allStudents;
    bool _pendingFailed = false;
    QString _pendingError;
    QSet<QString> _accountsBeingCreated;
    bool _renderQueued = false;

    QLabel *_state = nullptr;
    QVBoxLayout *_body = nullptr;
    QWidget *_content = nullptr;
    QWidget *_pendingPanel = nullptr;
    QHash<QString, QWidget *> _gradeCards;
    QHash<QString, QPointer<QWidget>> _studentCards;
    QHash<QString, BuiltList> _builtLists;
    QWidget *_shelf = nullptr;   // hidden holder of the kept card lists between redraws
    int _loadVersion = 0;
    QToolButton *_searchButton = nullptr;
    QToolButton *_refreshButton = nullptr;
    StreamSubscription _pendingSub;
};
