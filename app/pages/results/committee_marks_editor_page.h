#pragma once

#include "core/sefta_export.h"
#include "services/results/committee_marks_editor.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SeftaStateView;

// One kind of exam mark of every student of one section in one subject, chosen from the teachers' assignments of
// the chosen school. The exam committee corrects the marks beyond the teachers' edit limits (each write is the
// server's privileged mark write, which admits only the school's committee and logs every change); opened read-only
// by the school's supervisors it only shows them.
class SEFTA_APP_EXPORT CommitteeMarksEditorPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString editTitle = QStringLiteral("تعديل درجات الطلاب");
    static inline const QString viewTitle = QStringLiteral("عرض درجات الطلاب");
    static inline const QString noChangesText = QStringLiteral("لا توجد تغييرات للحفظ.");

    CommitteeMarksEditorPage(QStringList schoolIds, bool readOnly, QWidget *parent = nullptr);

    bool isReadOnly() const { return m_readOnly; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    const CommitteeMarksEditor::Selection &selection() const { return m_selection; }
    const QList<QJsonObject> &schools() const { return m_schools; }
    const QList<CommitteeMarksEditor::Assignment> &assignments() const { return m_assignments; }
    const QList<QJsonObject> &students() const { return m_students; }
    // The input of one student (none while the student is not listed).
    QLineEdit *inputOf(const QString &studentId) const { return m_inputs.value(studentId); }
    QPushButton *saveButton() const { return m_save; }
    QToolButton *saveAction() const { return m_saveAction; }

    // Completes once the opening load (schools, then the first school's assignments) has ended.
    QCoro::Task<> ready();
    // The choices, as the fields make them.
    QCoro::Task<> chooseSchool(QString schoolId);
    void chooseTeacher(const QString &teacherId);
    void chooseGrade(const QString &gradeName);
    void chooseSection(const QString &key);
    void chooseSubject(const QString &value);
    QCoro::Task<> chooseMarkField(QString key);
    QCoro::Task<> loadStudents();
    // Writes every changed mark, one student after the other (committee only).
    QCoro::Task<> saveAll();

signals:
    void baseLoaded();

private:
    QCoro::Task<> loadBase();
    QCoro::Task<> loadAssignments();
    void clearStudents();
    void setLoading(bool loading);
    void setSaving(bool saving);
    void render();
    void renderStudents();
    void say(const QString &text);

    QStringList m_schoolIds;
    bool m_readOnly = false;
    bool m_loading = true;
    bool m_saving = false;
    bool m_baseDone = false;
    QList<QJsonObject> m_schools;
    QList<CommitteeMarksEditor::Assignment> m_assignments;
    CommitteeMarksEditor::Selection m_selection;
    QList<QJsonObject> m_students;
    QHash<QString, QLineEdit *> m_inputs;
    QHash<QString, std::optional<int>> m_loaded;

    SeftaStateView *m_state = nullptr;
    QComboBox *m_schoolField = nullptr;
    QComboBox *m_teacherField = nullptr;
    QComboBox *m_gradeField = nullptr;
    QComboBox *m_sectionField = nullptr;
    QComboBox *m_subjectField = nullptr;
    QComboBox *m_markField = nullptr;
    QPushButton *m_show = nullptr;
    QLabel *m_heading = nullptr;
    QVBoxLayout *m_studentList = nullptr;
    QPushButton *m_save = nullptr;
    QToolButton *m_saveAction = nullptr;
};
