#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class SeftaBusyButton;
class SeftaTextField;

// A new section of a grade: the grade's school and subject (read when the form opens) are copied into it, its
// position is the number of sections the grade has, and a name the grade has already is refused. When the grade
// cannot be read (missing, or the read fails) the form says so and saves nothing: a section without its school and
// subject would be filed under no school.
class SEFTA_APP_EXPORT AddSectionPage : public QWidget
{
    Q_OBJECT
public:
    AddSectionPage(QString gradeId, QString gradeName, QString teacherId, bool managerMode, QWidget *parent = nullptr);

    SeftaTextField *nameField() const { return m_name; }
    SeftaBusyButton *saveButton() const { return m_save; }
    QLabel *infoText() const { return m_info; }
    bool isLoading() const { return m_loadingGrade || m_loadingTeacher; }
    // Why the grade could not be read ("" once it was).
    QString gradeError() const { return m_gradeError; }
    QCoro::Task<> saveSection();

    static inline const QString gradeErrorPrefix = QStringLiteral("تعذر تحميل بيانات الصف: ");
    static inline const QString gradeMissingMessage = QStringLiteral("لم يتم العثور على الصف");

private:
    QCoro::Task<> loadGradeData();
    QCoro::Task<> loadTeacherData();
    void showInfo();

    QString m_gradeId, m_gradeName, m_teacherId;
    bool m_managerMode = true;
    bool m_loadingGrade = true;
    bool m_loadingTeacher = true;
    QJsonObject m_grade;
    QString m_gradeError;
    QString m_teacherName;
    SeftaTextField *m_name = nullptr;
    SeftaBusyButton *m_save = nullptr;
    QLabel *m_info = nullptr;
};

// A section's new name, carried into the students, marks, attendance and behaviour notes filed under it (on the
// server, in one transaction).
class SEFTA_APP_EXPORT EditSectionPage : public QWidget
{
    Q_OBJECT
public:
    EditSectionPage(QString sectionId, QString name, QWidget *parent = nullptr);

    SeftaTextField *nameField() const { return m_name; }
    SeftaBusyButton *saveButton() const { return m_save; }
    QCoro::Task<> updateSection();

private:
    QString m_sectionId;
    SeftaTextField *m_name = nullptr;
    SeftaBusyButton *m_save = nullptr;
};
