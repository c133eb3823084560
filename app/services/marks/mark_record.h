#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One quiz or paper entry of a marks document (an element of `quizzes` or `paperMarks`): its number, title, date
// and status as text (a number gives its plain form, a missing key or null the empty text).
class SEFTA_APP_EXPORT MarkEntry
{
public:
    MarkEntry() = default;
    static MarkEntry fromJson(const QJsonObject &entry);

    QString numberText() const { return m_numberText; }  // `quizNumber` as stored
    int number() const { return m_number; }              // read as a whole number; 0 when missing or unreadable
    QString title() const { return m_title; }            // trimmed
    QString dateText() const { return m_dateText; }
    QString status() const { return m_status; }          // "absent", "excused" or anything else (a score)

    const QJsonObject &toJson() const { return m_data; }

private:
    QJsonObject m_data;
    QString m_numberText, m_title, m_dateText, m_status;
    int m_number = 0;
};

// One document of the collection `marks`: a student's marks in one subject. The exam marks are the nested `marks`
// map when there is one, else the document's own keys; quizzes and paper marks are lists of entries. Subject and
// teacher are the first of their stored aliases whose trimmed text is neither empty nor the word null.
class SEFTA_APP_EXPORT MarkRecord
{
public:
    static inline const QString noSubject = QStringLiteral("مادة غير محددة");
    static inline const QString noTeacher = QStringLiteral("مدرس المادة");

    MarkRecord() = default;
    static MarkRecord fromJson(const QJsonObject &document);

    QString id() const { return m_id; }  // `_documentId`
    QString studentId() const { return m_studentId; }
    // `subjectName`, `subject`, `materialName`; else "مادة غير محددة".
    QString subjectName() const { return m_subject; }
    // `teacherName`, `teacherFullName`, `createdByName`, `enteredByName`; else "مدرس المادة".
    QString teacherName() const { return m_teacher; }
    // The key a page keeps a subject card's open state under: the id and the subject.
    QString cardKey() const { return m_id + QLatin1Char('|') + m_subject; }

    // The exam marks: the nested `marks` map, else the document.
    const QJsonObject &examMarks() const { return m_exam; }
    // True when the exam marks hold one of the exam keys with a value that is neither null nor blank.
    bool hasExamMark() const;

    // The entries of `quizzes` (paper false) or `paperMarks` (paper true) that are maps, in stored order; a list stored
    // as anything but an array reads as empty.
    QList<MarkEntry> entries(bool paper) const { return paper ? m_papers : m_quizzes; }
    // The same by number (entries of one number in stored order), as the student's page lists them.
    QList<MarkEntry> entriesByNumber(bool paper) const;

    const QJsonObject &toJson() const { return m_data; }

private:
    QJsonObject m_data, m_exam;
    QString m_id, m_studentId, m_subject, m_teacher;
    QList<MarkEntry> m_quizzes, m_papers;
};
