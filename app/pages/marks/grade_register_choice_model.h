#pragma once

#include "core/sefta_export.h"
#include "services/marks/grade_register.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

// What the general grade register of a school will hold: the school's assignments, loaded once, the manager's
// choice of grade, section and teacher, and the tables of that choice as rows (one subject of one teacher a row).
// A new choice that keeps the tables changes nothing; one that gives other tables resets the rows. The page builds
// the cards from the rows and the fields from the options.
class SEFTA_APP_EXPORT GradeRegisterChoiceModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        SubjectRole = Qt::UserRole + 1,  // as the card shows it ("مادة" for a blank one); Qt::DisplayRole too
        TeacherRole,                     // "أ. " and the teacher's name ("مدرس" for a blank one)
        TeacherIdRole,
    };

    // The teacher records of a school as its register procedure answers them.
    using TeacherLoader = std::function<QCoro::Task<QList<QJsonObject>>(QString schoolId)>;

    GradeRegisterChoiceModel(QString schoolId, TeacherLoader teachers, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Loads the school's assignments and chooses the first grade and section with all teachers. A failure keeps
    // what was loaded before and is given by failure().
    QCoro::Task<> load();
    void chooseGrade(const QString &grade);
    void chooseSection(const QString &section);
    void chooseTeacher(const QString &teacherId);  // empty: all teachers

    bool isLoading() const { return m_loading; }
    QString failure() const { return m_failure; }
    const QList<GradeRegister::Assignment> &assignments() const { return m_assignments; }
    const QList<GradeRegister::Assignment> &selected() const { return m_rows; }
    QString grade() const { return m_grade; }
    QString section() const { return m_section; }
    QString teacher() const { return m_teacher; }
    QStringList gradeOptions() const;
    QStringList sectionOptions() const;
    QList<GradeRegister::TeacherOption> teacherOptions() const;
    // The heading over the tables and the file name of the register of the choice.
    QString heading() const;
    QString fileName() const;

signals:
    // The load ended (well or not).
    void loaded();
    // The grade, the section or the teacher moved (the options may have too).
    void choiceChanged();

private:
    void choose(QString grade, QString section, QString teacher);

    QString m_schoolId;
    TeacherLoader m_teachers;
    bool m_loading = false;
    QString m_failure;
    QList<GradeRegister::Assignment> m_assignments;
    QList<GradeRegister::Assignment> m_rows;
    QString m_grade;
    QString m_section;
    QString m_teacher = GradeRegister::allTeachers;
};
