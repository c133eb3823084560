#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;
struct QuestionArchiveCourse;

// The exam committee's entry to the archive of past exam papers: the teachers of its schools, each with its courses
// there and the number of archived exams of each, a search by name, the upload of a new exam and, per course, the
// course's archive page.
class SEFTA_APP_EXPORT ExamTeacherQuestionArchivePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("أسئلة المدرسين");

    explicit ExamTeacherQuestionArchivePage(QJsonObject profile, QWidget *parent = nullptr);

    // Whether a teacher's name (fullName, else name) holds the query, ignoring letter case.
    static bool matchesTeacher(const QJsonObject &teacher, const QString &query);

    QCoro::Task<> refresh();
    QCoro::Task<> openUpload();
    QCoro::Task<> openCourse(QJsonObject teacher, QJsonObject course);

private:
    void draw();
    QWidget *teacherCard(const QJsonObject &teacher);
    QStringList schoolIds() const;

    QJsonObject m_profile;
    QList<QJsonObject> m_teachers;
    QList<QJsonObject> m_records;
    bool m_loaded = false;
    quint64 m_generation = 0;
    QString m_query;
    SeftaStateView *m_state = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_count = nullptr;
    QVBoxLayout *m_list = nullptr;
    QPushButton *m_upload = nullptr;
};
