#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

// The data of the manager's complete student profile: the student's identity and class and, for every subject of
// the student's grade level, lesson attendance counts, preparation counts, the subject's marks and its behaviour notes.

struct SEFTA_APP_EXPORT StudentBehaviorEntry {
    QString date;
    QString note;
};

struct SEFTA_APP_EXPORT StudentSubjectProfile {
    QString id;
    QString name;
    QJsonObject marks;        // the subject's marks (the nested "marks" map when there is one); empty when none
    int present = 0;
    int absent = 0;
    int excused = 0;
    int lessons = 0;
    int prepared = 0;
    int notPrepared = 0;
    QList<StudentBehaviorEntry> behaviour;   // newest first
};

struct SEFTA_APP_EXPORT CompleteStudentProfile {
    QString fullName;
    QString schoolName;
    QString gradeName;
    QString sectionName;
    QString note;
    QList<StudentSubjectProfile> subjects;   // ascending by name
};

class SEFTA_APP_EXPORT StudentProfileData
{
public:
    // Builds the profile from the records read (pure): the student document, its marks, attendance and behaviour
    // documents and the grade documents of the student's grade name.
    static CompleteStudentProfile build(const QJsonObject &student, const QString &pageName, const QList<QJsonObject> &marks,
                                        const QList<QJsonObject> &attendance, const QList<QJsonObject> &notes,
                                        const QList<QJsonObject> &grades);
    // Reads the records and builds the profile. Throws SeftaError (state)
    // "لم يتم العثور على ملف الطالب" when the student document does not exist.
    static QCoro::Task<CompleteStudentProfile> load(QString studentId, QString pageName);

    // The whole profile as an A4 document (bundled fonts).
    static QByteArray buildPdf(const CompleteStudentProfile &profile);
    static QString pdfName(const CompleteStudentProfile &profile);   // "التقرير الكامل - " + name
};
