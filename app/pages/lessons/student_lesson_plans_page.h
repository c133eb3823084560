#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

class LessonFeedView;

// The student's page of preparations, quiz and exam notices and lesson documentation ("اليومي والكوز"): the lesson
// feed limited to the published records of the student's school and grade addressed to the whole grade or to the
// student's section, with a subject filter over the subjects of the grade.
class SEFTA_APP_EXPORT StudentLessonPlansPage : public QWidget
{
    Q_OBJECT
public:
    explicit StudentLessonPlansPage(QJsonObject profile, QWidget *parent = nullptr);
    LessonFeedView *feed() const { return m_feed; }
    const QStringList &subjectNames() const { return m_subjects; }
    QCoro::Task<> loadSubjects();

    // The subjects of a grade's sections: each section's subject and the names in its subjects list.
    static QStringList subjectsOfSections(const QList<QJsonObject> &sections);

private:
    QWidget *buildRow(const QJsonObject &row);
    QJsonObject m_profile;
    QStringList m_subjects;
    LessonFeedView *m_feed = nullptr;
};
