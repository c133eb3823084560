#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// What the student's marks page shows of the student's marks documents: the exam-mark entries (one per document that
// holds an exam mark, with its subject and teacher resolved, the section read when the document names neither) and
// the quiz and paper groups (one per document with entries of that kind, entries by number).
namespace StudentMarks {

// The tab chosen by an opener, clamped to 0 (exam marks) .. 2 (paper marks).
SEFTA_APP_EXPORT int clampTab(int tab);

// The first candidate whose trimmed text is neither empty nor the word null (any letter case), trimmed; else the
// fallback.
SEFTA_APP_EXPORT QString firstText(const QList<QJsonValue> &candidates, const QString &fallback);

// True when the map holds one of the six exam keys with a value that is not null and not blank.
SEFTA_APP_EXPORT bool hasExamMark(const QJsonObject &map);

// Reads sections/<id>; none when there is no such section.
using SectionReader = std::function<QCoro::Task<std::optional<QJsonObject>>(QString sectionId)>;
SEFTA_APP_EXPORT SectionReader storeSections();

// The subject entries of the exam tab: the nested marks map (or the document) with the document's top-level keys
// over it and subject, subjectName and teacherName resolved; each distinct section read once, one after the other.
// Entries of initialSubject first, then by subject. A failed section read fails the whole run.
SEFTA_APP_EXPORT QCoro::Task<QList<QJsonObject>> examEntries(QList<QJsonObject> documents, QString initialSubject,
                                                            SectionReader readSection);

// The groups of the quiz tab (paper false) or the paper tab (paper true): a copy of each document with entries, its
// subjectName and teacherName resolved and its sorted entries under "entries"; initialSubject's first, then by subject.
SEFTA_APP_EXPORT QList<QJsonObject> entryGroups(const QList<QJsonObject> &documents, const QString &initialSubject, bool paper);

// The title of one entry: a paper's own title when it has one, else "ورقة رقم n" / "كوز رقم n".
SEFTA_APP_EXPORT QString entryTitle(const QJsonObject &entry, bool paper);
// "التاريخ: " and the stored date text, or "غير محدد".
SEFTA_APP_EXPORT QString entryDate(const QJsonObject &entry);
// "غائب", "مجاز", or empty when the entry has a score to show.
SEFTA_APP_EXPORT QString entryStatusWord(const QJsonObject &entry);

// The quiz number of an entry read as a whole number; 0 when missing or unreadable.
SEFTA_APP_EXPORT int entryNumber(const QJsonObject &entry);

} // namespace StudentMarks
