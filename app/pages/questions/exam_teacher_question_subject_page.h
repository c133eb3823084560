#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;
class SeftaStateView;

// The archive of one teacher's course: the archived exams merged into exam periods per academic year, each period
// with its pages to preview and print, more pages to add and the period to delete; new exams added for the course
// or for one year.
class SEFTA_APP_EXPORT ExamTeacherQuestionSubjectPage : public QWidget
{
    Q_OBJECT
public:
    ExamTeacherQuestionSubjectPage(QJsonObject profile, QStringList schoolIds, QJsonObject teacher, QJsonObject course,
                                   QWidget *parent = nullptr);

    QCoro::Task<> refresh();
    QCoro::Task<> add(QString year, QString exam, bool yearLocked, bool examLocked);
    QCoro::Task<> managePages(QJsonObject period);
    QCoro::Task<> openComparisonPicker();
    void openCompare();
    const QSet<QString> &selection() const { return m_selection; }
    QCoro::Task<> deletePeriod(QJsonObject period);

private:
    void draw();
    QWidget *periodRow(const QJsonObject &period);

    QJsonObject m_profile;
    QStringList m_schoolIds;
    QJsonObject m_teacher;
    QJsonObject m_course;
    QString m_teacherUid;
    QString m_teacherName;
    QList<QJsonObject> m_records;
    QSet<QString> m_selection;
    quint64 m_generation = 0;
    bool m_loaded = false;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
};
