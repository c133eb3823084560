#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/exam_schedules/exam_schedule_rules.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The editor of one school's exam timetables or quiz timetables (one type per panel): the grade and section chosen
// from the school's students, a titled list of exam rows (day, lesson or period, subject, material covered, held or
// not), and the timetables already saved for that section. A save writes the timetable through the server and
// notifies the section's students; a saved timetable can be edited, its exams ticked off, or deleted.
class SEFTA_APP_EXPORT ManagerExamSchedulePanel : public QWidget
{
    Q_OBJECT
public:
    // Where the grade and section choices come from: the school's students followed live (a manager, who reads
    // the register), or the school's classes from the server once (an exam committee, which does not).
    enum class Classes { LiveStudents, SchoolClasses };

    static inline const QString savedMessage = QStringLiteral("تم حفظ جدول الامتحانات وإرسال الإشعار للطلاب");
    static inline const QString savedWithoutPushMessage =
        QStringLiteral("تم حفظ جدول الامتحانات، لكن تعذر إرسال الإشعار للطلاب. أعد الحفظ لإرسال الإشعار مرة أخرى.");
    static inline const QString saveFailedPrefix = QStringLiteral("تعذر حفظ جدول الامتحانات: ");
    static inline const QString noTitleMessage = QStringLiteral("اكتب اسم الجدول، مثلاً: الشهر الأول - الفصل الأول");
    static inline const QString noRowMessage = QStringLiteral("أكمل التاريخ والدرس واسم المادة لامتحان واحد على الأقل");
    static inline const QString completedMessage = QStringLiteral("تم تسجيل الامتحان كمُنجز");
    static inline const QString uncompletedMessage = QStringLiteral("تم التراجع عن إنجاز الامتحان");
    static inline const QString completionFailedPrefix = QStringLiteral("تعذر تحديث حالة الامتحان: ");
    static inline const QString deleteFailedPrefix = QStringLiteral("تعذر حذف جدول الامتحانات: ");
    static inline const QString classesFailedPrefix = QStringLiteral("تعذر تحميل صفوف المدرسة وشعبها: ");

    ManagerExamSchedulePanel(QString schoolId, QString schoolName, QString scheduleType,
                             Classes classes = Classes::LiveStudents, QWidget *parent = nullptr);

    QString scheduleType() const { return m_type; }
    QString schoolId() const { return m_schoolId; }
    bool hasClasses() const { return m_hasClasses; }
    bool hasSavedList() const { return m_hasSaved; }
    QStringList gradeNames() const { return m_grades; }
    QList<QPair<QString, QString>> sections() const { return m_sections; }
    QString chosenGrade() const { return m_grade; }
    QString chosenSectionId() const { return m_sectionId; }
    QString chosenSectionName() const { return m_sectionName; }
    std::optional<QString> editedId() const { return m_editedId; }
    bool isSaving() const { return m_saving; }
    // The saved timetables listed for the chosen grade and section, newest first.
    QList<QJsonObject> savedList() const { return m_listed; }
    const QList<ExamRowDraft> &rows() const { return m_rows; }

    QComboBox *gradeField() const { return m_gradeField; }
    QComboBox *sectionField() const { return m_sectionField; }
    QWidget *editor() const { return m_editor; }
    QLineEdit *titleField() const { return m_title; }
    QPushButton *firstRowButton() const { return m_firstRow; }
    QPushButton *addRowButton() const { return m_addRow; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *newButton() const { return m_new; }
    QLineEdit *lessonField(int row) const;
    QLineEdit *subjectField(int row) const;
    QPlainTextEdit *noteField(int row) const;
    QPushButton *dateButton(int row) const;
    QCheckBox *completedBox(int row) const;
    QPushButton *undoButton(int row) const;
    // The saved list's cards, newest first.
    QList<QWidget *> savedCards() const;

    void chooseGrade(const QString &grade);
    void chooseSection(const QString &sectionId);
    void addRow();
    void removeRow(int index);
    void setRowDate(int index, const QDate &day);
    void loadForEdit(const QString &id, const QJsonObject &data);
    void clearEditor(bool notify = true);
    // Picks the row's day in a calendar (nothing changes when it is closed without a choice).
    QCoro::Task<> pickDate(int index);
    QCoro::Task<> save();
    QCoro::Task<> deleteSchedule(QString id);
    QCoro::Task<> setExamItemCompleted(int index, bool completed);

    // The calendar's range: 1 January of the previous year to 1 January three years after the current one.
    static QDate firstPickable(const QDate &today);
    static QDate lastPickable(const QDate &today);

private:
    struct RowWidgets
    {
        QWidget *card = nullptr;
        QPushButton *date = nullptr;
        QLineEdit *lesson = nullptr;
        QLineEdit *subject = nullptr;
        QPlainTextEdit *note = nullptr;
        QWidget *completion = nullptr;
        QCheckBox *completed = nullptr;
        QLabel *completedText = nullptr;
        QPushButton *undo = nullptr;
    };

    void followClasses();
    QCoro::Task<> loadClasses();
    void takeClasses(const QList<QJsonObject> &students);
    void followSaved();
    void takeSaved(const QList<QJsonObject> &docs);
    void render();
    void renderRows();
    void refreshRow(int index);
    void renderSaved();
    void renderFlags();
    void say(const QString &text);
    QWidget *rowCard(int index);

    QString m_schoolId, m_schoolName, m_type;
    Classes m_classSource;
    bool m_hasClasses = false;
    QString m_classesError;
    QList<QJsonObject> m_students;
    QStringList m_grades;
    QList<QPair<QString, QString>> m_sections;
    QString m_grade, m_sectionId, m_sectionName;
    bool m_hasSaved = false;
    QList<QJsonObject> m_saved;
    QList<QJsonObject> m_listed;
    QList<ExamRowDraft> m_rows;
    QList<RowWidgets> m_rowWidgets;
    std::optional<QString> m_editedId;
    bool m_saving = false;
    StreamSubscription m_classesSub, m_savedSub;

    QProgressBar *m_loading = nullptr;
    QLabel *m_classesState = nullptr;
    QWidget *m_choices = nullptr;
    QComboBox *m_gradeField = nullptr;
    QComboBox *m_sectionField = nullptr;
    QWidget *m_editor = nullptr;
    QLineEdit *m_title = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QPushButton *m_firstRow = nullptr;
    QPushButton *m_addRow = nullptr;
    QPushButton *m_save = nullptr;
    QProgressBar *m_saveBusy = nullptr;
    QPushButton *m_new = nullptr;
    QLabel *m_savedHeading = nullptr;
    QVBoxLayout *m_savedLayout = nullptr;
};
