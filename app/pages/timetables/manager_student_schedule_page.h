#pragma once

#include "core/sefta_export.h"
#include "widgets/exam_schedules/manager_exam_schedule_panel.h"
#include "services/documents/live_stream.h"
#include "services/timetables/schedule_assignment_choice.h"
#include "services/timetables/weekly_timetable.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SeftaStaleNotice;

// The manager's weekly timetables of one school ("جدول الطلاب"): the school's lesson times (the organizer), then per
// grade and section the subject and teacher of every active lesson of each day and the section's rest days. A save
// writes the timetable and its teachers' rows in one transaction, pushes a notice to the section's students and
// opens the students' view of the saved week.
class SEFTA_APP_EXPORT ManagerStudentSchedulePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString clearValue = QStringLiteral("__clear_lesson__");

    ManagerStudentSchedulePage(QString schoolId, QString schoolName, QWidget *parent = nullptr);

    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    bool hasStudents() const { return m_hasStudents; }
    bool isLoadingSettings() const { return m_loadingSettings; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    const WeeklyTimetable &timetable() const { return m_tt; }
    const QList<ScheduleAssignmentChoice> &choices() const { return m_choices; }
    QStringList gradeNames() const { return m_grades; }
    QList<QPair<QString, QString>> sections() const { return m_sections; }  // (id, label)

    QComboBox *gradeField() const { return m_gradeField; }
    QComboBox *sectionField() const { return m_sectionField; }
    QWidget *lessonTimesCard() const { return m_timesCard; }
    QPushButton *dayChip(int day) const { return m_dayChips.value(day); }
    QCheckBox *restSwitch() const { return m_rest; }
    QPushButton *saveButton() const { return m_save; }
    // Says when the chosen section's stored week changed or went since the editor read it, with its reload.
    SeftaStaleNotice *staleNotice() const { return m_stale; }
    // Whether the editor holds changes not saved yet.
    bool hasUnsavedChanges() const { return m_dirty; }
    // The exam or quiz timetable editor while one of those modes is chosen.
    ManagerExamSchedulePanel *examPanel() const { return m_examPanel; }
    // The lesson field of the selected day's active lesson index, and its "تراجع" button (none when absent).
    QComboBox *lessonField(int index) const;
    QPushButton *undoButton(int index) const;

    void chooseGrade(const QString &grade);
    QCoro::Task<> chooseSection(const QString &sectionId);
    void selectDay(int day);
    void chooseLesson(int index, const QString &value);
    QCoro::Task<> openLessonOrganizer();
    // Reads the school's lesson times again (the lesson-times band's reload), then opens the organizer with the
    // times a refused save held.
    QCoro::Task<> reloadLessonSettings();
    // Says when a save of the lesson times was refused because another manager saved them since this page read them.
    SeftaStaleNotice *lessonTimesNotice() const { return m_timesStale; }
    QCoro::Task<> saveSchedule();
    // Reads the chosen section's timetable again (the stale notice's reload); unsaved changes go.
    QCoro::Task<> reloadSection();

    static inline const QString staleText = QStringLiteral("تغيّر جدول الشعبة منذ فتحه، أعد التحميل");
    static inline const QString goneText = QStringLiteral("حُذف جدول الشعبة منذ فتحه، أعد التحميل");
    static inline const QString liveText = QStringLiteral("تم تحديث جدول الشعبة بتعديل من مستخدم آخر");
    static inline const QString sectionGoneText =
        QStringLiteral("لم تعد الشعبة المختارة بين شعب الصف (نُقل طلابها أو حُذفوا)؛ اختر الشعبة من جديد");

private:
    QCoro::Task<> loadLessonSettings();
    QCoro::Task<> organizeLessons(LessonTimeSet shown);
    QCoro::Task<> loadAssignmentChoices();
    QCoro::Task<> loadSchedule();
    void followStudents();
    void followTimetable();
    // Compares the section's live timetable with the week read: the same, nothing; another and no unsaved change,
    // the editor shows it; another with unsaved changes, the stale notice.
    void judgeLive();
    void renderLists();
    void renderDay();
    void renderFlags();
    void showError(const QString &message);

    QString m_schoolId, m_schoolName;
    QString m_mode = QStringLiteral("weekly");
    WeeklyTimetable m_tt;
    QList<QJsonObject> m_students;
    QStringList m_grades;
    QList<QPair<QString, QString>> m_sections;
    QList<ScheduleAssignmentChoice> m_choices;
    QString m_selectedDay;
    bool m_hasStudents = false;
    bool m_loadingSettings = true;
    bool m_loading = false;
    bool m_saving = false;
    quint64 m_loadGeneration = 0;
    StreamSubscription m_studentsSub;
    StreamSubscription m_timetableSub;
    std::optional<QJsonObject> m_liveDoc;  // the chosen section's timetable as the live list has it
    bool m_liveSeen = false;
    bool m_dirty = false;
    QJsonValue m_readLessons;                    // the school's `lessons` list as last read or saved (null: none)
    bool m_lessonsRead = false;
    std::optional<LessonTimeSet> m_refusedTimes; // the organizer's choice whose save was refused as stale

    QWidget *m_weekly = nullptr;
    QWidget *m_otherModes = nullptr;
    QPointer<ManagerExamSchedulePanel> m_examPanel;
    QList<QPushButton *> m_modeButtons;
    QLabel *m_studentsState = nullptr;
    QWidget *m_timesCard = nullptr;
    SeftaStaleNotice *m_timesStale = nullptr;
    QLabel *m_timesIcon = nullptr;
    QComboBox *m_gradeField = nullptr;
    QComboBox *m_sectionField = nullptr;
    QProgressBar *m_progress = nullptr;
    SeftaStaleNotice *m_stale = nullptr;
    QWidget *m_dayEditor = nullptr;
    QList<QPushButton *> m_dayChips;
    QCheckBox *m_rest = nullptr;
    QVBoxLayout *m_lessons = nullptr;
    QList<QComboBox *> m_lessonFields;
    QList<QPushButton *> m_undoButtons;
    QList<int> m_lessonIndexes;
    QPushButton *m_save = nullptr;
};
